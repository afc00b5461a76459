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
