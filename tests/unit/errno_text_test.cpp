// The text for an error number as the program prints it, and the program's
// copy of glibc's descriptions.
#include "platform/io/errno_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/io/glibc_errno_words.h"

namespace b64 {
namespace {

TEST(ErrnoText, CommonErrorsLowerTheFirstLetter) {
  EXPECT_EQ(ErrnoText(ENOENT), "no such file or directory");
  EXPECT_EQ(ErrnoText(EACCES), "permission denied");
  EXPECT_EQ(ErrnoText(EISDIR), "is a directory");
  // Worded otherwise by other C libraries.
  EXPECT_EQ(ErrnoText(EIO), "input/output error");
  EXPECT_EQ(ErrnoText(ELOOP), "too many levels of symbolic links");
  EXPECT_EQ(ErrnoText(ENOMEM), "cannot allocate memory");
  EXPECT_EQ(ErrnoText(0), "success");
}

TEST(ErrnoText, NumbersWithoutADescription) {
  EXPECT_EQ(ErrnoText(9999), "errno 9999");
  EXPECT_EQ(ErrnoText(123456), "errno 123456");
  EXPECT_EQ(ErrnoText(-1), "errno -1");
}

// The program's copy of glibc's words, for other C libraries, against
// glibc's own: the suites are built with glibc, for this machine or under
// qemu for another (MIPS numbers its errors otherwise), and every number up
// to the largest any processor uses must have the same description, or
// none where glibc has none.
TEST(GlibcErrnoWords, AreGlibcsForEveryNumber) {
  int described = 0;
  for (int e = -1; e < 4096; ++e) {
    const char* glibc = ::strerrordesc_np(e);
    if (glibc != nullptr) ++described;
    EXPECT_EQ(GlibcErrnoWords(e), glibc == nullptr ? std::string_view() : std::string_view(glibc)) << "errno " << e;
  }
  EXPECT_GT(described, 130);
}

// Every number glibc describes, as the program prints it: the description,
// its first letter lowered only when the second is lower case.
TEST(ErrnoText, FollowsGlibcsDescriptions) {
  for (int e = 0; e < 4096; ++e) {
    const char* glibc = ::strerrordesc_np(e);
    if (glibc == nullptr) {
      EXPECT_EQ(ErrnoText(e), "errno " + std::to_string(e));
      continue;
    }
    std::string expected = glibc;
    if (std::islower(static_cast<unsigned char>(expected[1]))) {
      expected[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(expected[0])));
    }
    EXPECT_EQ(ErrnoText(e), expected) << "errno " << e;
  }
}

}  // namespace
}  // namespace b64
