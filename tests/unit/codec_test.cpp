// The base64 stream codec: whole-buffer kernels, padded groups, the
// streaming encoder and the streaming decoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base64/decoder.h"
#include "platform/base64/encoder.h"
#include "platform/base64/kernels/kernel.h"
#include "platform/base64/padded_group.h"
#include "platform/io/byte_buffer.h"
#include "tests/support/case_name.h"
#include "tests/support/kernels_under_test.h"
#include "tests/unit/test_streams.h"

namespace b64::base64 {
namespace {

using fakes::AsBytes;
using fakes::AsString;
using fakes::ChunkSource;
using fakes::RandomBytes;
using fakes::RandomChunks;
using fakes::RandomSize;
using fakes::RecordingSink;
using fakes::ReferenceEncode;
using fakes::SinkFailure;
using fakes::Step;

constexpr std::string_view kAlphabetChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const Error kInvalid = Error::Failure("invalid base64 input");
const Error kTruncated = Error::Failure("truncated base64 input");

bool InAlphabet(std::uint8_t b) { return kAlphabetChars.find(static_cast<char>(b)) != std::string_view::npos; }

// Every byte value that is neither a base64 character, "=", CR nor LF.
std::vector<std::uint8_t> BadBytes() {
  std::vector<std::uint8_t> bad;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    if (!InAlphabet(byte) && byte != '=' && byte != '\r' && byte != '\n') bad.push_back(byte);
  }
  return bad;
}

// `text` with CR, LF and CRLF put in at random places.
std::string WithLineBreaks(std::mt19937& rng, const std::string& text) {
  static const std::string kBreaks[] = {"\r", "\n", "\r\n", "\n\n", "\r\r\n"};
  std::string out;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (RandomSize(rng, 0, 2) == 0) out += kBreaks[RandomSize(rng, 0, 4)];
    if (i < text.size()) out += text[i];
  }
  return out;
}

// The buffer sizes a test hands the decoder: fixed, or drawn from a range.
struct ReadPattern {
  std::size_t lo;
  std::size_t hi;
};
const ReadPattern kReadPatterns[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {1, 2}, {1, 9}, {1, 300}, {32768, 32768}};

struct Decoded {
  std::string bytes;
  Error end;
};

// Reads `decoder` until it reports end of input or a failure, checking on
// the way that bytes never come with an error, that the report comes with
// a count of 0 and that it is repeated on later reads.
Decoded ReadAll(ByteSource& decoder, std::mt19937& rng, ReadPattern pattern) {
  Decoded out;
  std::vector<std::uint8_t> buf;
  for (std::size_t reads = 0;; ++reads) {
    if (reads > 10'000'000) {
      ADD_FAILURE() << "the decoder never reported an end";
      return out;
    }
    const std::size_t size = RandomSize(rng, pattern.lo, pattern.hi);
    buf.assign(size, 0xA5);
    const IoResult r = decoder.Read(buf);
    EXPECT_LE(r.n, size);
    if (!r.err.ok()) {
      EXPECT_EQ(r.n, 0u) << "an end or failure came with bytes";
      out.end = r.err;
      break;
    }
    out.bytes += AsString(ConstBytes(buf).first(std::min(r.n, size)));
  }
  for (const std::size_t size : {1, 3, 4096}) {
    buf.assign(size, 0);
    const IoResult again = decoder.Read(buf);
    EXPECT_EQ(again.n, 0u);
    EXPECT_EQ(again.err, out.end) << "the end is not repeated";
  }
  return out;
}

class CodecTest : public ::testing::TestWithParam<const Kernel*> {
 protected:
  const Kernel& kernel() const { return *GetParam(); }

