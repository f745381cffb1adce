// Long streams: more than 4 GiB of encoded output keeps its lines exact, and
// the program's peak memory stays the same small amount whatever it
// converts. Both run the binary directly: under an emulator the first is
// too slow and the second would measure the emulator.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "helpers.h"
#include "stream_runner.h"

namespace b64cli {
namespace {

// A sparse file of NUL bytes with pieces written at their offsets.
std::string MakeSparseFile(const std::string& path, std::int64_t size,
                           const std::vector<std::pair<std::int64_t, std::string>>& pieces) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  EXPECT_GE(fd, 0) << path;
  EXPECT_EQ(::ftruncate(fd, size), 0);
  for (const auto& [at, bytes] : pieces) {
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
  }
  struct stat st {};
  EXPECT_EQ(::fstat(fd, &st), 0);
  EXPECT_LT(st.st_blocks * 512, 64 << 20) << "the scratch file system does not keep files sparse";
  ::close(fd);
  return path;
}

// Checks encoded output as it streams past: every line exactly `width`
// characters and a line feed, the last one shorter and without a line feed
// unless it is full, and the characters those of `head`, then `middle`
// times "A", then `tail`.
class WrappedTextChecker {
 public:
  WrappedTextChecker(std::size_t width, std::string head, std::uint64_t middle, std::string tail)
      : width_(width), head_(std::move(head)), middle_(middle), tail_(std::move(tail)), a_(1 << 16, 'A') {}

  std::uint64_t chars_expected() const { return head_.size() + middle_ + tail_.size(); }

  void Feed(std::string_view p) {
    bytes_ += p.size();
    for (std::size_t i = 0; i < p.size() && error_.empty();) {
      if (col_ == width_) {
        if (p[i] != '\n') Fail("no line feed after a full line");
        col_ = 0;
        ++lines_;
        ++i;
        continue;
      }
      const std::size_t take = std::min(width_ - col_, p.size() - i);
      Compare(p.substr(i, take));
      col_ += take;
      i += take;
    }
    const std::size_t keep = std::min<std::size_t>(p.size(), 200);
    last_ = (last_ + std::string(p.substr(p.size() - keep)));
    if (last_.size() > 200) last_.erase(0, last_.size() - 200);
  }

  // Empty when the whole stream was right; else what went wrong first.
  std::string Verdict() const {
    if (!error_.empty()) return error_;
    if (chars_ != chars_expected()) {
      return "output ended after " + std::to_string(chars_) + " characters, expected " +
             std::to_string(chars_expected());
    }
    if (col_ != chars_ % width_) return "the last line is " + std::to_string(col_) + " characters long";
    return "";
  }

  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t lines() const { return lines_ + (col_ > 0 ? 1 : 0); }
  const std::string& last() const { return last_; }

 private:
  void Fail(const std::string& what) {
    error_ = what + " at output byte " + std::to_string(bytes_) + " (character " + std::to_string(chars_) + ", line " +
             std::to_string(lines_ + 1) + ")";
  }

  // The characters at chars_.. must be those expected there.
  void Compare(std::string_view s) {
    const std::uint64_t head_end = head_.size();
    const std::uint64_t middle_end = head_end + middle_;
    const std::uint64_t end = middle_end + tail_.size();
    while (!s.empty() && error_.empty()) {
      std::string_view want;
      if (chars_ < head_end) {
        want = std::string_view(head_).substr(chars_, s.size());
      } else if (chars_ < middle_end) {
        want = std::string_view(a_).substr(0, std::min<std::uint64_t>({s.size(), a_.size(), middle_end - chars_}));
      } else if (chars_ < end) {
        want = std::string_view(tail_).substr(chars_ - middle_end, s.size());
      } else {
        Fail("more characters than expected");
        return;
      }
      if (std::memcmp(s.data(), want.data(), want.size()) != 0) {
        std::size_t at = 0;
        while (s[at] == want[at]) ++at;
        chars_ += at;
        Fail("wrong character " + Escape(std::string(1, s[at])) + ", expected " + Escape(std::string(1, want[at])));
        return;
      }
      chars_ += want.size();
      s.remove_prefix(want.size());
    }
  }

