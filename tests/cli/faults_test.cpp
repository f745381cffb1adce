// Faults around the program and hostile input: files that cannot be read
// or vanish while being read, readers that take output in tiny pieces or
// not at all, and binary garbage, NUL bytes and very long lines while
// decoding. Nothing that failed may end with status 0, and nothing
// converted before a failure may be lost.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "helpers.h"
#include "stream_runner.h"

namespace b64cli {
namespace {

const std::string kInvalid = "invalid base64 input\n";
const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool IsBase64OrPad(char ch) { return kAlphabet.find(ch) != std::string::npos || ch == '='; }

// Every byte value that is neither a base64 character nor "=".
std::string GarbageBytes() {
  std::string out;
  for (int b = 0; b < 256; ++b) {
    if (!IsBase64OrPad(static_cast<char>(b))) out += static_cast<char>(b);
  }
  return out;
}

class FaultTest : public CliTest {};

// ------------------------------------------------ files that fail to read

// Opening succeeds, the first read fails: nothing is written and the read
// failure is reported, in both directions.
TEST_F(FaultTest, FileThatCannotBeRead) {
  // Reading a process's own memory at offset 0 fails with EIO, for root too.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"/proc/self/mem"}, {"-d", "/proc/self/mem"}, {"-d", "-i", "/proc/self/mem"}}) {
    SCOPED_TRACE(args.size() > 1 ? args[args.size() - 2] : "encode");
    const Result r = Go(args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "read /proc/self/mem: input/output error\n");
    EXPECT_EQ(r.Status(), Exit(1));
  }
}

// A socket in the file system is no file to open, for root too.
TEST_F(FaultTest, SocketThatCannotBeOpened) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = Path("sock");
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::copy(path.begin(), path.end(), address.sun_path);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"sock"}, {"-d", "sock"}}) {
    const Result r = Go(args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "open sock: no such device or address\n");
    EXPECT_EQ(r.Status(), Exit(255));
  }
  ::close(fd);
}

// Errors that C libraries word differently ("Symbolic link loop", "Filename
// too long"): the program prints glibc's words whatever it is linked with.
TEST_F(FaultTest, OpenFailuresInTheSameWordsOnEveryCLibrary) {
  ASSERT_EQ(::symlink("loop", Path("loop").c_str()), 0);
  const std::string long_name(300, 'n');
  const struct {
    std::string name, err;
  } cases[] = {{"loop", "open loop: too many levels of symbolic links\n"},
               {long_name, "open " + long_name + ": file name too long\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 8));
    const Result r = Go({c.name});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.Status(), Exit(255));
  }
}

TEST_F(FaultTest, FileWithoutReadPermission) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  const std::string path = WriteFile("secret", "hello");
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  const Result r = Go({"secret"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "open secret: permission denied\n");
  EXPECT_EQ(r.Status(), Exit(255));
}

// The file is removed once the program has started writing its output: it
// holds the file open, so everything is still converted.
TEST_F(FaultTest, FileRemovedWhileBeingRead) {
  const std::string data = RandomBytes(4 << 20, 31);
  const std::string text = RefWrap(RefEncode(data), 76);
  struct {
    std::vector<std::string> args;
    std::string content, out;
  } const runs[] = {{{"input"}, data, text}, {{"-d", "input"}, text, data}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.args.size() > 1 ? "decode" : "encode");
    const std::string path = WriteFile("input", run.content);
    StreamRun s;
    s.args = run.args;
    s.cwd = dir_;
    s.pipe_size = 4096;
    std::string out;
    bool removed = false;
    s.on_output = [&](std::string_view piece) {
      if (!removed) removed = ::unlink(path.c_str()) == 0;
      out += piece;
    };
    const StreamResult r = RunStreaming(s);
    EXPECT_TRUE(removed);
    EXPECT_TRUE(SameBytes(out, run.out));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.Status(), Exit(0));
  }
}

// ---------------------------------------------- readers of the output

struct SlowReader {
  std::string name;
  std::vector<std::string> args;
  std::size_t read_size;
};

