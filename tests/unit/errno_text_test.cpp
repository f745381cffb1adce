// The text for an error number as the program prints it.
#include "platform/io/errno_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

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

// The program keeps its own table of glibc's words, to print the same ones
// under any C library. The suites are built against glibc, for this machine
// or under qemu for another (MIPS numbers its errors otherwise): every number
// up to the largest any processor uses must read as glibc's description,
// first letter lowered only when the second is lower case, or "errno N"
// where glibc has none.
TEST(ErrnoText, WordsEveryNumberAsGlibcDoes) {
  int described = 0;
  for (int e = -1; e < 4096; ++e) {
    const char* glibc = ::strerrordesc_np(e);
    std::string expected = "errno " + std::to_string(e);
    if (glibc != nullptr) {
      ++described;
      expected = glibc;
      if (expected.size() >= 2 && expected[1] >= 'a' && expected[1] <= 'z' && expected[0] >= 'A' &&
          expected[0] <= 'Z') {
        expected[0] = static_cast<char>(expected[0] - 'A' + 'a');
      }
    }
    EXPECT_EQ(ErrnoText(e), expected) << "errno " << e;
  }
  EXPECT_GT(described, 130);
}

}  // namespace
}  // namespace b64
