/*
 * Checks the byte-dropping copy passes against a plain filter that looks at one byte at a time.
 * Each DropCase pairs a pass with the predicate for the bytes it must keep, and EveryKernelsPasses
 * gathers the portable line-break pass and one Base64 pass per kernel under test. The
 * parameterized tests run each pass over varied lengths, byte values and alignments, cut the
 * output to the returned count and compare it with what Reference gives for the same input and
 * predicate.
 */
#include "platform/base64/kernels/drop_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base64/kernels/kernel.h"
#include "tests/support/case_name.h"
#include "tests/support/kernels_under_test.h"

namespace b64::base64 {
namespace {

using Bytes8 = std::vector<std::uint8_t>;

Bytes8 Reference(const Bytes8& in, bool (*keep)(std::uint8_t)) {
  Bytes8 out;
  for (std::uint8_t byte : in) {
    if (keep(byte)) out.push_back(byte);
  }
  return out;
}

bool KeepNonBreak(std::uint8_t byte) { return byte != '\r' && byte != '\n'; }

// Padding '=' counts as kept. Bytes from 0x80 up match no character of the ASCII list, so they are
// dropped.
bool KeepBase64(std::uint8_t byte) {
  constexpr std::string_view kKept = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  return kKept.find(static_cast<char>(byte)) != std::string_view::npos;
}

// One byte-dropping pass of one kernel.
struct DropCase {
  std::string name;
  // Returns how many bytes were kept; the tests take that many from the start of out as the
  // result.
  std::size_t (*copy)(const std::uint8_t* in, std::size_t n, std::uint8_t* out);
  bool (*keep)(std::uint8_t);
};

std::vector<DropCase> EveryKernelsPasses() {
  // The portable line-break pass, which the x86-64 kernels decode text with.
  std::vector<DropCase> passes = {{"portable_LineBreaks", CopyWithoutLineBreaks, KeepNonBreak}};
  for (const Kernel* kernel : KernelsUnderTest()) {
    passes.push_back({cases::CaseWords(kernel->name) + "_Base64Only", kernel->copy_base64_only, KeepBase64});
  }
  return passes;
}

void PrintTo(const DropCase& test, std::ostream* os) { *os << test.name; }

class DropBytesTest : public ::testing::TestWithParam<DropCase> {};

// Every length up to a few blocks, with dropped bytes dense, sparse and at
// every position, so the block-wise path and the byte-wise tail both show.
TEST_P(DropBytesTest, MatchesByteByByteFiltering) {
  const DropCase& test = GetParam();
  std::mt19937 random(1234);
  // Neither pass drops all of these: the line-break pass keeps everything here but "\r" and "\n",
  // and the Base64 pass keeps '='.
  const std::string_view often_dropped = "\r\n \t=-_\x80\xff";
  for (std::size_t length = 0; length <= 300; ++length) {
    for (int density : {0, 1, 5, 50, 100}) {
      Bytes8 in(length);
      for (std::uint8_t& byte : in) {
        // Density is a percentage: 0 never picks from often_dropped, 100 always does. The other
        // bytes come from an 11-character list that both predicates keep.
        const bool odd = static_cast<int>(random() % 100) < density;
        byte = odd ? static_cast<std::uint8_t>(often_dropped[random() % often_dropped.size()])
                   : static_cast<std::uint8_t>("QUJD+/09azZ"[random() % 11]);
      }
      // The spare byte keeps the buffer non-empty at length 0. The input never holds 0xAA, so a
      // returned count that is too high brings filler into the comparison.
      Bytes8 out(length + 1, 0xAA);
      const std::size_t kept = test.copy(in.data(), in.size(), out.data());
      out.resize(kept);
      ASSERT_EQ(out, Reference(in, test.keep)) << "length " << length << " density " << density;
    }
  }
}

TEST_P(DropBytesTest, JudgesEveryByteValueAlike) {
  const DropCase& test = GetParam();
  // All 256 values, three times over, so each lands in a full block.
  Bytes8 in;
  for (int round = 0; round < 3; ++round) {
    for (int value = 0; value < 256; ++value) in.push_back(static_cast<std::uint8_t>(value));
  }
  Bytes8 out(in.size());
  out.resize(test.copy(in.data(), in.size(), out.data()));
  EXPECT_EQ(out, Reference(in, test.keep));
}

TEST_P(DropBytesTest, NeverWritesPastTheKeptBytesOfAnInputThatFillsTheOutput) {
  const DropCase& test = GetParam();
  Bytes8 in(4096, 'Q');
  // A step of 77 moves each line feed 13 places further round a 64-byte block, so the breaks don't
  // keep hitting the same position.
  for (std::size_t i = 7; i < in.size(); i += 77) in[i] = '\n';
  Bytes8 out(in.size() + 64, 0xAA);
  const std::size_t kept = test.copy(in.data(), in.size(), out.data());
  // The guard area starts at the input's size, not at the kept count: a pass may leave scratch
  // bytes between the two, but nothing beyond the input's length.
  for (std::size_t i = in.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0xAA) << "byte " << i;
  EXPECT_EQ(Bytes8(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(kept)), Reference(in, test.keep));
}

// Input that starts at every place of a 64-byte line, for passes that take
// the bytes up to a line's start apart from the rest.
TEST_P(DropBytesTest, MatchesByteByByteFilteringFromEveryAlignment) {
  const DropCase& test = GetParam();
  std::mt19937 random(4321);
  // Reaching a line start skips at most 63 bytes, the offset adds up to 63 and the longest input
  // is 300: 426 bytes at most, within the 464 here.
  Bytes8 buffer(64 + 400);
  const auto misalign = reinterpret_cast<std::uintptr_t>(buffer.data()) % 64;
  std::uint8_t* const line_start = buffer.data() + (misalign == 0 ? 0 : 64 - misalign);
  for (std::size_t offset = 0; offset < 64; ++offset) {
    for (const std::size_t length : {1, 40, 63, 64, 65, 127, 129, 300}) {
      std::uint8_t* const in = line_start + offset;
      for (std::size_t i = 0; i < length; ++i) in[i] = random() % 9 == 0 ? '\n' : 'Q';
      // Copied before the pass runs, so the expected result comes from the input as it was given.
      const Bytes8 given(in, in + length);
      Bytes8 out(length, 0xAA);
      out.resize(test.copy(in, length, out.data()));
      ASSERT_EQ(out, Reference(given, test.keep)) << "offset " << offset << ", length " << length;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, DropBytesTest, ::testing::ValuesIn(EveryKernelsPasses()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace b64::base64