void PrintTo(const SlowReader& c, std::ostream* os) { *os << c.name; }

class SlowReaderTest : public CliTestWithParam<SlowReader> {};

// A reader that takes one, three or seven bytes at a time from a pipe that
// holds one page: every write of the program waits on it, and the output
// is still whole.
TEST_P(SlowReaderTest, TinyPiecesFromAOnePagePipe) {
  const SlowReader& p = GetParam();
  const std::string data = RandomBytes(200000, 32);
  const bool decode = !p.args.empty() && p.args[0] == "-d";
  const std::string text = RefWrap(RefEncode(data), 76);
  StreamRun s;
  s.args = p.args;
  s.stdin_path = WriteFile("input", decode ? text : data);
  s.pipe_size = 4096;
  s.read_size = p.read_size;
  std::string out;
  s.on_output = [&](std::string_view piece) { out += piece; };
  const StreamResult r = RunStreaming(s);
  EXPECT_TRUE(SameBytes(out, decode ? data : text));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.Status(), Exit(0));
}

INSTANTIATE_TEST_SUITE_P(Pieces, SlowReaderTest,
                         ::testing::Values(SlowReader{"encode_1", {}, 1}, SlowReader{"encode_7", {}, 7},
                                           SlowReader{"decode_1", {"-d"}, 1}, SlowReader{"decode_3", {"-d"}, 3},
                                           SlowReader{"decode_filtered_7", {"-d", "-i"}, 7}),
                         [](const ::testing::TestParamInfo<SlowReader>& info) { return info.param.name; });

// Standard output is a non-blocking pipe that a slow reader drains: a write
// that cannot go on is a write failure, never a success with output lost.
// Whatever arrived is the start of the right output.
TEST_F(FaultTest, NonBlockingOutputThatFillsUp) {
  const std::string data = RandomBytes(1 << 20, 33);
  const std::string text = RefWrap(RefEncode(data), 76);
  struct {
    std::vector<std::string> args;
    std::string in, out;
  } const runs[] = {{{}, data, text}, {{"-d"}, text, data}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.args.empty() ? "encode" : "decode");
    StreamRun s;
    s.args = run.args;
    s.stdin_path = WriteFile("input", run.in);
    s.pipe_size = 4096;
    s.nonblocking_stdout = true;
    s.read_size = 512;
    std::string out;
    s.on_output = [&](std::string_view piece) {
      out += piece;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    const StreamResult r = RunStreaming(s);
    if (r.Status() == Exit(0)) {
      EXPECT_TRUE(SameBytes(out, run.out)) << "a run that ended with status 0 must have written everything";
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.Status(), Exit(1));
      EXPECT_EQ(r.err, "write standard output: resource temporarily unavailable\n");
      EXPECT_LT(out.size(), run.out.size());
      EXPECT_TRUE(SameBytes(out, run.out.substr(0, out.size())));
    }
  }
}

// ------------------------------------------------ hostile decoder input

// Base64 text of 100002 bytes on one line, no line breaks, padded at the end.
struct LongText {
  std::string data = RandomBytes(100002, 34);
  std::string text = RefEncode(data);
};

// A byte outside the alphabet put in at character k: every group before
// the one it falls into is written, then decoding fails. The positions lie
// at the program's read-block edges too.
TEST_F(FaultTest, BadByteInsertedAnywhereInALongLine) {
  const LongText t;
  const std::string bad_bytes("\0\x01\x7f\x80\xff? \t-_.\x1b", 12);
  const std::size_t positions[] = {0, 1, 2, 3, 4, 43687, 43688, 43689, 43691, 65536, 87376, 87377, t.text.size() - 5};
  std::size_t round = 0;
  for (const std::size_t k : positions) {
    const char bad = bad_bytes[round++ % bad_bytes.size()];
    SCOPED_TRACE("byte " + Escape(std::string(1, bad)) + " at " + std::to_string(k));
    const std::string in = t.text.substr(0, k) + bad + t.text.substr(k);
    const Result r = Go({"-d"}, in);
    EXPECT_TRUE(SameBytes(r.out, t.data.substr(0, k / 4 * 3)));
    EXPECT_EQ(r.err, kInvalid);
    EXPECT_EQ(r.Status(), Exit(1));
  }
}

