#include "support/status.h"

#include <gtest/gtest.h>

TEST(Status, SaysItsMessageWithItsArgumentsAndWhatIsAddedAfter) {
  EXPECT_TRUE(Status{}.ok());
  Status status = failure("<%s> %d\n", "C:\\A.HTM", 7);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.text, "<C:\\A.HTM> 7\n");
  add_to(&status, "hint %s\n", "x");
  EXPECT_EQ(status.text, "<C:\\A.HTM> 7\nhint x\n");
  // Longer than any fixed buffer a printf might have used.
  std::string long_path(5000, 'p');
  EXPECT_EQ(failure("%s!", long_path.c_str()).text, long_path + "!");
}

// A failure never said keeps why it failed out of what is printed, and
// what is added to it after is printed alone.
TEST(Status, AnUnsaidFailureIsAFailureThatPrintsOnlyWhatIsAddedToIt) {
  const struct {
    Status status;
    std::string text;
    std::string unsaid;
  } cases[] = {
      {unsaid_failure("<%s> %d\n", "C:\\A.HTM", 7), "", "<C:\\A.HTM> 7\n"},
      {unsaid(failure("said %d\n", 1)), "", "said 1\n"},
      {unsaid(Status{}), "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.status.text, c.text);
    EXPECT_EQ(c.status.unsaid, c.unsaid);
    EXPECT_EQ(c.status.ok(), c.unsaid.empty());
    testing::internal::CaptureStderr();
    int printed = print_status(c.status);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(printed, c.unsaid.empty() ? 0 : -1);
  }
  Status status = unsaid_failure("why\n");
  add_to(&status, "after %s\n", "it");
  testing::internal::CaptureStderr();
  EXPECT_EQ(print_status(status), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "after it\n");
}