  // Decodes `source` with every read pattern; `make_source` builds a fresh
  // source for each run.
  template <typename MakeSource>
  void ExpectDecodes(MakeSource make_source, const std::string& bytes, const Error& end, const std::string& label) {
    for (const ReadPattern& pattern : kReadPatterns) {
      ChunkSource source = make_source();
      Decoder decoder = NewDecoder(source, kernel());
      const Decoded got = ReadAll(decoder, rng_, pattern);
      EXPECT_EQ(got.bytes, bytes) << label << " (reads of " << pattern.lo << ".." << pattern.hi << ")";
      EXPECT_EQ(got.end, end) << label << ": got \"" << got.end.text() << "\" (reads of " << pattern.lo << ".."
                              << pattern.hi << ")";
    }
  }

  // Decodes `text` whole, a character at a time, in random chunks, and with
  // line breaks put in; all must give `bytes` and then `end`.
  void ExpectText(const std::string& text, const std::string& bytes, const Error& end) {
    const std::string label = "text \"" + Printable(text) + "\"";
    ExpectDecodes([&] { return ChunkSource::OfChunks({text}); }, bytes, end, label + " whole");
    std::vector<std::string> singles;
    for (const char ch : text) singles.emplace_back(1, ch);
    ExpectDecodes([&] { return ChunkSource::OfChunks(singles); }, bytes, end, label + " by characters");
    ExpectDecodes([&] { return ChunkSource::OfChunks(RandomChunks(rng_, text, 7)); }, bytes, end, label + " in chunks");
    const std::string broken = WithLineBreaks(rng_, text);
    ExpectDecodes([&] { return ChunkSource::OfChunks(RandomChunks(rng_, broken, 7)); }, bytes, end,
                  label + " with line breaks as \"" + Printable(broken) + "\"");
  }

