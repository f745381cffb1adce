// BufferedSink: writes gathered in one buffer and written to a descriptor
// in order, nothing lost or repeated, failures as "write NAME: REASON".

#include "platform/io/buffered_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/unit/test_streams.h"

namespace b64 {
namespace {

using fakes::AsBytes;
using fakes::RandomBytes;
using fakes::RandomSize;

// A pipe whose read end never blocks, so a test can see what has arrived.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    r = fds[0];
    w = fds[1];
    ::fcntl(r, F_SETFL, ::fcntl(r, F_GETFL) | O_NONBLOCK);
  }
  ~Pipe() {
    ::close(r);
    if (w >= 0) ::close(w);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  // Everything that has arrived so far.
  std::string Drain() const {
    std::string out;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(r, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

  int r = -1;
  int w = -1;
};

TEST(BufferedSink, HoldsWhatFitsUntilFlushed) {
  Pipe pipe;
  BufferedSink sink(pipe.w, "pipe", 8);
  for (const std::string part : {"abc", "", "defgh"}) {
    const IoResult r = sink.Write(AsBytes(part));
    EXPECT_EQ(r.n, part.size());
    EXPECT_TRUE(r.err.ok());
  }
  EXPECT_EQ(pipe.Drain(), "") << "8 bytes fit in a buffer of 8";
  ASSERT_TRUE(sink.Flush().ok());
  EXPECT_EQ(pipe.Drain(), "abcdefgh");
  ASSERT_TRUE(sink.Flush().ok());
  EXPECT_EQ(pipe.Drain(), "");
}

// A run of half the buffer or more, with nothing gathered before it, goes
// straight to the descriptor; smaller ones wait for the flush.
TEST(BufferedSink, WritesLargeRunsThrough) {
  Pipe pipe;
  BufferedSink sink(pipe.w, "pipe", 8);
  ASSERT_TRUE(sink.Write(AsBytes(std::string("abcd"))).err.ok());
  EXPECT_EQ(pipe.Drain(), "abcd");
  ASSERT_TRUE(sink.Write(AsBytes(std::string("ef"))).err.ok());
  ASSERT_TRUE(sink.Write(AsBytes(std::string("ghijklm"))).err.ok());
  EXPECT_EQ(pipe.Drain(), "efghijklm") << "what was gathered goes first, then the run that would not fit";
  ASSERT_TRUE(sink.Write(AsBytes(std::string("nop"))).err.ok());
  EXPECT_EQ(pipe.Drain(), "");
  ASSERT_TRUE(sink.Flush().ok());
  EXPECT_EQ(pipe.Drain(), "nop");
}

// Whatever the write sizes, what reaches the descriptor is always the
// start of what was written, held back by at most the buffer's size, and
// all of it after a flush.
TEST(BufferedSink, KeepsOrderAndHoldsAtMostItsCapacity) {
  std::mt19937 rng(23);
  for (const std::size_t capacity : {1u, 7u, 64u, 1000u}) {
    Pipe pipe;
    BufferedSink sink(pipe.w, "pipe", capacity);
    const std::string data = RandomBytes(rng, 20'000);
    std::string arrived;
    std::size_t at = 0;
    while (at < data.size()) {
      const std::size_t n = std::min(RandomSize(rng, 0, 2 * capacity + 1), data.size() - at);
      const IoResult r = sink.Write(AsBytes(data).subspan(at, n));
      ASSERT_EQ(r.n, n);
      ASSERT_TRUE(r.err.ok()) << r.err.text();
      at += n;
      arrived += pipe.Drain();
      ASSERT_EQ(arrived, data.substr(0, arrived.size())) << "capacity " << capacity;
      ASSERT_GE(arrived.size() + capacity, at) << "capacity " << capacity;
    }
    ASSERT_TRUE(sink.Flush().ok());
    arrived += pipe.Drain();
    EXPECT_TRUE(arrived == data) << "capacity " << capacity << ": " << arrived.size() << " of " << data.size();
  }
}

TEST(BufferedSink, WritesAFileInFull) {
  char path[] = "/tmp/b64_buffered_sink_XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  std::mt19937 rng(29);
  const std::string data = RandomBytes(rng, 1'000'003);
  {
    BufferedSink sink(fd, "file");
    std::size_t at = 0;
    while (at < data.size()) {
      const std::size_t n = std::min(RandomSize(rng, 0, 100'000), data.size() - at);
      ASSERT_TRUE(sink.Write(AsBytes(data).subspan(at, n)).err.ok());
      at += n;
    }
    ASSERT_TRUE(sink.Flush().ok());
  }
  std::string back(data.size() + 1, '\0');
  const ssize_t n = ::pread(fd, back.data(), back.size(), 0);
  ::close(fd);
  ASSERT_EQ(n, static_cast<ssize_t>(data.size()));
  back.resize(data.size());
  EXPECT_TRUE(back == data);
}

TEST(BufferedSink, NamesTheDescriptorAndTheReasonOnFailure) {
  const int full = ::open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  {
    BufferedSink sink(full, "standard output", 16);
    ASSERT_TRUE(sink.Write(AsBytes("abcd")).err.ok());
    const Error want = Error::Failure("write standard output: no space left on device");
    EXPECT_EQ(sink.Flush(), want);
    // A run that needs the buffer emptied first is not taken when that fails.
    const IoResult r = sink.Write(AsBytes(std::string(20, 'x')));
    EXPECT_EQ(r.n, 0u);
    EXPECT_EQ(r.err, want);
  }
  ::close(full);

  BufferedSink closed(-1, "out", 16);
  ASSERT_TRUE(closed.Write(AsBytes("abcd")).err.ok());
  EXPECT_EQ(closed.Flush(), Error::Failure("write out: bad file descriptor"));
}

// A descriptor that takes only part of the bytes and then fails: a later
// flush writes what is left, and no byte twice.
TEST(BufferedSink, AfterAPartialFailureWritesTheRestOnce) {
  Pipe pipe;
  ::fcntl(pipe.w, F_SETPIPE_SZ, 4096);  // as small as it goes; a larger pipe only means fewer rounds
  ::fcntl(pipe.w, F_SETFL, ::fcntl(pipe.w, F_GETFL) | O_NONBLOCK);
  std::mt19937 rng(31);
  const std::string data = RandomBytes(rng, 300'000);
  BufferedSink sink(pipe.w, "pipe", 400'000);
  // Pieces under half the buffer are gathered, not written at once.
  for (std::size_t at = 0; at < data.size(); at += 100'000) {
    ASSERT_TRUE(sink.Write(AsBytes(data).subspan(at, 100'000)).err.ok());
  }
  ASSERT_EQ(pipe.Drain(), "");

  const Error would_block = Error::Failure("write pipe: resource temporarily unavailable");
  std::string arrived;
  int failures = 0;
  for (int round = 0; round < 10'000; ++round) {
    const Error err = sink.Flush();
    arrived += pipe.Drain();
    if (err.ok()) break;
    ASSERT_EQ(err, would_block);
    ++failures;
  }
  EXPECT_GT(failures, 0) << "the pipe took everything at once; nothing was tested";
  EXPECT_TRUE(arrived == data) << arrived.size() << " of " << data.size() << " bytes";
}

}  // namespace
}  // namespace b64
