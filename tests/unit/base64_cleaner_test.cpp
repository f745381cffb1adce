// Base64Cleaner: only the 64 base64 characters and "=" pass, in order; end
// of input and failures come up unchanged with a count of 0.

#include "filters/base64_cleaner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/unit/test_streams.h"

namespace b64 {
namespace {

using fakes::AsString;
using fakes::ChunkSource;
using fakes::RandomChunks;
using fakes::RandomSize;
using fakes::Step;
using namespace std::string_literals;

// The 64 alphabet characters and "=", 65 in all. The order matters to no lookup, and the random
// test below also draws from it by index.
constexpr std::string_view kKept = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

bool Kept(char ch) { return kKept.find(ch) != std::string_view::npos; }

// The expected output, worked out a character at a time with no notion of chunks or buffer sizes,
// so "Q\nQ=" gives "QQ=" however the cleaner's reads happen to split it.
std::string Filtered(const std::string& s) {
  std::string out;
  for (const char ch : s) {
    if (Kept(ch)) out += ch;
  }
  return out;
}

TEST(Base64Cleaner, KeepsExactlyTheAlphabetAndPadding) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);

  // Each byte value on its own.
  for (int b = 0; b < 256; ++b) {
    // A fresh source and cleaner for each value, so no byte's result depends on the one before.
    // The count-and-character constructor makes a chunk of one byte even for value 0.
    ChunkSource source = ChunkSource::OfChunks({std::string(1, static_cast<char>(b))});
    Base64Cleaner cleaner = NewBase64Cleaner(source);
    std::vector<std::uint8_t> buf(4, 0);
    const IoResult r = cleaner.Read(buf);
    EXPECT_TRUE(r.err.ok()) << "byte " << b;
    // A dropped byte shows as a count of 0 with no error, which is distinct from end of input.
    EXPECT_EQ(r.n, Kept(static_cast<char>(b)) ? 1u : 0u) << "byte " << b;
    if (r.n == 1) {
      EXPECT_EQ(buf[0], b);
    }
  }

  // All of them in one read: the 65 kept bytes in byte order.
  ChunkSource source = ChunkSource::OfChunks({all});
  Base64Cleaner cleaner = NewBase64Cleaner(source);
  std::vector<std::uint8_t> buf(256, 0);
  const IoResult r = cleaner.Read(buf);
  ASSERT_TRUE(r.err.ok());
  EXPECT_EQ(r.n, 65u);
  // Byte order differs from the order of kKept: "+" is 43, "/" 47, the digits start at 48, "=" is
  // 61, capitals start at 65 and small letters at 97.
  EXPECT_EQ(AsString(ConstBytes(buf).first(r.n)), "+/0123456789=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}

TEST(Base64Cleaner, ReadsOnceIntoABufferAsLargeAsTheCallersAndKeepsOrder) {
  std::mt19937 rng(17);
  // The zero byte is appended as a char, so it counts towards size() and can be drawn like the
  // others.
  const std::string noise = " \t\r\n-_.,;:!?*#@\x80\xff\x7f"s + '\0';
  for (int round = 0; round < 100; ++round) {
    std::string text;
    const std::size_t n = RandomSize(rng, 0, 500);
    for (std::size_t i = 0; i < n; ++i) {
      text += RandomSize(rng, 0, 1) == 0 ? kKept[RandomSize(rng, 0, kKept.size() - 1)]
                                         : noise[RandomSize(rng, 0, noise.size() - 1)];
    }
    const std::vector<std::string> chunks = RandomChunks(rng, text, 40);
    ChunkSource source = ChunkSource::OfChunks(chunks);
    Base64Cleaner cleaner = NewBase64Cleaner(source);
    std::string got;
    std::vector<std::size_t> sizes;
    std::vector<std::uint8_t> buf;
    // The bound keeps a cleaner that never reports the end from hanging the test.
    for (int reads = 0; reads < 100'000; ++reads) {
      buf.assign(RandomSize(rng, 1, 50), 0);
      // Noted before the read, so the read that meets the end of input is in the list too, as the
      // comparison with the source's requests needs.
      sizes.push_back(buf.size());
      const IoResult r = cleaner.Read(buf);
      if (r.err.end_of_input()) {
        EXPECT_EQ(r.n, 0u);
        break;
      }
      ASSERT_TRUE(r.err.ok());
      got += AsString(ConstBytes(buf).first(r.n));
    }
    EXPECT_EQ(got, Filtered(text)) << "round " << round;
    // One read of the source per read of the cleaner, into the whole buffer.
    EXPECT_EQ(source.requested, sizes) << "round " << round;
  }
}

TEST(Base64Cleaner, AReadWithEverythingDroppedDeliversNothingWithNoError) {
  // The 16-byte buffer is larger than any of these chunks, so each read takes one: all dropped,
  // all kept, all dropped, then the end.
  ChunkSource source = ChunkSource::OfChunks({" \r\n\t-", "QQ==", "\x80"});
  Base64Cleaner cleaner = NewBase64Cleaner(source);
  std::vector<std::uint8_t> buf(16, 0);
  const IoResult first = cleaner.Read(buf);
  EXPECT_EQ(first.n, 0u);
  EXPECT_TRUE(first.err.ok());
  const IoResult second = cleaner.Read(buf);
  EXPECT_EQ(second.n, 4u);
  EXPECT_TRUE(second.err.ok());
  EXPECT_EQ(AsString(ConstBytes(buf).first(4)), "QQ==");
  const IoResult third = cleaner.Read(buf);
  EXPECT_EQ(third.n, 0u);
  EXPECT_TRUE(third.err.ok());
  const IoResult end = cleaner.Read(buf);
  EXPECT_EQ(end.n, 0u);
  EXPECT_TRUE(end.err.end_of_input());
}

TEST(Base64Cleaner, PassesEndAndFailuresUpWithACountOfZero) {
  const Error broken = Error::Failure("read input: input/output error");
  // What the source delivers step by step, then the result it gives once the steps run out.
  struct Case {
    std::vector<Step> steps;
    Error end;
  };
  const Case cases[] = {
      {{}, Error::EndOfInput()},
      {{}, broken},
      // Bytes that come with a failure are not passed on.
      {{{"QUJD", broken}}, broken},
  };
  for (const Case& c : cases) {
    ChunkSource source(c.steps, c.end);
    Base64Cleaner cleaner = NewBase64Cleaner(source);
    std::vector<std::uint8_t> buf(16, 0);
    // The second read checks that the end or failure is repeated. With "QUJD" the first failure
    // comes from the step and the second from the source's end, and the four characters, all of
    // them kept ones, must not turn up in either read.
    for (int i = 0; i < 2; ++i) {
      const IoResult r = cleaner.Read(buf);
      EXPECT_EQ(r.n, 0u);
      EXPECT_EQ(r.err, c.end) << r.err.text();
    }
  }
}

}  // namespace
}  // namespace b64
