// The run clock and the date text.
#include "support/clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/dos_env.h"

namespace {

// Sets TZ for the life of the object (null: unset) and restores it.
class ScopedZone {
 public:
  explicit ScopedZone(const char* tz) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (tz != nullptr)
      setenv("TZ", tz, 1);
    else
      unsetenv("TZ");
  }
  ~ScopedZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
  }

 private:
  bool had_;
  std::string old_;
};

std::string date_text_of(int64_t seconds) {
  std::tm local{};
  local_time(seconds, &local);
  char text[kDateTextSize];
  format_date_text(&local, text);
  return text;
}

TEST(FormatDateText, AppliesTheYearRuleAndPadsTheFields) {
  struct {
    int years_since_1900, month, day, hour, minute;
    const char* expected;
  } cases[] = {
      {99, 1, 1, 9, 0, "1999/02/01 09:00"},     {81, 0, 1, 0, 0, "1981/01/01 00:00"},
      {80, 5, 15, 12, 30, "2080/06/15 12:30"},  // 1980 reads as 2080
      {100, 0, 1, 0, 5, "2000/01/01 00:05"},    {101, 2, 4, 5, 6, "2001/03/04 05:06"},
      {138, 0, 19, 12, 14, "2038/01/19 12:14"}, {140, 11, 31, 23, 59, "2040/12/31 23:59"},
      {0, 0, 1, 0, 0, "2000/01/01 00:00"},
  };
  for (const auto& c : cases) {
    std::tm local{};
    local.tm_year = c.years_since_1900;
    local.tm_mon = c.month;
    local.tm_mday = c.day;
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    char text[kDateTextSize + 4];
    std::memset(text, '#', sizeof text);
    format_date_text(&local, text);
    EXPECT_STREQ(text, c.expected) << c.years_since_1900;
    EXPECT_EQ(text[kDateTextSize], '#') << "written past the date text";
  }
}

TEST(FormatDateText, ShowsTheLocalTimeOfTheZone) {
  struct {
    const char* tz;  // null: unset
    int64_t seconds;
    const char* expected;
  } cases[] = {
      {"JST-9", 917827200, "1999/02/01 09:00"},  // 1999-02-01 00:00 UTC
      {"JST-9", 917827200, "1999/02/01 09:00"},
      {"9JST", 917827200, "1999/02/01 09:00"},  // malformed: JST
      {"JS", 917827200, "1999/02/01 09:00"},
      {"", 917827200, "1999/02/01 09:00"},
      {"UTC0", 917827200, "1999/02/01 00:00"},
      {"EST5EDT", 1183334400, "2007/07/01 20:00"},  // summer time in July
      {"EST5EDT", 1167609600, "2006/12/31 19:00"},  // none in January
      {"JST-9", 917795100, "1999/02/01 00:05"},     // the day turns in the zone
      // Past the end of the signed 32-bit seconds.
      {"JST-9", 2147483648LL, "2038/01/19 12:14"},
      {"JST-9", 2214142200LL, "2040/03/01 00:30"},
      {"JST-9", 4294967296LL, "2106/02/07 15:28"},
  };
  for (const auto& c : cases) {
    ScopedZone zone(c.tz);
    EXPECT_EQ(date_text_of(c.seconds), c.expected) << (c.tz ? c.tz : "unset") << " " << c.seconds;
  }
}

// The run's time wraps at 32 bits while its date, from the full width,
// stays right.
TEST(RunClock, KeepsTheTimeModulo32BitsAndTheDateInFull) {
  ScopedZone zone("JST-9");
  struct {
    int64_t now;
    int32_t run_time;
    const char* date;
  } cases[] = {
      {917827200, 917827200, "1999/02/01 09:00"},
      {2147483647, INT32_MAX, "2038/01/19 12:14"},
      {2147483648LL, INT32_MIN, "2038/01/19 12:14"},
      {2214142200LL, static_cast<int32_t>(2214142200LL - 4294967296LL), "2040/03/01 00:30"},
      {4294967296LL, 0, "2106/02/07 15:28"},
  };
  for (const auto& c : cases) {
    dos_fake_time(c.now);
    RunClock clock = read_run_clock();
    EXPECT_EQ(clock.run_time, c.run_time) << c.now;
    EXPECT_EQ(clock.run_seconds, c.now);
    EXPECT_STREQ(clock.run_time_text, c.date);
  }
  dos_real_clock();
}

TEST(FakeClock, StandsInForTheHostsAndGoesBack) {
  int64_t host_now = dos_time();
  dos_fake_time(100);
  dos_fake_time_advance(86400);
  EXPECT_EQ(dos_time(), 86500);
  int64_t ticks = dos_ticks();
  EXPECT_GE(dos_ticks(), ticks);  // still the host's, going forward
  dos_fake_ticks(42);
  EXPECT_EQ(dos_ticks(), 42);
  // Under the faults, which pass the clock through, and back out again.
  dos_fail_renames(true);
  EXPECT_EQ(dos_time(), 86500);
  dos_reset_faults();
  dos_real_clock();
  EXPECT_EQ(dos_env(), dos_host_env());
  EXPECT_GE(dos_time(), host_now);
  EXPECT_GT(dos_ticks(), 42);
}

}  // namespace
