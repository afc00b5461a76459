// The clock and the local time by the TZ rule. Plain C++: the civil
// calendar is computed here, so nothing of the host's time zone data is
// needed for TZ of the rule form; a zone of the zoneinfo form is the C
// library's.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dos_host.h"

// The precise clock: time() may read a coarse one that trails it by a
// tick, and a check would then seem to come before it started.
int64_t host_time() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t host_ticks() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {
// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, int m, int d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_seconds(int64_t seconds, std::tm* out) {
  int64_t days = seconds / 86400, rem = seconds % 86400;
  if (rem < 0) rem += 86400, --days;
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y += m <= 2;
  std::memset(out, 0, sizeof *out);
  out->tm_year = static_cast<int>(y - 1900);
  out->tm_mon = m - 1;
  out->tm_mday = d;
  out->tm_hour = static_cast<int>(rem / 3600);
  out->tm_min = static_cast<int>(rem / 60 % 60);
  out->tm_sec = static_cast<int>(rem % 60);
  out->tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  out->tm_yday = static_cast<int>(days - days_from_civil(y, 1, 1));
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// True when the zone file that TZ of the zoneinfo form names (Europe/Berlin,
// :Asia/Tokyo, UTC, or a path after ':') is on the machine: the C
// library then knows the zone's rules.
bool zone_file_exists(const char* tz) {
  const char* name = tz[0] == ':' ? tz + 1 : tz;
  if (name[0] == '\0' || std::strstr(name, "..") != nullptr) return false;
  char path[4096];
  const char* dir = std::getenv("TZDIR");
  if (name[0] == '/') {
    std::snprintf(path, sizeof path, "%s", name);
  } else {
    std::snprintf(path, sizeof path, "%s/%s",
                  dir != nullptr && dir[0] != '\0' ? dir : "/usr/share/zoneinfo", name);
  }
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char magic[4] = {};
  bool zone = std::fread(magic, 1, sizeof magic, file) == sizeof magic &&
              std::memcmp(magic, "TZif", 4) == 0;
  std::fclose(file);
  return zone;
}

// True when TZ is of the form "XXX[+-]N[YYY]", which this file reads itself.
bool is_rule_form(const char* tz) {
  if (tz == nullptr || std::strlen(tz) < 4 || !is_letter(tz[0]) || !is_letter(tz[1]) ||
      !is_letter(tz[2]))
    return false;
  const char* p = tz + 3;
  if (*p == '+' || *p == '-') ++p;
  return *p >= '0' && *p <= '9';
}

// Reads a zone of the rule form: seconds west of UTC and whether a
// summer-time zone is named; false when it is of no such form.
bool read_rule(const char* tz, int64_t* west, bool* summer) {
  if (!is_rule_form(tz)) return false;
  const char* p = tz + 3;
  int sign = 1;
  if (*p == '+' || *p == '-') sign = (*p++ == '-') ? -1 : 1;
  if (*p < '0' || *p > '9') return false;
  int hours = 0;
  while (*p >= '0' && *p <= '9' && hours <= 24) hours = hours * 10 + (*p++ - '0');
  if (hours > 24) return false;
  *west = static_cast<int64_t>(sign) * hours * 3600;
  *summer = is_letter(p[0]) && is_letter(p[1]) && is_letter(p[2]);
  return true;
}

// The zone of TZ, else of fallback, else UTC.
void read_zone(const char* fallback, int64_t* west, bool* summer) {
  if (read_rule(std::getenv("TZ"), west, summer) || read_rule(fallback, west, summer)) return;
  *west = 0;
  *summer = false;
}

// The day of the month of the n-th Sunday (n >= 1) of a month.
int nth_sunday(int64_t year, int month, int n) {
  int64_t first = days_from_civil(year, month, 1);
  int wday = static_cast<int>(((first % 7) + 11) % 7);
  return 1 + (7 - wday) % 7 + 7 * (n - 1);
}
}  // namespace

// True when the machine names its own zone, as Linux machines do: the
// zone a program without TZ uses.
static bool machine_zone_known() {
  std::FILE* zone = std::fopen("/etc/localtime", "rb");
  if (zone == nullptr) return false;
  std::fclose(zone);
  return true;
}

void dos_local_time(int64_t seconds, const char* fallback, std::tm* local) {
  // A zone of the system's database, where it has one, or without TZ the
  // machine's own zone, as every program here shows dates; any other TZ
  // that is not of the rule form, or a machine that names no zone, gives
  // the caller's fallback.
  const char* tz = std::getenv("TZ");
  if ((tz != nullptr && !is_rule_form(tz) && zone_file_exists(tz)) ||
      (tz == nullptr && machine_zone_known())) {
    std::time_t t = static_cast<std::time_t>(seconds);
    if (const std::tm* known = std::localtime(&t)) {
      *local = *known;
      return;
    }
  }
  int64_t west;
  bool summer;
  read_zone(fallback, &west, &summer);
  int64_t standard = seconds - west;
  civil_from_seconds(standard, local);
  if (!summer) return;
  // Summer time from the second Sunday of March, 02:00, to the first
  // Sunday of November, 02:00 summer time, in standard local time.
  int64_t year = local->tm_year + 1900;
  int64_t start = days_from_civil(year, 3, nth_sunday(year, 3, 2)) * 86400 + 2 * 3600;
  int64_t end = days_from_civil(year, 11, nth_sunday(year, 11, 1)) * 86400 + 1 * 3600;
  if (standard >= start && standard < end) {
    civil_from_seconds(standard + 3600, local);
    local->tm_isdst = 1;
  }
}

void dos_utc_time(int64_t seconds, std::tm* utc) { civil_from_seconds(seconds, utc); }
