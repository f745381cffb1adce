// Every kernel this processor runs, and the emulated AVX-512 one, must give exactly what the portable one
// gives: the same characters, the same bytes, the same stopping group, and
// nothing written or read outside the groups it is handed.
#include "platform/base64/kernels/kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/base64/decoder.h"
#include "platform/base64/encoder.h"
#include "tests/support/case_name.h"
#include "tests/support/kernels_under_test.h"

namespace b64::base64 {
namespace {

using Bytes8 = std::vector<std::uint8_t>;

constexpr std::uint8_t kCanary = 0xA5;
constexpr std::string_view kAlphabetChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Bytes next to the alphabet's ranges, and the ones a kernel might mistake.
constexpr std::string_view kBadBytes = std::string_view("=\n\r \t\0@[`{*,-._:;?\x7f\x80\xaa\xbf\xff", 24);

Bytes8 RandomBytes(std::mt19937& random, std::size_t n) {
  Bytes8 bytes(n);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

Bytes8 RandomText(std::mt19937& random, std::size_t groups) {
  Bytes8 text(groups * 4);
  for (std::uint8_t& ch : text) ch = static_cast<std::uint8_t>(kAlphabetChars[random() % 64]);
  return text;
}

struct Decoded {
  std::size_t groups;
  Bytes8 bytes;  // those of the decoded groups only
};

Decoded DecodeWith(const Kernel& kernel, const Bytes8& text) {
  const std::size_t groups = text.size() / 4;
  Bytes8 out(groups * 3 + 16, kCanary);
  const std::size_t done = kernel.decode(text.data(), groups, out.data());
  for (std::size_t i = groups * 3; i < out.size(); ++i) {
    EXPECT_EQ(out[i], kCanary) << kernel.name << " wrote past its output at " << i;
  }
  return {done, Bytes8(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(done * 3))};
}

Bytes8 EncodeWith(const Kernel& kernel, const Bytes8& bytes) {
  const std::size_t groups = bytes.size() / 3;
  Bytes8 out(groups * 4 + 16, kCanary);
  kernel.encode(bytes.data(), groups, out.data());
  for (std::size_t i = groups * 4; i < out.size(); ++i) {
    EXPECT_EQ(out[i], kCanary) << kernel.name << " wrote past its output at " << i;
  }
  out.resize(groups * 4);
  return out;
}

class KernelTest : public ::testing::TestWithParam<const Kernel*> {
 protected:
  const Kernel& kernel() const { return *GetParam(); }
};

TEST_P(KernelTest, EncodesEveryLengthAsThePortableKernel) {
  std::mt19937 random(7);
  for (std::size_t length = 0; length <= 300; length += 3) {
    // An input vector of exactly this size lets a sanitizer catch over-reads.
    const Bytes8 bytes = RandomBytes(random, length);
    ASSERT_EQ(EncodeWith(kernel(), bytes), EncodeWith(ScalarKernel(), bytes)) << "length " << length;
  }
}

// Runs such as the lines of the encoder: every run as the portable kernel
// encodes it on its own, and the bytes between runs and after the last one
// left untouched.
TEST_P(KernelTest, EncodesRunsAtTheirStrideAsThePortableKernel) {
  std::mt19937 random(17);
  for (const std::size_t groups :
       {0, 1, 3, 7, 8, 10, 12, 13, 15, 16, 17, 18, 19, 20, 21, 26, 31, 32, 33, 34, 35, 36, 48, 100}) {
    // Odd and even counts, for kernels that encode runs in pairs.
    for (const auto& [gap, runs] :
         {std::pair<std::size_t, std::size_t>{0, 1}, {1, 2}, {7, 3}, {0, 5}, {1, 4}, {1, 9}}) {
      const std::size_t stride = groups * 4 + gap;
      const Bytes8 bytes = RandomBytes(random, runs * groups * 3);
      Bytes8 out(runs * stride + 16, kCanary);
      kernel().encode_runs(bytes.data(), groups, runs, stride, out.data());
      for (std::size_t k = 0; k < runs; ++k) {
        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(k * groups * 3);
        const Bytes8 run = EncodeWith(ScalarKernel(), Bytes8(from, from + static_cast<std::ptrdiff_t>(groups * 3)));
        const auto at = out.begin() + static_cast<std::ptrdiff_t>(k * stride);
        ASSERT_EQ(Bytes8(at, at + static_cast<std::ptrdiff_t>(groups * 4)), run)
            << groups << " groups, gap " << gap << ", run " << k;
        for (std::size_t i = k * stride + groups * 4; i < (k + 1) * stride; ++i) {
          ASSERT_EQ(out[i], kCanary) << groups << " groups, gap " << gap << ": wrote between runs at " << i;
        }
      }
      for (std::size_t i = runs * stride; i < out.size(); ++i) ASSERT_EQ(out[i], kCanary) << "wrote past the runs";
    }
  }
}

// Many lines of the default layouts, one byte apart as the WrapWriter's
// are or at other strides: counts around the 64 lines in which line
// breaks come back to the same place in 64-byte blocks of output, ending
// at, inside and just past such a block of lines, and the output at
// every place relative to a 64-byte boundary, where a kernel may start
// its blocks. Every byte around and between the runs holds a random value
// that must stay as it was.
TEST_P(KernelTest, EncodesManyLinesAsThePortableKernelAndKeepsTheBytesBetween) {
  struct Case {
    std::size_t groups;
    std::size_t gap;
    std::size_t runs;
  };
  const Case cases[] = {
      {19, 1, 2},   {19, 1, 3},   {19, 1, 4},   {19, 1, 63},  {19, 1, 64},  {19, 1, 65},  {19, 1, 66},  {19, 1, 100},
      {19, 1, 127}, {19, 1, 128}, {19, 1, 129}, {19, 1, 130}, {19, 1, 575}, {16, 1, 2},   {16, 1, 3},   {16, 1, 63},
      {16, 1, 64},  {16, 1, 65},  {16, 1, 128}, {16, 1, 129}, {16, 1, 683}, {19, 0, 129}, {19, 2, 129}, {19, 3, 65},
      {16, 0, 129}, {16, 2, 129}, {16, 5, 65},  {18, 1, 129}, {20, 1, 129}, {15, 1, 129},
  };
  std::mt19937 random(29);
  for (const Case& c : cases) {
    const std::size_t stride = c.groups * 4 + c.gap;
    const std::size_t size = c.runs * stride - c.gap;
    // Exactly as long as the runs, for the sanitizers.
    const Bytes8 bytes = RandomBytes(random, c.runs * c.groups * 3);
    const Bytes8 before = RandomBytes(random, size + 2 * 64);
    Bytes8 want = before;
    Bytes8 out = before;
    // Every place for the layout that has a path of its own, a few for the others.
    const std::size_t step = c.groups == 19 && c.gap == 1 ? 1 : 21;
    for (std::size_t place = 0; place < 64; place += step) {
      const auto boundary = (64 - reinterpret_cast<std::uintptr_t>(out.data()) % 64) % 64;
      const std::size_t at = boundary + place;
      for (std::size_t k = 0; k < c.runs; ++k) {
        ScalarKernel().encode(bytes.data() + k * c.groups * 3, c.groups, want.data() + at + k * stride);
      }
      kernel().encode_runs(bytes.data(), c.groups, c.runs, stride, out.data() + at);
      for (std::size_t i = 0; i < out.size(); ++i) {
        const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(at);
        const bool in_run = offset >= 0 && i < at + size && (i - at) % stride < c.groups * 4;
        ASSERT_EQ(out[i], want[i]) << c.groups << " groups, gap " << c.gap << ", " << c.runs << " runs, " << place
                                   << " bytes past a 64-byte boundary: byte " << offset
                                   << (in_run ? "" : ", not in a run");
      }
      want = before;
      out = before;
    }
  }
}

TEST_P(KernelTest, DecodesEveryLengthAsThePortableKernel) {
  std::mt19937 random(8);
  for (std::size_t groups = 0; groups <= 75; ++groups) {
    const Bytes8 text = RandomText(random, groups);
    const Decoded got = DecodeWith(kernel(), text);
    const Decoded want = DecodeWith(ScalarKernel(), text);
    ASSERT_EQ(got.groups, groups);
    ASSERT_EQ(got.bytes, want.bytes) << "groups " << groups;
  }
}

TEST_P(KernelTest, StopsBeforeTheSameGroupForABadByteAtEveryOffset) {
  std::mt19937 random(9);
  for (std::size_t groups : {1u, 2u, 5u, 8u, 11u, 16u, 27u, 40u, 53u, 64u, 65u, 130u}) {
    const Bytes8 clean = RandomText(random, groups);
    for (std::size_t at = 0; at < clean.size(); ++at) {
      for (char bad : kBadBytes) {
        Bytes8 text = clean;
        text[at] = static_cast<std::uint8_t>(bad);
        const Decoded got = DecodeWith(kernel(), text);
        ASSERT_EQ(got.groups, at / 4) << "groups " << groups << " bad byte " << int(bad) << " at " << at;
        ASSERT_EQ(got.bytes, DecodeWith(ScalarKernel(), text).bytes);
      }
    }
  }
}

TEST_P(KernelTest, MapsEveryByteValueAsThePortableKernel) {
  // Each value at each position of a block of 64 groups, enough for a
  // whole vector step of every kernel, four steps at once too.
  for (int value = 0; value < 256; ++value) {
    for (std::size_t at = 0; at < 256; ++at) {
      Bytes8 text(256, 'A');
      text[at] = static_cast<std::uint8_t>(value);
      const Decoded got = DecodeWith(kernel(), text);
      const Decoded want = DecodeWith(ScalarKernel(), text);
      ASSERT_EQ(got.groups, want.groups) << "value " << value << " at " << at;
      ASSERT_EQ(got.bytes, want.bytes) << "value " << value << " at " << at;
    }
  }
}

// Text with line breaks: what decode_text must give, worked out from the
// kernel-independent parts (the portable decode of the text without breaks).
struct TextOutcome {
  DecodeProgress progress;
  Bytes8 bytes;
};

bool IsBreakByte(std::uint8_t byte) { return byte == '\r' || byte == '\n'; }

TextOutcome ModelDecodeText(const Bytes8& text) {
  Bytes8 chars;
  std::vector<std::size_t> ends;  // just past each character kept
  chars.reserve(text.size());
  ends.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsBreakByte(text[i])) continue;
    chars.push_back(text[i]);
    ends.push_back(i + 1);
  }
  Bytes8 out(chars.size() / 4 * 3 + 1);
  const std::size_t groups = ScalarKernel().decode(chars.data(), chars.size() / 4, out.data());
  out.resize(groups * 3);
  return {{groups == 0 ? 0 : ends[groups * 4 - 1], groups * 3}, out};
}

TextOutcome DecodeTextWith(const Kernel& kernel, const Bytes8& text) {
  const std::size_t room = text.size() / 4 * 3;
  Bytes8 out(room + 16, kCanary);
  const DecodeProgress progress = kernel.decode_text(text.data(), text.size(), out.data());
  for (std::size_t i = room; i < out.size(); ++i) {
    EXPECT_EQ(out[i], kCanary) << kernel.name << " wrote past its room at " << i;
  }
  out.resize(std::min(progress.written, room));
  return {progress, out};
}

// Alphabet text with CR and LF put in: in lines of `width` characters (0:
// none) ended by `ending`, and each other position gaining a break with
// the chance `scatter` in 100.
Bytes8 BrokenText(std::mt19937& random, std::size_t chars, std::size_t width, std::string_view ending, int scatter) {
  Bytes8 text;
  for (std::size_t i = 0; i < chars; ++i) {
    if (width != 0 && i != 0 && i % width == 0) text.insert(text.end(), ending.begin(), ending.end());
    while (static_cast<int>(random() % 100) < scatter) text.push_back(random() % 2 == 0 ? '\n' : '\r');
    text.push_back(static_cast<std::uint8_t>(kAlphabetChars[random() % 64]));
  }
  if (width != 0 && random() % 2 == 0) text.insert(text.end(), ending.begin(), ending.end());
  return text;
}

void ExpectSameOutcome(const TextOutcome& got, const TextOutcome& want, const std::string& what) {
  EXPECT_EQ(got.progress.read, want.progress.read) << what;
  EXPECT_EQ(got.progress.written, want.progress.written) << what;
  EXPECT_EQ(got.bytes, want.bytes) << what;
}

TEST_P(KernelTest, DecodesTextWithLineBreaksAnywhere) {
  struct Layout {
    std::size_t width;
    std::string_view ending;
    int scatter;
  };
  const Layout layouts[] = {{0, "", 0},   {76, "\n", 0}, {64, "\r\n", 0}, {75, "\n", 0}, {4, "\n\n", 0},
                            {1, "\r", 0}, {0, "", 3},    {76, "\n", 2},   {0, "", 60}};
  std::mt19937 random(11);
  for (const Layout& layout : layouts) {
    // Every length around whole groups, so unfinished groups end the text too.
    for (std::size_t chars = 0; chars <= 330; chars += 1 + chars / 40) {
      const Bytes8 text = BrokenText(random, chars, layout.width, layout.ending, layout.scatter);
      ExpectSameOutcome(DecodeTextWith(kernel(), text), ModelDecodeText(text),
                        "width " + std::to_string(layout.width) + " scatter " + std::to_string(layout.scatter) +
                            " chars " + std::to_string(chars));
    }
  }
}

TEST_P(KernelTest, DecodesTextUpToTheSameGroupForABadByteAtEveryOffset) {
  std::mt19937 random(12);
  for (int scatter : {0, 10}) {
    const Bytes8 clean = BrokenText(random, 4 * 40, 76, "\n", scatter);
    for (std::size_t at = 0; at < clean.size(); ++at) {
      for (char bad : kBadBytes) {
        if (IsBreakByte(static_cast<std::uint8_t>(bad))) continue;
        Bytes8 text = clean;
        text[at] = static_cast<std::uint8_t>(bad);
        ExpectSameOutcome(DecodeTextWith(kernel(), text), ModelDecodeText(text),
                          "scatter " + std::to_string(scatter) + " bad byte " + std::to_string(int(bad)) + " at " +
                              std::to_string(at));
        if (HasFailure()) return;
      }
    }
  }
}

// Long enough for a kernel to work in pieces of its own: every kernel must
// still stop at the same group, wherever among them it stands.
TEST_P(KernelTest, DecodesLongTextUpToTheSameGroup) {
  std::mt19937 random(13);
  for (std::size_t chars : {30000u, 30001u, 30002u, 30003u}) {
    const Bytes8 clean = BrokenText(random, chars, 76, "\r\n", 0);
    ExpectSameOutcome(DecodeTextWith(kernel(), clean), ModelDecodeText(clean), "chars " + std::to_string(chars));
    for (std::size_t at = 0; at < clean.size(); at += 1 + random() % 997) {
      if (IsBreakByte(clean[at])) continue;
      Bytes8 text = clean;
      text[at] = '*';
      ExpectSameOutcome(DecodeTextWith(kernel(), text), ModelDecodeText(text), "bad byte at " + std::to_string(at));
    }
  }
}

// Texts longer than a kernel's working slices (8192 bytes, or 4096), so
// groups and runs of line breaks are cut by their edges: lengths around
// multiples of 4096, long runs of breaks around a few characters, and a bad
// byte near each edge.
TEST_P(KernelTest, DecodesLongTextWithLineBreaksAsTheModel) {
  std::mt19937 random(13);
  struct Layout {
    std::size_t width;
    std::string_view ending;
    int scatter;
  };
  const Layout layouts[] = {{76, "\n", 0}, {75, "\r\n", 0}, {0, "", 1}, {0, "", 50}, {0, "", 0}};
  for (const Layout& layout : layouts) {
    for (const std::size_t chars : {4093, 4095, 4096, 4097, 4099, 8192, 12289}) {
      const Bytes8 text = BrokenText(random, chars, layout.width, layout.ending, layout.scatter);
      ExpectSameOutcome(DecodeTextWith(kernel(), text), ModelDecodeText(text),
                        "width " + std::to_string(layout.width) + " scatter " + std::to_string(layout.scatter) +
                            " chars " + std::to_string(chars));
      for (const std::size_t edge : {std::size_t{4096}, std::size_t{8192}}) {
        for (std::size_t at = edge - 5; at <= edge + 5 && at < text.size(); ++at) {
          if (IsBreakByte(text[at])) continue;
          Bytes8 bad = text;
          bad[at] = '*';
          ExpectSameOutcome(DecodeTextWith(kernel(), bad), ModelDecodeText(bad),
                            "width " + std::to_string(layout.width) + " bad byte at " + std::to_string(at));
        }
      }
      if (HasFailure()) return;
    }
  }
  // A few characters between runs of breaks longer than a slice.
  for (const std::size_t run : {4093, 4094, 4095, 4096, 5000}) {
    for (const std::size_t few : {1, 2, 3, 4, 5, 7}) {
      Bytes8 text(run, '\n');
      for (int part = 0; part < 3; ++part) {
        for (std::size_t i = 0; i < few; ++i) text.push_back(static_cast<std::uint8_t>(kAlphabetChars[i * 7 % 64]));
        text.insert(text.end(), run, part % 2 == 0 ? '\r' : '\n');
      }
      ExpectSameOutcome(DecodeTextWith(kernel(), text), ModelDecodeText(text),
                        "runs of " + std::to_string(run) + " breaks around " + std::to_string(few) + " characters");
    }
  }
}

// Text whose layout changes where a kernel's slices (4096 or 8192 bytes)
// may end: CR LF cut by a slice's edge at every phase, text with no break
// for longer than a slice before lines or after them, a lone break right at
// an edge. Each case is the text as it stands and with a bad byte or "="
// at every position near a multiple of 4096, near each change of layout and
// at the end, so failures land in the second and later slices too.
TEST_P(KernelTest, DecodesTextWhoseLayoutChangesAtSliceEdges) {
  struct Part {
    std::size_t chars;
    std::size_t width;  // 0: no line breaks
    std::string_view ending;
  };
  struct Case {
    std::string_view what;
    std::size_t leading_breaks;  // LF before the first part, shifting it against the edges
    std::vector<Part> parts;     // each followed by one LF, but the last
  };
  std::vector<Case> cases;
  // Lines of 75 and CR LF, 77 bytes, after LF at the start: 16 and 31 LF
  // put a CR at 4095 and 8191 and its LF past the edge; one fewer or more
  // puts the whole CR LF before or after it.
  for (const std::size_t lead : {15, 16, 17, 30, 31, 32}) {
    cases.push_back({"CR LF lines of 75", lead, {{17000, 75, "\r\n"}}});
  }
  for (const std::size_t unbroken : {4095, 8188, 8191, 8192, 8193, 16384}) {
    cases.push_back({"unbroken, then lines of 76", 0, {{unbroken, 0, ""}, {5000, 76, "\n"}}});
    cases.push_back({"lines of 75, then unbroken", 0, {{300, 75, "\n"}, {unbroken + 9000, 0, ""}}});
    cases.push_back({"unbroken, a lone LF, unbroken", 0, {{unbroken - 1, 0, ""}, {5000, 0, ""}}});
  }
  std::mt19937 random(15);
  for (const Case& c : cases) {
    Bytes8 clean(c.leading_breaks, '\n');
    std::vector<std::size_t> marks;  // where the layout changes
    for (const Part& part : c.parts) {
      if (!marks.empty()) clean.push_back('\n');
      marks.push_back(clean.size());
      const Bytes8 text = BrokenText(random, part.chars, part.width, part.ending, 0);
      clean.insert(clean.end(), text.begin(), text.end());
    }
    marks.push_back(clean.size());
    for (std::size_t edge = 4096; edge < clean.size(); edge += 4096) marks.push_back(edge);
    const std::string what = std::string(c.what) + ", " + std::to_string(c.leading_breaks) + " LF first, " +
                             std::to_string(clean.size()) + " bytes";
    ExpectSameOutcome(DecodeTextWith(kernel(), clean), ModelDecodeText(clean), what);
    for (const std::size_t mark : marks) {
      for (std::size_t at = mark < 5 ? 0 : mark - 5; at < mark + 5 && at < clean.size(); ++at) {
        const std::uint8_t was = clean[at];
        for (const std::uint8_t other : {'*', '='}) {
          clean[at] = other;
          ExpectSameOutcome(DecodeTextWith(kernel(), clean), ModelDecodeText(clean),
                            what + ", byte " + std::to_string(other) + " at " + std::to_string(at));
        }
        clean[at] = was;
      }
      if (HasFailure()) return;
    }
  }
}

// Text in lines of one layout, which a kernel may decode a line or two at a
// time: every byte in turn spoiled, or turned into a line break or an
// alphabet character, so lines lose their layout anywhere, their endings too.
TEST_P(KernelTest, DecodesLinesOfOneLayoutUpToTheSameGroup) {
  struct Layout {
    std::size_t width;
    std::string_view ending;
  };
  const Layout layouts[] = {{76, "\n"}, {76, "\r"},   {64, "\r\n"}, {60, "\n"},
                            {48, "\n"}, {36, "\n\n"}, {32, "\r\n"}, {16, "\n"}};
  std::mt19937 random(14);
  for (const Layout& layout : layouts) {
    const Bytes8 clean = BrokenText(random, layout.width * 6 + 8, layout.width, layout.ending, 0);
    ExpectSameOutcome(DecodeTextWith(kernel(), clean), ModelDecodeText(clean), "width " + std::to_string(layout.width));
    for (std::size_t at = 0; at < clean.size(); ++at) {
      for (const std::uint8_t other : {'*', '=', '\n', '\r', 'A'}) {
        Bytes8 text = clean;
        text[at] = other;
        ExpectSameOutcome(
            DecodeTextWith(kernel(), text), ModelDecodeText(text),
            "width " + std::to_string(layout.width) + ", byte " + std::to_string(other) + " at " + std::to_string(at));
      }
      if (HasFailure()) return;
    }
  }
}

// Text in lines of one layout ending at every length over a few lines, its
// last line whole or cut short: a kernel that decodes such lines where they
// stand must stop inside the text (the vector holds exactly the text, for
// the address sanitizer) and give the model's outcome.
TEST_P(KernelTest, DecodesLinesOfOneLayoutEndingAtEveryLength) {
  struct Layout {
    std::size_t width;
    std::string_view ending;
  };
  const Layout layouts[] = {{76, "\n"}, {64, "\r\n"}, {100, "\n"}, {128, "\r\n"}};
  std::mt19937 random(15);
  for (const Layout& layout : layouts) {
    const Bytes8 full = BrokenText(random, layout.width * 5, layout.width, layout.ending, 0);
    for (std::size_t length = layout.width * 2; length <= full.size(); ++length) {
      const Bytes8 text(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
      ExpectSameOutcome(DecodeTextWith(kernel(), text), ModelDecodeText(text),
                        "width " + std::to_string(layout.width) + ", " + std::to_string(length) + " bytes");
    }
    if (HasFailure()) return;
  }
}

// Lines of the layouts a kernel may decode a period of lines at a time
// (for 76 characters, 16 lines in 19 steps of 64, in which the lines end
// at every place of a step, and one step ends right at a line's end), and
// of one it takes a step at a time: a period and more after a first line,
// with every byte of the period and a line after it in turn spoiled,
// turned into a line break or an alphabet character, so that a step fails
// at each place, endings included, and a period fails after its steps
// stored their bytes.
TEST_P(KernelTest, DecodesLinesAPeriodAtATimeUpToTheSameGroup) {
  struct Layout {
    std::size_t width;
    std::string_view ending;
  };
  const Layout layouts[] = {{76, "\n"}, {76, "\r\n"}, {64, "\n"}, {64, "\r\n"}, {100, "\n"}};
  std::mt19937 random(16);
  for (const Layout& layout : layouts) {
    const std::size_t period_lines = layout.width / std::gcd(layout.width, std::size_t{64}) * 64 / layout.width;
    const std::size_t lines = std::max<std::size_t>(period_lines + 4, 8);
    const Bytes8 clean = BrokenText(random, layout.width * lines, layout.width, layout.ending, 0);
    const std::string what = "width " + std::to_string(layout.width) + (layout.ending.size() == 2 ? " CR LF" : " LF");
    ExpectSameOutcome(DecodeTextWith(kernel(), clean), ModelDecodeText(clean), what);
    const std::size_t line = layout.width + layout.ending.size();
    const std::size_t spoiled = std::min(clean.size(), line * (period_lines + 2));
    for (std::size_t at = line; at < spoiled; ++at) {
      for (const std::uint8_t other : {'*', '\n', '\r', 'A'}) {
        if (clean[at] == other) continue;
        Bytes8 text = clean;
        text[at] = other;
        ExpectSameOutcome(DecodeTextWith(kernel(), text), ModelDecodeText(text),
                          what + ", byte " + std::to_string(other) + " at " + std::to_string(at));
      }
      if (HasFailure()) return;
    }
  }
}

// The same layouts ending at every length around the end of the first and
// second period, the last line whole or cut short, in a vector of exactly
// that size: the period's loads and stores stay in the text and the room.
TEST_P(KernelTest, DecodesLinesEndingAroundAPeriod) {
  struct Layout {
    std::size_t width;
    std::string_view ending;
  };
  const Layout layouts[] = {{76, "\n"}, {76, "\r\n"}, {64, "\n"}, {64, "\r\n"}};
  std::mt19937 random(17);
  for (const Layout& layout : layouts) {
    const std::size_t line = layout.width + layout.ending.size();
    const std::size_t period = layout.width / std::gcd(layout.width, std::size_t{64}) * 64 / layout.width * line;
    const Bytes8 full = BrokenText(random, layout.width * (2 * period / line + 4), layout.width, layout.ending, 0);
    for (const std::size_t end : {line + period, line + 2 * period}) {
      for (std::size_t length = end - 70; length <= end + 70 && length <= full.size(); ++length) {
        const Bytes8 text(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        ExpectSameOutcome(DecodeTextWith(kernel(), text), ModelDecodeText(text),
                          "width " + std::to_string(layout.width) + ", " + std::to_string(length) + " bytes");
      }
    }
    if (HasFailure()) return;
  }
}

// A source that hands out its text in pieces of random size.
class ChoppySource final : public ByteSource {
 public:
  ChoppySource(const Bytes8& text, std::uint32_t seed) : text_(text), random_(seed) {}
  IoResult Read(Bytes p) override {
    if (at_ == text_.size()) return {0, Error::EndOfInput()};
    const std::size_t n = std::min({p.size(), text_.size() - at_, std::size_t{random_() % 5000}});
    std::copy_n(text_.begin() + static_cast<std::ptrdiff_t>(at_), n, p.begin());
    at_ += n;
    return {n, Error::None()};
  }

 private:
  const Bytes8& text_;
  std::size_t at_ = 0;
  std::mt19937 random_;
};

struct StreamOutcome {
  Bytes8 bytes;
  Error end;
};

StreamOutcome DecodeStream(const Kernel& kernel, const Bytes8& text, std::uint32_t seed) {
  ChoppySource source(text, seed);
  Decoder decoder = NewDecoder(source, kernel);
  std::mt19937 random(seed + 1);
  StreamOutcome outcome;
  for (;;) {
    Bytes8 buffer(1 + random() % 40000);
    const IoResult got = decoder.Read(buffer);
    outcome.bytes.insert(outcome.bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.n));
    if (!got.err.ok()) {
      outcome.end = got.err;
      return outcome;
    }
  }
}

class NullSink final : public ByteSink {
 public:
  IoResult Write(ConstBytes p) override {
    taken.insert(taken.end(), p.begin(), p.end());
    return {p.size(), Error::None()};
  }
  Bytes8 taken;
};

TEST_P(KernelTest, StreamsLargeInputsAsThePortableKernel) {
  std::mt19937 random(10);
  for (int round = 0; round < 6; ++round) {
    const Bytes8 bytes = RandomBytes(random, 100000 + random() % 300000);
    NullSink text;
    Encoder encoder = NewEncoder(text, kernel());
    std::size_t at = 0;
    while (at < bytes.size()) {
      const std::size_t n = std::min<std::size_t>(bytes.size() - at, random() % 70000);
      ASSERT_TRUE(encoder.Write(ConstBytes(bytes.data() + at, n)).err.ok());
      at += n;
    }
    ASSERT_TRUE(encoder.Close().ok());

    NullSink portable_text;
    Encoder portable = NewEncoder(portable_text, ScalarKernel());
    ASSERT_TRUE(portable.Write(bytes).err.ok());
    ASSERT_TRUE(portable.Close().ok());
    ASSERT_EQ(text.taken, portable_text.taken);

    // Spoil the text at a random place on odd rounds.
    Bytes8 spoiled = text.taken;
    if (round % 2 == 1) spoiled[random() % spoiled.size()] = '*';
    const auto seed = static_cast<std::uint32_t>(random());
    const StreamOutcome got = DecodeStream(kernel(), spoiled, seed);
    const StreamOutcome want = DecodeStream(ScalarKernel(), spoiled, seed + 2);
    ASSERT_EQ(got.bytes, want.bytes);
    ASSERT_EQ(got.end, want.end);
    if (round % 2 == 0) {
      ASSERT_EQ(got.bytes, bytes);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Available, KernelTest,
                         ::testing::ValuesIn(KernelsUnderTest().begin(), KernelsUnderTest().end()),
                         [](const auto& info) { return cases::CaseWords(info.param->name); });

}  // namespace
}  // namespace b64::base64
