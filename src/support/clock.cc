#include "support/clock.h"

#include <cstdio>

#include "platform/dos.h"

RunClock read_run_clock() { return run_clock_at(dos_time()); }

RunClock run_clock_at(int64_t now) {
  // The date is taken from the full-width time, so it stays right after
  // 2038-01-19, when the 32-bit run_time wraps.
  RunClock clock{};
  clock.run_time = static_cast<int32_t>(static_cast<uint32_t>(now));
  clock.run_seconds = now;
  std::tm local{};
  local_time(now, &local);
  format_date_text(&local, clock.run_time_text);
  return clock;
}

void local_time(int64_t seconds, std::tm* local) { dos_local_time(seconds, kDefaultZone, local); }

void format_date_text(const std::tm* local, char* text) {
  // Years since 1900 up to 80 count from 2000, so 1980 itself reads 2080.
  int year = local->tm_year <= 80 ? 2000 + local->tm_year : 1900 + local->tm_year;
  int written = std::snprintf(text, kDateTextSize, "%d/%02d/%02d %02d:%02d", year,
                              local->tm_mon + 1, local->tm_mday, local->tm_hour, local->tm_min);
  // Only a year beyond 9999 or a field out of its range is longer; the
  // text is then cut at the buffer's end.
  if (written < 0) text[0] = '\0';
}

void format_http_date(int64_t seconds, char* text) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm utc{};
  dos_utc_time(seconds, &utc);
  int written = std::snprintf(text, kHttpDateSize, "%s, %02d %s %d %02d:%02d:%02d GMT",
                              kDays[utc.tm_wday % 7], utc.tm_mday, kMonths[utc.tm_mon % 12],
                              1900 + utc.tm_year, utc.tm_hour, utc.tm_min, utc.tm_sec);
  if (written < 0) text[0] = '\0';
}