// With -i, every byte value that is no base64 character or "=" is skipped,
// wherever it stands: between characters, inside the padding and after it.
TEST_F(FaultTest, GarbageFilterSkipsEveryOtherByteValue) {
  const LongText t;
  const std::string garbage = GarbageBytes();
  ASSERT_EQ(garbage.size(), 256u - 65u);
  std::uint32_t x = 12345;
  const auto next = [&] { return x = x * 1103515245u + 12345u, x >> 16; };
  std::string dirty;
  for (const char ch : t.text) {
    dirty += ch;
    for (std::uint32_t n = next() % 4; n > 0; --n) dirty += garbage[next() % garbage.size()];
  }
  // Garbage after the padding, long enough to be filtered in bulk.
  for (int i = 0; i < 3; ++i) dirty += garbage;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-d", "-i"}, {"-i", "-d"}}) {
    const Result r = Go(args, dirty);
    EXPECT_TRUE(SameBytes(r.out, t.data));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.Status(), Exit(0));
  }
  // The same bytes without the filter stop decoding at the first garbage
  // byte other than CR and LF, in the group its count of characters says.
  std::size_t chars = 0;
  for (const char ch : dirty) {
    if (ch == '\r' || ch == '\n') continue;
    if (!IsBase64OrPad(ch)) break;
    ++chars;
  }
  const Result r = Go({"-d"}, dirty);
  EXPECT_TRUE(SameBytes(r.out, t.data.substr(0, chars / 4 * 3)));
  EXPECT_EQ(r.err, kInvalid);
  EXPECT_EQ(r.Status(), Exit(1));
}

TEST_F(FaultTest, GarbageFilterWithNulBytesAndPaddingAmongThem) {
  const LongText t;
  // NUL bytes between all characters, and blocks of them around the padding.
  std::string dirty;
  for (const char ch : t.text) {
    if (ch == '=') dirty += std::string(40, '\0');
    dirty += ch;
    dirty += '\0';
  }
  dirty += std::string(100, '\0');
  const Result r = Go({"-d", "-i"}, dirty);
  EXPECT_TRUE(SameBytes(r.out, t.data));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.Status(), Exit(0));
}

// Lines far longer than a read block, of many lengths, with LF, CR LF or a
// lone CR at their ends; and no line break at all.
TEST_F(FaultTest, VeryLongLinesAndNoLineBreaks) {
  const std::string data = RandomBytes((6 << 20) + 1, 35);
  const std::string text = RefEncode(data);
  const std::string breaks[] = {"\n", "\r\n", "\r", "\n\n\r"};
  std::string broken;
  std::uint32_t x = 777;
  for (std::size_t at = 0, line = 0; at < text.size(); ++line) {
    x = x * 1103515245u + 12345u;
    const std::size_t length = line % 3 == 0 ? 100000 + (x >> 8) % 300000 : 1 + (x >> 8) % 5000;
    broken += text.substr(at, length) + breaks[line % 4];
    at += length;
  }
  const std::string inputs[] = {text, text + "\r\n", broken};
  for (const std::string& in : inputs) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-d"}, {"-d", "-i"}}) {
      SCOPED_TRACE(std::to_string(in.size()) + " bytes" + (args.size() > 1 ? " with -i" : ""));
      const Result r = Go(args, in);
      EXPECT_TRUE(SameBytes(r.out, data));
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.Status(), Exit(0));
    }
  }
}

// The largest width makes one line that never reaches a break.
TEST_F(FaultTest, LargestWidthWritesOneLine) {
  const std::string data = RandomBytes(1 << 20, 36);
  for (const std::string width : {"2147483647", "0x7fffffff"}) {
    const Result r = Go({"-w", width}, data);
    EXPECT_TRUE(SameBytes(r.out, RefEncode(data)));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.Status(), Exit(0));
  }
}

}  // namespace
}  // namespace b64cli
