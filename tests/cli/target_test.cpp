// What the 32-bit MIPS target has to show besides the rest of the suite:
// files past the 2 GiB mark read to their end, and results that do not
// depend on the processor's byte order or word size. Run natively too.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "helpers.h"

namespace b64cli {
namespace {

// ------------------------------------------------- files past 2 GiB

constexpr std::int64_t k2GiB = std::int64_t{1} << 31;

class LargeFileTest : public CliTest {
 protected:
  // A sparse file of NUL bytes, `size` long, with `pieces` written at
  // their offsets. Fails the test when the file system stores the zeros.
  std::string SparseFile(const std::string& name, std::int64_t size,
                         const std::vector<std::pair<std::int64_t, std::string>>& pieces) {
    const std::string path = Path(name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(::ftruncate(fd, size), 0);
    for (const auto& [at, bytes] : pieces) {
      EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    }
    struct stat st {};
    EXPECT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, size);
    EXPECT_LT(st.st_blocks * 512, 64 << 20) << "the scratch file system does not keep files sparse";
    ::close(fd);
    return path;
  }
};

// The text lies partly across the 2 GiB mark and partly at the very end of
// a file a little over 2 GiB long; -i skips the NUL bytes around it. Only a
// read that goes on past the mark to the file's end yields all its bytes.
TEST_F(LargeFileTest, DecodesTextPastTheTwoGiBMarkToTheEndOfTheFile) {
  const std::string data = "the end of a file past 2 GiB, read to its last byte";
  const std::string text = RefEncode(data);
  const std::string first = text.substr(0, 11);
  const std::string rest = "\r\n" + text.substr(11) + "\n";
  const std::int64_t size = k2GiB + 65536 + 7;
  const std::string path =
      SparseFile("sparse", size, {{k2GiB - 5, first}, {size - static_cast<std::int64_t>(rest.size()), rest}});

  // Named on the command line, so the program opens it itself.
  const Result named = Go({"-d", "-i", "sparse"});
  EXPECT_EQ(named.out, data);
  EXPECT_EQ(named.err, "");
  EXPECT_EQ(named.Status(), Exit(0));

  // Without the filter the first NUL byte ends decoding at once.
  const Result unfiltered = Go({"-d", "sparse"});
  EXPECT_EQ(unfiltered.out, "");
  EXPECT_EQ(unfiltered.err, "invalid base64 input\n");
  EXPECT_EQ(unfiltered.Status(), Exit(1));
}

// ------------------------------------------------------ byte order

// Bit strings worked out by hand: the 64 six-bit values 0..63 in order make
// these 48 bytes, so their encoding is the alphabet itself.
const std::string kAlphabetBytes(
    "\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14\x93\x51\x55\x97\x61\x96\x9b\x71\xd7\x9f"
    "\x82\x18\xa3\x92\x59\xa7\xa2\x9a\xab\xb2\xdb\xaf\xc3\x1c\xb3\xd3\x5d\xb7\xe3\x9e\xbb\xf3\xdf\xbf",
    48);
const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Repeat(const std::string& s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Known vectors whose bytes read as words differ between little- and
// big-endian processors, both ways, one group and many blocks long.
INSTANTIATE_TEST_SUITE_P(
    ByteOrder, CaseTest,
    ::testing::Values(
        Case{.name = "alphabet encode", .args = {"-w", "0"}, .in = kAlphabetBytes, .out = kAlphabet},
        Case{.name = "alphabet decode", .args = {"-d"}, .in = kAlphabet, .out = kAlphabetBytes},
        Case{.name = "word 01020304", .in = "\x01\x02\x03\x04", .out = "AQIDBA=="},
        Case{.name = "word 01020304 decode", .args = {"-d"}, .in = "AQIDBA==", .out = "\x01\x02\x03\x04"},
        Case{.name = "word deadbeef", .in = "\xde\xad\xbe\xef", .out = "3q2+7w=="},
        Case{.name = "word deadbeef decode", .args = {"-d"}, .in = "3q2+7w==", .out = "\xde\xad\xbe\xef"},
        Case{.name = "two words 1 and 2", .in = std::string("\0\0\0\x01\0\0\0\x02", 8), .out = "AAAAAQAAAAI="},
        Case{.name = "two words 1 and 2 decode",
             .args = {"-d"},
             .in = "AAAAAQAAAAI=",
             .out = std::string("\0\0\0\x01\0\0\0\x02", 8)},
        Case{.name = "high bit alone", .in = "\x80", .out = "gA=="},
        Case{.name = "high bits two bytes", .args = {"-d"}, .in = "//8=", .out = "\xff\xff"},
        Case{.name = "value 62 four times", .in = "\xfb\xef\xbe", .out = "++++"},
        Case{.name = "value 62 four times decode", .args = {"-d"}, .in = "++++", .out = "\xfb\xef\xbe"},
        // 700 x 48 bytes: one alphabet per line at width 64, over two copy blocks.
        Case{.name = "alphabet lines encode",
             .args = {"-w", "64"},
             .in = Repeat(kAlphabetBytes, 700),
             .out = Repeat(kAlphabet + "\n", 700)},
        Case{.name = "alphabet lines decode",
             .args = {"-d"},
             .in = Repeat(kAlphabet + "\r\n", 700),
             .out = Repeat(kAlphabetBytes, 700)}),
    CaseName);

}  // namespace
}  // namespace b64cli