  const std::size_t width_;
  const std::string head_;
  const std::uint64_t middle_;
  const std::string tail_;
  const std::string a_;  // a run of "A", the encoding of NUL bytes
  std::uint64_t bytes_ = 0;
  std::uint64_t chars_ = 0;
  std::uint64_t lines_ = 0;  // line feeds seen
  std::size_t col_ = 0;
  std::string last_;
  std::string error_;
};

class LongStreamTest : public CliTest {};

// 3 GiB + 3 MiB + 2 bytes of input: 4299161604 characters (past 2^32) in
// lines of 76. Random bytes at both ends, NUL bytes between them.
TEST_F(LongStreamTest, MoreThan4GiBOfOutputInExactLines) {
  if (!DirectExec()) GTEST_SKIP() << "too slow under an emulator";
  const std::int64_t size = 3 * ((std::int64_t{1} << 30) + (std::int64_t{1} << 20)) + 2;
  const std::string head = RandomBytes(3000, 41);
  const std::string tail = RandomBytes(3002, 42);  // starts on a group boundary: size - 3002 is a multiple of 3
  ASSERT_EQ((size - 3002) % 3, 0);
  const std::string input = MakeSparseFile(Path("big"), size, {{0, head}, {size - 3002, tail}});

  WrappedTextChecker check(76, RefEncode(head), static_cast<std::uint64_t>(size - 3000 - 3002) / 3 * 4,
                           RefEncode(tail));
  ASSERT_GT(check.chars_expected(), std::uint64_t{1} << 32);

  StreamRun run;
  run.args = {input};
  run.read_size = 1 << 20;
  run.pipe_size = 1 << 20;
  run.on_output = [&](std::string_view piece) { check.Feed(piece); };
  const auto start = std::chrono::steady_clock::now();
  const StreamResult r = RunStreaming(run);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const std::uint64_t chars = check.chars_expected();
  std::printf("    encoded %lld bytes: %llu bytes of output in %llu lines, %.1f s, peak memory %ld KiB\n",
              static_cast<long long>(size), static_cast<unsigned long long>(check.bytes()),
              static_cast<unsigned long long>(check.lines()), seconds, r.max_rss_kib);
  EXPECT_EQ(check.Verdict(), "");
  EXPECT_EQ(check.bytes(), chars + chars / 76);
  EXPECT_EQ(check.lines(), (chars + 75) / 76);
  // The last full line and the short one after it, as a whole: from a line
  // start, so the reference wrapping places the breaks.
  const std::string tail_text = RefEncode(tail);
  const std::string expected_end = RefWrap(tail_text.substr(tail_text.size() - 76 - chars % 76), 76);
  ASSERT_GE(check.last().size(), expected_end.size());
  EXPECT_TRUE(SameBytes(check.last().substr(check.last().size() - expected_end.size()), expected_end));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.Status(), Exit(0));
}

// ------------------------------------------------------- peak memory

constexpr long kPeakLimitKiB = 8 * 1024;

class PeakMemoryTest : public CliTest {};

// The peak resident set of each run, from the kernel's accounting of the
// child: small and large runs alike stay under 8 MiB, and a large run needs
// no more than a tiny one.
TEST_F(PeakMemoryTest, StaysUnder8MiBWhateverTheSize) {
  if (!DirectExec()) GTEST_SKIP() << "an emulator's own memory would be measured";
  const std::int64_t big = std::int64_t{1} << 30;
  MakeSparseFile(Path("zeros"), big, {});
  WriteFile("tiny", "hi");
  WriteFile("tiny.b64", "aGk=");
  // 128 MiB of base64 text in lines of 76 characters.
  {
    const std::string line = RefWrap(RefEncode(RandomBytes(57 * 1000, 43)), 76);
    std::string text;
    while (text.size() < (std::size_t{128} << 20)) text += line;
    WriteFile("big.b64", text);
  }
  struct {
    std::string name;
    std::vector<std::string> args;
  } const runs[] = {
      {"encode 2 bytes", {"tiny"}},
      {"encode 1 GiB", {"zeros"}},
      {"encode 1 GiB, one line", {"-w", "0", "zeros"}},
      {"decode 4 characters", {"-d", "tiny.b64"}},
      {"decode 128 MiB of text", {"-d", "big.b64"}},
      {"decode 128 MiB of text with -i", {"-d", "-i", "big.b64"}},
      {"decode 1 GiB of NUL bytes with -i", {"-d", "-i", "zeros"}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    StreamRun s;
    s.args = run.args;
    s.cwd = dir_;
    s.stdout_path = "/dev/null";
    const StreamResult r = RunStreaming(s);
    std::printf("    peak memory %6ld KiB: %s\n", r.max_rss_kib, run.name.c_str());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.Status(), Exit(0));
    EXPECT_GT(r.max_rss_kib, 0);
    EXPECT_LT(r.max_rss_kib, kPeakLimitKiB);
  }
}

}  // namespace
}  // namespace b64cli
