// The text for an error number as the program prints it.
#include "platform/io/errno_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

namespace b64 {
namespace {

TEST(ErrnoText, CommonErrorsLowerTheFirstLetter) {
  EXPECT_EQ(ErrnoText(ENOENT), "no such file or directory");
  EXPECT_EQ(ErrnoText(EACCES), "permission denied");
  EXPECT_EQ(ErrnoText(EISDIR), "is a directory");
}

TEST(ErrnoText, NumbersWithoutADescription) {
  EXPECT_EQ(ErrnoText(9999), "errno 9999");
  EXPECT_EQ(ErrnoText(123456), "errno 123456");
  EXPECT_EQ(ErrnoText(-1), "errno -1");
}

// Every number the system describes: its own text, with the first letter
// lowered only when the second letter is lower case.
TEST(ErrnoText, FollowsTheSystemsText) {
  int described = 0;
  for (int e = 1; e < 200; ++e) {
    const std::string sys = std::strerror(e);
    if (sys.rfind("Unknown error", 0) == 0 || sys.rfind("No error information", 0) == 0) continue;
    ++described;
    std::string expected = sys;
    if (expected.size() >= 2 && std::islower(static_cast<unsigned char>(expected[1]))) {
      expected[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(expected[0])));
    }
    SCOPED_TRACE(e);
    EXPECT_EQ(ErrnoText(e), expected);
  }
  EXPECT_GT(described, 30);
}

}  // namespace
}  // namespace b64
