// The run clock, read once per check run and handed to what writes its
// dates, and the date text rule.
#ifndef ZEB_SUPPORT_CLOCK_H_
#define ZEB_SUPPORT_CLOCK_H_

#include <cstdint>
#include <ctime>

#include "zeb.h"

struct RunClock {
  // Seconds since 1970-01-01 00:00 UTC, modulo 2^32: compare it only by
  // 32-bit differences.
  int32_t run_time;
  // Local date text of the run's start, from the full-width time.
  char run_time_text[kDateTextSize];
  // The run's start in full width, for the dates it writes.
  int64_t run_seconds;
};

// The run clock of a run started now (seconds since 1970-01-01 00:00
// UTC), or on the host's clock.
RunClock run_clock_at(int64_t now);
RunClock read_run_clock();

// The zone of a run whose TZ names none it knows: Japan's, as it always
// was.
inline constexpr char kDefaultZone[] = "JST-9";

// The local broken-down time of seconds since 1970, as the system shows
// dates.
void local_time(int64_t seconds, std::tm* local);

// Writes "%d/%02d/%02d %02d:%02d" of a local time; years since 1900 of 80
// or less are taken as 2000 and later.
void format_date_text(const std::tm* local, char* text);

// Writes the HTTP date of seconds since 1970 into text (kHttpDateSize
// bytes): "Sun, 20 Dec 2026 11:00:25 GMT".
void format_http_date(int64_t seconds, char* text);

#endif  // ZEB_SUPPORT_CLOCK_H_