  static std::string Printable(const std::string& s) {
    std::string out;
    for (const char ch : s) {
      const auto b = static_cast<unsigned char>(ch);
      if (b >= 0x20 && b < 0x7F && b != '\\') {
        out += ch;
      } else {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
    }
    return out;
  }

  std::mt19937 rng_{20240611};
};

INSTANTIATE_TEST_SUITE_P(AllKernels, CodecTest, ::testing::ValuesIn(KernelsUnderTest()),
                         [](const ::testing::TestParamInfo<const Kernel*>& info) {
                           return cases::CaseWords(info.param->name);
                         });

TEST(KernelList, PortableKernelFirstAndActiveOneAmongThem) {
  const auto kernels = AvailableKernels();
  ASSERT_FALSE(kernels.empty());
  EXPECT_EQ(kernels.front(), &ScalarKernel());
  EXPECT_NE(std::find(kernels.begin(), kernels.end(), &ActiveKernel()), kernels.end());
}

// ---------------------------------------------------------------------------
// Whole-buffer kernels

TEST_P(CodecTest, KernelEncodesWholeGroups) {
  for (const std::size_t groups : {0u, 1u, 2u, 5u, 16u, 17u, 33u, 1000u}) {
    const std::string data = RandomBytes(rng_, groups * 3);
    std::string out(groups * 4, '?');
    kernel().encode(AsBytes(data).data(), groups, reinterpret_cast<std::uint8_t*>(out.data()));
    EXPECT_EQ(out, ReferenceEncode(data)) << groups << " groups";
  }
}

// A kernel may pick its loads and stores by the alignment of its input and
// output, so every pairing of the two is checked, with the input ending
// where its buffer does and the bytes around the output left alone.
TEST_P(CodecTest, KernelEncodesWholeGroupsAtAnyAlignment) {
  for (const std::size_t groups : {1u, 2u, 3u, 4u, 5u, 8u, 9u, 19u, 34u}) {
    const std::string data = RandomBytes(rng_, groups * 3);
    for (std::size_t in_shift = 0; in_shift < 4; ++in_shift) {
      for (std::size_t out_shift = 0; out_shift < 4; ++out_shift) {
        std::vector<std::uint8_t> in(in_shift);
        in.insert(in.end(), data.begin(), data.end());
        std::string out(out_shift + groups * 4 + 4, '?');
        kernel().encode(in.data() + in_shift, groups, reinterpret_cast<std::uint8_t*>(out.data() + out_shift));
        EXPECT_EQ(out, std::string(out_shift, '?') + ReferenceEncode(data) + "????")
            << groups << " groups, input at +" << in_shift << ", output at +" << out_shift;
      }
    }
  }
}

// Runs back to back in the input and at a stride in the output, as the
// encoder's lines are: each run's characters start at either parity and
// every run but the last has bytes after it in the input, which a kernel
// may read. The bytes between the runs are left alone.
TEST_P(CodecTest, KernelEncodesRunsAtAnyStrideAsTheReference) {
  struct Case {
    std::size_t groups;
    std::size_t runs;
    std::size_t stride;
  };
  const Case cases[] = {{1, 3, 5},  {2, 4, 9},   {3, 2, 12},  {4, 3, 17},  {5, 5, 21},
                        {8, 3, 33}, {19, 6, 77}, {19, 3, 78}, {19, 4, 79}, {16, 5, 65}};
  for (const Case& c : cases) {
    const std::string data = RandomBytes(rng_, c.groups * c.runs * 3);
    for (std::size_t out_shift = 0; out_shift < 2; ++out_shift) {
      std::string out(out_shift + c.runs * c.stride, '?');
      kernel().encode_runs(AsBytes(data).data(), c.groups, c.runs, c.stride,
                           reinterpret_cast<std::uint8_t*>(out.data() + out_shift));
      std::string want(out_shift, '?');
      for (std::size_t k = 0; k < c.runs; ++k) {
        want += ReferenceEncode(data.substr(k * c.groups * 3, c.groups * 3));
        want += std::string(c.stride - c.groups * 4, '?');
      }
      EXPECT_EQ(out, want) << c.runs << " runs of " << c.groups << " groups at a stride of " << c.stride
                           << ", output at +" << out_shift;
    }
  }
}

TEST_P(CodecTest, KernelDecodesWholeGroupsAndStopsBeforeTheFirstBadOne) {
  const std::size_t groups = 40;
  const std::string data = RandomBytes(rng_, groups * 3);
  const std::string text = ReferenceEncode(data);
  std::string out(groups * 3, '?');
  auto* out_bytes = reinterpret_cast<std::uint8_t*>(out.data());
  ASSERT_EQ(kernel().decode(AsBytes(text).data(), groups, out_bytes), groups);
  EXPECT_EQ(out, data);

  const std::vector<std::uint8_t> bad = BadBytes();
  for (const std::size_t at : {0u, 1u, 7u, 16u, 39u}) {
    for (std::size_t pos = 0; pos < 4; ++pos) {
      for (const std::uint8_t b : {bad[0], bad[bad.size() / 2], bad.back(), std::uint8_t{'='}, std::uint8_t{'\n'}}) {
        std::string broken = text;
        broken[at * 4 + pos] = static_cast<char>(b);
        out.assign(groups * 3, '?');
        EXPECT_EQ(kernel().decode(AsBytes(broken).data(), groups, out_bytes), at)
            << "byte " << int{b} << " at " << pos << " of group " << at;
        EXPECT_EQ(out.substr(0, at * 3), data.substr(0, at * 3));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Padded groups

TEST(PaddedGroup, EncodesEveryOneAndTwoByteTail) {
  for (int a = 0; a < 256; ++a) {
    const std::string one(1, static_cast<char>(a));
    std::string out(4, '?');
    EncodePaddedGroup(AsBytes(one), reinterpret_cast<std::uint8_t*>(out.data()));
    ASSERT_EQ(out, ReferenceEncode(one)) << "byte " << a;
    for (int b = 0; b < 256; ++b) {
      const std::string two = {static_cast<char>(a), static_cast<char>(b)};
      EncodePaddedGroup(AsBytes(two), reinterpret_cast<std::uint8_t*>(out.data()));
      ASSERT_EQ(out, ReferenceEncode(two)) << "bytes " << a << ", " << b;
    }
  }
}

TEST(PaddedGroup, DecodesEveryTailWhateverTheUnusedLowBits) {
  std::string out(2, '?');
  auto* out_bytes = reinterpret_cast<std::uint8_t*>(out.data());
  for (int a = 0; a < 256; ++a) {
    const std::string one(1, static_cast<char>(a));
    const std::string text = ReferenceEncode(one);  // "xy==": y carries 4 unused low bits, all zero
    const std::size_t y = kAlphabetChars.find(text[1]);
    for (std::size_t low = 0; low < 16; ++low) {
      std::string variant = text;
      variant[1] = kAlphabetChars[y | low];
      ASSERT_EQ(DecodePaddedGroup(AsBytes(variant).data(), out_bytes), 1u) << variant;
      ASSERT_EQ(out[0], one[0]) << variant;
    }
    for (int b = 0; b < 256; ++b) {
      const std::string two = {static_cast<char>(a), static_cast<char>(b)};
      const std::string text2 = ReferenceEncode(two);  // "xyz=": z carries 2 unused low bits
      const std::size_t z = kAlphabetChars.find(text2[2]);
      for (std::size_t low = 0; low < 4; ++low) {
        std::string variant = text2;
        variant[2] = kAlphabetChars[z | low];
        ASSERT_EQ(DecodePaddedGroup(AsBytes(variant).data(), out_bytes), 2u) << variant;
        ASSERT_EQ(out, two) << variant;
      }
    }
  }
}

TEST(PaddedGroup, RefusesEverythingElse) {
  std::vector<std::string> refused = {"QUJD", "====", "=QQ=", "Q===", "=Q==", "QU=D", "QU=Q", "QUJ?", "QQ=Q"};
  for (const std::uint8_t b : BadBytes()) {
    const char c = static_cast<char>(b);
    refused.push_back(std::string{c, 'Q', '=', '='});
    refused.push_back(std::string{'Q', c, '=', '='});
    refused.push_back(std::string{'Q', 'U', c, '='});
    refused.push_back(std::string{'Q', 'U', '=', c});
  }
  std::string out(2, '?');
  for (const std::string& text : refused) {
    EXPECT_EQ(DecodePaddedGroup(AsBytes(text).data(), reinterpret_cast<std::uint8_t*>(out.data())), 0u) << text;
  }
}

// ---------------------------------------------------------------------------
// Encoder

TEST_P(CodecTest, EncoderMatchesTheReferenceForAnyWriteSizes) {
  const std::size_t sizes[] = {0, 1, 2, 3, 4, 5, 6, 7, 56, 57, 58, 1000, 49151, 49152, 49153, 150001};
  for (const std::size_t size : sizes) {
    for (const std::size_t max_write : {1u, 4u, 100u, 70000u}) {
      const std::string data = RandomBytes(rng_, size);
      const std::string text = ReferenceEncode(data);
      RecordingSink sink;
      Encoder encoder = NewEncoder(sink, kernel());
      std::size_t at = 0;
      while (at < data.size()) {
        if (RandomSize(rng_, 0, 4) == 0) {
          const IoResult empty = encoder.Write({});
          ASSERT_EQ(empty.n, 0u);
          ASSERT_TRUE(empty.err.ok());
        }
        const std::size_t n = std::min(RandomSize(rng_, 1, max_write), data.size() - at);
        const IoResult r = encoder.Write(AsBytes(data).subspan(at, n));
        ASSERT_EQ(r.n, n);
        ASSERT_TRUE(r.err.ok()) << r.err.text();
        at += n;
        // Every complete group so far, and nothing of an unfinished one (the
        // sink only grows, so its size here and its content at the end
        // show the content here too).
        ASSERT_EQ(sink.taken.size(), at / 3 * 4) << size << " bytes, " << at << " written";
      }
      ASSERT_TRUE(encoder.Close().ok());
      ASSERT_EQ(sink.taken, text) << size << " bytes in writes of up to " << max_write;
    }
  }
}

TEST_P(CodecTest, EncoderCloseWritesTheFinalPaddedGroupOnce) {
  struct Case {
    std::string data;
    std::string text;
  };
  const Case cases[] = {{"", ""},         {"h", "aA=="},         {"he", "aGU="},
                        {"hel", "aGVs"},  {"hello", "aGVsbG8="}, {"hello\n", "aGVsbG8K"},
                        {"\xff", "/w=="}, {"\xfb\xff", "+/8="}};
  for (const Case& c : cases) {
    RecordingSink sink;
    Encoder encoder = NewEncoder(sink, kernel());
    ASSERT_TRUE(encoder.Write(AsBytes(c.data)).err.ok());
    ASSERT_TRUE(encoder.Close().ok());
    EXPECT_EQ(sink.taken, c.text) << c.data;
    // Nothing is held any more, so a second close adds nothing.
    ASSERT_TRUE(encoder.Close().ok());
    EXPECT_EQ(sink.taken, c.text) << c.data;
  }
}

// Once the sink has failed, every later Write and Close reports that
// failure and nothing more reaches the sink, even one that would take it.
TEST_P(CodecTest, EncoderFailureIsSticky) {
  const std::string data = RandomBytes(rng_, 100);
  const std::string text = ReferenceEncode(data);  // 136 characters; the last group comes from Close
  const std::size_t writes[] = {10, 1, 1, 20, 0, 30, 38};
  for (std::size_t fail_at = 1; fail_at <= text.size(); ++fail_at) {
    for (const bool takes : {false, true}) {
      RecordingSink sink(fail_at, takes, /*recovers=*/true);
      Encoder encoder = NewEncoder(sink, kernel());
      bool failed = false;
      std::size_t at = 0;
      for (const std::size_t n : writes) {
        const IoResult r = encoder.Write(AsBytes(data).subspan(at, n));
        at += n;
        if (!r.err.ok()) {
          EXPECT_EQ(r.err, SinkFailure());
          EXPECT_LE(r.n, n);
          failed = true;
          break;
        }
        EXPECT_EQ(r.n, n);
      }
      if (!failed) {
        const Error err = encoder.Close();
        EXPECT_EQ(err, SinkFailure()) << "failure at byte " << fail_at;
        failed = !err.ok();
      }
      ASSERT_TRUE(failed) << "failure at byte " << fail_at << " never reported";
      EXPECT_EQ(sink.taken, text.substr(0, fail_at - 1 + (takes ? 1 : 0)));

      const std::size_t writes_seen = sink.writes.size();
      for (int i = 0; i < 2; ++i) {
        const IoResult later = encoder.Write(AsBytes(data).first(7));
        EXPECT_EQ(later.n, 0u);
        EXPECT_EQ(later.err, SinkFailure());
        EXPECT_EQ(encoder.Close(), SinkFailure());
      }
      EXPECT_EQ(sink.writes.size(), writes_seen) << "failure at byte " << fail_at << ": wrote after the failure";
    }
  }
}

TEST_P(CodecTest, EncoderWritesNoLineBreaksOfItsOwn) {
  // 3000 bytes that encode to many "lines" worth of text: none is broken.
  const std::string data = RandomBytes(rng_, 3000);
  RecordingSink sink;
  Encoder encoder = NewEncoder(sink, kernel());
  ASSERT_TRUE(encoder.Write(AsBytes(data)).err.ok());
  ASSERT_TRUE(encoder.Close().ok());
  EXPECT_EQ(sink.taken.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(sink.taken.size(), 4000u);
}

// ---------------------------------------------------------------------------
// Decoder: well-formed text

TEST_P(CodecTest, DecoderRoundTripsRandomDataInRandomChunks) {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 20; ++n) sizes.push_back(n);
  for (int i = 0; i < 10; ++i) sizes.push_back(RandomSize(rng_, 21, 5000));
  for (const std::size_t size : sizes) {
    const std::string data = RandomBytes(rng_, size);
    const std::string text = ReferenceEncode(data);
    for (const bool breaks : {false, true}) {
      const std::string input = breaks ? WithLineBreaks(rng_, text) : text;
      ExpectDecodes([&] { return ChunkSource::OfChunks(RandomChunks(rng_, input, 50)); }, data, Error::EndOfInput(),
                    std::to_string(size) + " bytes" + (breaks ? " with line breaks" : ""));
    }
  }
}

TEST_P(CodecTest, DecoderHandlesTextLargerThanItsBuffers) {
  const std::string data = RandomBytes(rng_, 200'003);
  const std::string text = ReferenceEncode(data);
  for (const std::size_t max_chunk : {100'000u, 300'000u}) {
    ChunkSource source = ChunkSource::OfChunks(RandomChunks(rng_, text, max_chunk));
    Decoder decoder = NewDecoder(source, kernel());
    const Decoded got = ReadAll(decoder, rng_, {1, 100'000});
    EXPECT_TRUE(got.bytes == data) << "decoded " << got.bytes.size() << " of " << data.size() << " bytes";
    EXPECT_EQ(got.end, Error::EndOfInput());
  }
}

TEST_P(CodecTest, DecoderDropsLineBreaksWherever) {
  // Between any two characters, before the first and after the last.
  const std::string text = "aGVsbG8=";
  for (std::size_t at = 0; at <= text.size(); ++at) {
    for (const std::string brk : {"\r", "\n", "\r\n", "\n\r\n\r"}) {
      ExpectText(text.substr(0, at) + brk + text.substr(at), "hello", Error::EndOfInput());
    }
  }
  ExpectText("\r\n\r\n", "", Error::EndOfInput());
  ExpectText("", "", Error::EndOfInput());
}

TEST_P(CodecTest, DecoderRepeatsReadsThatDeliverNothing) {
  std::vector<Step> steps;
  for (const std::string piece : {"", "", "QU", "", "\r\n", "", "JD", "", "", "QQ", "\n", "==", "", "\n"}) {
    steps.push_back({piece, Error::None()});
  }
  ExpectDecodes([&] { return ChunkSource(steps); }, "ABCA", Error::EndOfInput(), "pieces with empty reads");
}

// Whatever the unfinished group carried from the read before, each read
// lands at a page boundary, where a copy from the page cache runs at full
// speed.
TEST_P(CodecTest, DecoderReadsAtPageBoundaries) {
  const std::string data = RandomBytes(rng_, 3000);
  const std::string text = WithLineBreaks(rng_, ReferenceEncode(data));
  ChunkSource source = ChunkSource::OfChunks(RandomChunks(rng_, text, 7));
  Decoder decoder = NewDecoder(source, kernel());
  const Decoded got = ReadAll(decoder, rng_, {1, 5000});
  EXPECT_TRUE(got.bytes == data);
  ASSERT_GT(source.places.size(), 100u);
  for (const std::uintptr_t place : source.places) ASSERT_EQ(place % ByteBuffer::kPage, 0u) << place;
}

TEST_P(CodecTest, DecoderIgnoresUnusedLowBitsOfAPaddedGroup) {
  // "Q" carries 010000; the next character's low 4 (or, before one "=", 2)
  // bits fall outside the decoded bytes.
  for (std::size_t v = 0; v < 64; ++v) {
    const char c = kAlphabetChars[v];
    ExpectText(std::string("Q") + c + "==", std::string(1, static_cast<char>(0x40 | (v >> 4))), Error::EndOfInput());
    ExpectText(std::string("QU") + c + "=", std::string{'A', static_cast<char>(0x40 | (v >> 2))}, Error::EndOfInput());
  }
}

// ---------------------------------------------------------------------------
// Decoder: malformed and unfinished text

struct Shape {
  std::string tail;   // follows well-formed text
  std::string bytes;  // what the tail itself delivers before the end
  Error end;
};

std::vector<Shape> MalformedShapes() {
  std::vector<Shape> shapes = {
      // "=" at each place of a group.
      {"=UJD", "", kInvalid},
      {"Q=JD", "", kInvalid},
      {"QU=D", "", kInvalid},
      {"QUJ=", "AB", Error::EndOfInput()},
      {"QU==", "A", Error::EndOfInput()},
      {"====", "", kInvalid},
      {"Q===", "", kInvalid},
      {"=QUJ", "", kInvalid},
      {"=", "", kInvalid},
      {"Q=", "", kInvalid},
      {"==", "", kInvalid},
      // Two characters and one "=" followed by anything but "=".
      {"QU=Q", "", kInvalid},
      {"QU=+QUJD", "", kInvalid},
      {"QU=/", "", kInvalid},
      // Two characters and one "=" with nothing after them: cut short.
      {"QU=", "", kTruncated},
      // Anything after a padded group.
      {"QUI=QUJD", "AB", kInvalid},
      {"QUI=Q", "AB", kInvalid},
      {"QUI==", "AB", kInvalid},
      {"QUI=QQ==", "AB", kInvalid},
      {"QUI= ", "AB", kInvalid},
      {"QUI=!", "AB", kInvalid},
      {"QQ==QUJD", "A", kInvalid},
      {"QQ===", "A", kInvalid},
      {"QQ==\x80", "A", kInvalid},
      // Unfinished groups at the end.
      {"Q", "", kTruncated},
      {"QU", "", kTruncated},
      {"QUJ", "", kTruncated},
      {"QUJDQ", "ABC", kTruncated},
  };
  // A byte outside the alphabet at each place of a group, complete or not,
  // with or without text after it.
  for (const std::uint8_t b : BadBytes()) {
    const char c = static_cast<char>(b);
    for (std::size_t pos = 0; pos < 4; ++pos) {
      std::string group = "QUJD";
      group[pos] = c;
      shapes.push_back({group, "", kInvalid});
      shapes.push_back({group + "QUJD", "", kInvalid});
      if (pos < 3) shapes.push_back({group.substr(0, pos + 1), "", kInvalid});
    }
    shapes.push_back({std::string("QU=") + c, "", kInvalid});
  }
  return shapes;
}

TEST_P(CodecTest, DecoderStopsAtEveryMalformedShape) {
  std::mt19937 data_rng(99);
  for (const std::size_t prefix_size : {0u, 3u, 48u}) {
    const std::string prefix = RandomBytes(data_rng, prefix_size);
    const std::string prefix_text = ReferenceEncode(prefix);
    for (const Shape& shape : MalformedShapes()) {
      ExpectText(prefix_text + shape.tail, prefix + shape.bytes, shape.end);
      if (HasFailure()) return;  // one broken shape is enough to read
    }
  }
}

// ---------------------------------------------------------------------------
// Decoder: failures of its source

TEST_P(CodecTest, DecoderPassesSourceFailuresUpAfterTheBytesBeforeThem) {
  const Error broken = Error::Failure("read input: input/output error");
  struct Case {
    std::vector<Step> steps;
    std::string bytes;
  };
  const Case cases[] = {
      {{}, ""},
      {{{"QUJD", Error::None()}}, "ABC"},
      {{{"QUJDQU", Error::None()}}, "ABC"},  // an unfinished group is not cut short: the read failed
      {{{"QUJDQUJ", Error::None()}}, "ABC"},
      {{{"QUI=", Error::None()}}, "AB"},
      {{{"QUI=\r\n", Error::None()}}, "AB"},
      {{{"QUJD", broken}}, "ABC"},  // bytes that come with the failure are decoded first
      {{{"QU", Error::None()}, {"JDQQ==", broken}}, "ABCA"},
      {{{"", Error::None()}, {"", Error::None()}}, ""},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const Step& s : c.steps) label += "[" + s.bytes + "]";
    ExpectDecodes([&] { return ChunkSource(c.steps, broken); }, c.bytes, broken, label);
  }
}

// A byte outside the alphabet ends decoding where it stands, whatever the
// source does afterwards.
TEST_P(CodecTest, DecoderReportsAMalformedUnfinishedGroupBeforeALaterSourceFailure) {
  const Error broken = Error::Failure("read input: input/output error");
  for (const std::string text : {"QUJDQU!", "QUJD!", "QUJDQ=", "QUJD="}) {
    ExpectDecodes([&] { return ChunkSource::OfChunks({text}, broken); }, "ABC", kInvalid, text);
  }
}

}  // namespace
}  // namespace b64::base64
