// WrapWriter: line feeds after every wn-th byte of the whole stream, each
// stretch up to a break handed on as one write, and counts on a failure
// exactly those of passing one byte at a time.

#include "filters/wrap_writer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/base64/encoder.h"
#include "tests/support/kernels_under_test.h"
#include "tests/unit/test_streams.h"

namespace b64 {
namespace {

using fakes::AsBytes;
using fakes::RandomSize;
using fakes::RecordingSink;
using fakes::SinkFailure;

// The byte-at-a-time rule, kept here as the model the stage must match:
// every byte is a write of its own; after a byte that makes the count a
// multiple of the width, a line feed is a write of its own. A failed write
// ends the call with the bytes that went through, the failed write's own
// count included, and that count is not added to c.
class ByteAtATimeWrap final : public ByteSink {
 public:
  ByteAtATimeWrap(ByteSink& w, std::int64_t wn) : w_(w), wn_(wn) {}

  IoResult Write(ConstBytes p) override {
    static constexpr std::uint8_t kLf[] = {'\n'};
    std::size_t r = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
      const IoResult one = w_.Write(p.subspan(i, 1));
      // A byte that a failing write took has been passed on, so it counts
      // toward the next line break.
      c_ += static_cast<std::int64_t>(one.n);
      if (!one.err.ok()) return {r + one.n, one.err};
      r += one.n;
      if (c_ % wn_ == 0) {
        if (Error err = w_.Write(kLf).err; !err.ok()) return {r, err};
      }
    }
    return {r, Error::None()};
  }

 private:
  ByteSink& w_;
  std::int64_t wn_;
  std::int64_t c_ = 0;
};

// `text` with a line feed after every `wn`-th character.
std::string Wrapped(const std::string& text, std::size_t wn) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if ((i + 1) % wn == 0) out += '\n';
  }
  return out;
}

// Letters only, so a line feed in the output is always one the stage added.
std::string Letters(std::size_t n, std::size_t from = 0) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + (from + i) % 26);
  return s;
}

// Ways of cutting a run of `total` bytes into writes.
std::vector<std::vector<std::size_t>> Splits(std::mt19937& rng, std::size_t total, std::size_t wn) {
  std::vector<std::vector<std::size_t>> splits;
  splits.push_back({total});
  splits.push_back(std::vector<std::size_t>(total, 1));
  const std::size_t first = std::min(total, wn > 1 ? wn - 1 : 1);
  splits.push_back({first, total - first});
  for (int i = 0; i < 3; ++i) {
    std::vector<std::size_t> split;
    std::size_t left = total;
    while (left > 0) {
      const std::size_t n = std::min(left, RandomSize(rng, 0, 2 * wn + 3));
      split.push_back(n);
      left -= n;
    }
    splits.push_back(split);
  }
  return splits;
}

TEST(WrapWriter, BreaksEncodedOutputIntoLines) {
  struct Case {
    std::int32_t width;
    std::string data;
    std::string out;
  };
  const Case cases[] = {
      {1, "hi", "a\nG\nk\n=\n"},
      {4, "hello\n", "aGVs\nbG8K\n"},
      {76, std::string(57, '\0'), std::string(76, 'A') + "\n"},
      {76, std::string(58, '\0'), std::string(76, 'A') + "\nAA=="},
      {76, "hello", "aGVsbG8="},
      {76, "", ""},
      {8, "hello\n", "aGVsbG8K\n"},
  };
  for (const Case& c : cases) {
    RecordingSink out;
    WrapWriter wrap = NewWrapWriter(out, c.width);
    base64::Encoder encoder = base64::NewEncoder(wrap);
    ASSERT_TRUE(encoder.Write(AsBytes(c.data)).err.ok());
    ASSERT_TRUE(encoder.Close().ok());
    EXPECT_EQ(out.taken, c.out) << "width " << c.width << ", " << c.data.size() << " bytes";
  }
}

TEST(WrapWriter, CountsAcrossWrites) {
  // 50 and 30 bytes at width 76: the break falls after the 26th byte of the
  // second write, and 4 bytes follow it. Each write reaches the sink as one
  // run with its line feed in place.
  RecordingSink out;
  WrapWriter wrap = NewWrapWriter(out, 76);
  const std::string first = Letters(50);
  const std::string second = std::string(30, 'Z');
  const IoResult r1 = wrap.Write(AsBytes(first));
  const IoResult r2 = wrap.Write(AsBytes(second));
  EXPECT_EQ(r1.n, 50u);
  EXPECT_TRUE(r1.err.ok());
  EXPECT_EQ(r2.n, 30u);
  EXPECT_TRUE(r2.err.ok());
  const std::vector<std::string> writes = {first, std::string(26, 'Z') + "\n" + std::string(4, 'Z')};
  EXPECT_EQ(out.writes, writes);
}

TEST(WrapWriter, ReportsTheBytesThroughBeforeASinkFailure) {
  struct Case {
    std::int32_t width;
    std::size_t fail_at;  // the sink's byte that fails, line feeds counted
    bool takes;           // whether the failing write takes that byte
    std::size_t n;        // what the stage reports
    std::string taken;    // what reached the sink
  };
  const std::string run = Letters(20);
  const Case cases[] = {
      {76, 10, false, 9, run.substr(0, 9)},
      {76, 10, true, 10, run.substr(0, 10)},
      // The line feed after the 4th byte fails: the 4 bytes are counted.
      {4, 5, false, 4, "abcd"},
      {4, 5, true, 4, "abcd\n"},
      // The byte after that line feed fails.
      {4, 6, false, 4, "abcd\n"},
      {4, 6, true, 5, "abcd\ne"},
      {1, 1, false, 0, ""},
      {1, 1, true, 1, "a"},
      {1, 2, false, 1, "a"},
  };
  for (const Case& c : cases) {
    RecordingSink out(c.fail_at, c.takes);
    WrapWriter wrap = NewWrapWriter(out, c.width);
    const IoResult r = wrap.Write(AsBytes(run));
    EXPECT_EQ(r.n, c.n) << "width " << c.width << ", failing byte " << c.fail_at << (c.takes ? " taken" : "");
    EXPECT_EQ(r.err, SinkFailure());
    EXPECT_EQ(out.taken, c.taken) << "width " << c.width << ", failing byte " << c.fail_at;
  }
}

// Lines up to 1024 characters are assembled with their line feeds: each
// write reaches the sink as one run, or as few runs as its buffer needs.
TEST(WrapWriter, HandsOnShortLinesAssembledWithTheirLineFeeds) {
  std::mt19937 rng(5);
  for (const std::int32_t wn : {1, 2, 3, 5, 8, 76, 1024}) {
    for (const auto& split : Splits(rng, 300, static_cast<std::size_t>(wn))) {
      RecordingSink out;
      WrapWriter wrap = NewWrapWriter(out, wn);
      std::string all;
      std::size_t nonempty = 0;
      for (const std::size_t n : split) {
        all += Letters(n, all.size());
        const IoResult r = wrap.Write(AsBytes(all).subspan(all.size() - n));
        ASSERT_EQ(r.n, n);
        ASSERT_TRUE(r.err.ok());
        nonempty += n > 0 ? 1 : 0;
      }
      ASSERT_EQ(out.taken, Wrapped(all, static_cast<std::size_t>(wn))) << "width " << wn;
      ASSERT_EQ(out.writes.size(), nonempty) << "width " << wn;
    }
  }
  // A run larger than the buffer goes out in buffer-sized pieces.
  RecordingSink out;
  WrapWriter wrap = NewWrapWriter(out, 76);
  const std::string big = Letters(300000);
  ASSERT_EQ(wrap.Write(AsBytes(big)).n, big.size());
  EXPECT_EQ(out.taken, Wrapped(big, 76));
  EXPECT_GE(out.writes.size(), 4u);
  EXPECT_LE(out.writes.size(), 6u);
}

// Runs of whole lines about as large as the stage's buffer, each with a
// few characters more: the unfinished last line comes out right however
// many whole lines came before it, in one write or a few.
TEST(WrapWriter, EndsRunsOfABufferOfLinesWithTheirUnfinishedLine) {
  const std::string text = Letters(70000);
  for (const std::size_t wn : {3, 76, 1024}) {
    const std::string all = Wrapped(text, wn);
    for (std::size_t lines = 62000 / wn; lines * wn < 66000; ++lines) {
      for (const std::size_t more : {std::size_t{1}, wn / 2, wn - 1}) {
        const std::size_t n = lines * wn + more;
        RecordingSink out;
        WrapWriter wrap = NewWrapWriter(out, static_cast<std::int32_t>(wn));
        ASSERT_EQ(wrap.Write(AsBytes(text).first(n)).n, n);
        ASSERT_EQ(out.taken, all.substr(0, n + n / wn)) << "width " << wn << ", " << n << " bytes";
      }
    }
  }
}

// Longer lines go on as they stand: each stretch up to the next line break
// is one write and each line feed one of its own, so nothing is copied.
TEST(WrapWriter, HandsOnEachStretchOfALongLineAsOneWrite) {
  std::mt19937 rng(6);
  for (const std::int32_t wn : {1025, 4000}) {
    for (const auto& split : Splits(rng, 10000, static_cast<std::size_t>(wn))) {
      RecordingSink out;
      WrapWriter wrap = NewWrapWriter(out, wn);
      std::vector<std::string> expected;
      std::string all;
      std::int64_t c = 0;
      for (const std::size_t n : split) {
        const std::string p = Letters(n, all.size());
        all += p;
        const IoResult r = wrap.Write(AsBytes(p));
        ASSERT_EQ(r.n, n);
        ASSERT_TRUE(r.err.ok());
        // Cut p where the count of the whole stream reaches a multiple of wn.
        std::size_t at = 0;
        while (at < n) {
          const std::size_t to_break = static_cast<std::size_t>(wn - c % wn);
          const std::size_t k = std::min(to_break, n - at);
          expected.push_back(p.substr(at, k));
          at += k;
          c += static_cast<std::int64_t>(k);
          if (c % wn == 0) expected.emplace_back("\n");
        }
      }
      ASSERT_EQ(out.writes, expected) << "width " << wn;
      ASSERT_EQ(out.taken, Wrapped(all, static_cast<std::size_t>(wn))) << "width " << wn;
    }
  }
}

// For each width, way of splitting and failing byte (the sink takes the
// failing byte or not): the result of every write, and what reached the
// sink, are those of the byte-at-a-time model.
TEST(WrapWriter, FailsExactlyAsIfPassingOneByteAtATime) {
  std::mt19937 rng(11);
  for (const std::int32_t wn : {1, 2, 3, 4, 7, 76}) {
    const std::size_t total = std::min<std::size_t>(3 * static_cast<std::size_t>(wn) + 5, 240);
    const std::string data = Letters(total);
    const std::size_t out_size = total + total / static_cast<std::size_t>(wn);
    for (const auto& split : Splits(rng, total, static_cast<std::size_t>(wn))) {
      for (std::size_t fail_at = 1; fail_at <= out_size; ++fail_at) {
        for (const bool takes : {false, true}) {
          RecordingSink model_out(fail_at, takes);
          RecordingSink stage_out(fail_at, takes);
          ByteAtATimeWrap model(model_out, wn);
          WrapWriter stage = NewWrapWriter(stage_out, wn);
          std::size_t at = 0;
          bool failed = false;
          for (const std::size_t n : split) {
            const ConstBytes p = AsBytes(data).subspan(at, n);
            at += n;
            const IoResult want = model.Write(p);
            const IoResult got = stage.Write(p);
            ASSERT_EQ(got.n, want.n) << "width " << wn << ", failing byte " << fail_at << (takes ? " taken" : "");
            ASSERT_EQ(got.err, want.err) << "width " << wn << ", failing byte " << fail_at;
            if (!want.err.ok()) {
              failed = true;
              break;
            }
          }
          ASSERT_TRUE(failed) << "the sink never failed at byte " << fail_at;
          ASSERT_EQ(stage_out.taken, model_out.taken) << "width " << wn << ", failing byte " << fail_at;
        }
      }
    }
  }
}

// The same on runs longer than the stage's buffer and on lines long enough
// to go on unassembled, failing around every line break and buffer edge.
TEST(WrapWriter, FailsExactlyAsIfPassingOneByteAtATimeOnLongRuns) {
  for (const std::int32_t wn : {76, 1024, 1025, 3000}) {
    const std::size_t total = 70000;
    const std::string data = Letters(total);
    const auto width = static_cast<std::size_t>(wn);
    const std::size_t out_size = total + total / width;
    std::vector<std::size_t> fail_ats = {1, out_size};
    for (std::size_t edge : {std::size_t{65535}, std::size_t{65536}, width, 2 * width + 1, 20 * (width + 1)}) {
      for (std::size_t at = edge - 1; at <= edge + 2 && at <= out_size; ++at) fail_ats.push_back(at);
    }
    for (const std::size_t fail_at : fail_ats) {
      for (const bool takes : {false, true}) {
        for (const std::size_t piece : {total, std::size_t{40000}}) {
          RecordingSink model_out(fail_at, takes);
          RecordingSink stage_out(fail_at, takes);
          ByteAtATimeWrap model(model_out, wn);
          WrapWriter stage = NewWrapWriter(stage_out, wn);
          for (std::size_t at = 0; at < total; at += piece) {
            const ConstBytes p = AsBytes(data).subspan(at, std::min(piece, total - at));
            const IoResult want = model.Write(p);
            const IoResult got = stage.Write(p);
            ASSERT_EQ(got.n, want.n) << "width " << wn << ", failing byte " << fail_at << (takes ? " taken" : "");
            ASSERT_EQ(got.err, want.err) << "width " << wn << ", failing byte " << fail_at;
            if (!want.err.ok()) break;
          }
          ASSERT_EQ(stage_out.taken, model_out.taken) << "width " << wn << ", failing byte " << fail_at;
        }
      }
    }
  }
}

// The stage keeps no error state: after a failure its count runs on from
// the bytes that went through, as the byte-at-a-time model's does, so a
// caller that writes the rest to a sink that works again gets the same
// line breaks.
TEST(WrapWriter, KeepsCountingAfterAFailureAsTheByteAtATimeRuleDoes) {
  for (const std::int32_t wn : {1, 2, 3, 4, 7}) {
    const std::size_t total = 3 * static_cast<std::size_t>(wn) + 5;
    const std::string data = Letters(total);
    for (std::size_t fail_at = 1; fail_at <= total + total / static_cast<std::size_t>(wn); ++fail_at) {
      for (const bool takes : {false, true}) {
        RecordingSink model_out(fail_at, takes, /*recovers=*/true);
        RecordingSink stage_out(fail_at, takes, /*recovers=*/true);
        ByteAtATimeWrap model(model_out, wn);
        WrapWriter stage = NewWrapWriter(stage_out, wn);
        // Write everything, each time resending what did not go through.
        std::size_t model_at = 0;
        std::size_t stage_at = 0;
        for (int tries = 0; tries < 3; ++tries) {
          if (model_at < total) model_at += model.Write(AsBytes(data).subspan(model_at)).n;
          if (stage_at < total) stage_at += stage.Write(AsBytes(data).subspan(stage_at)).n;
        }
        ASSERT_EQ(stage_at, model_at);
        EXPECT_EQ(stage_out.taken, model_out.taken)
            << "width " << wn << ", failing byte " << fail_at << (takes ? " taken" : " not taken");
      }
    }
  }
}

// Hands every run to the sink inside as one Write, so the encoder in front
// of it encodes into a buffer of its own and the stage copies from there:
// the two-pass chain the made path must match write for write.
class PlainWrites final : public ByteSink {
 public:
  explicit PlainWrites(ByteSink& w) : w_(w) {}
  IoResult Write(ConstBytes p) override { return w_.Write(p); }

 private:
  ByteSink& w_;
};

// Write sizes for the encoder: single bytes and pairs that leave bytes held
// across writes, and sizes around a line.
std::vector<std::vector<std::size_t>> EncoderSplits(std::mt19937& rng, std::size_t total, std::size_t wn) {
  std::vector<std::vector<std::size_t>> splits = Splits(rng, total, wn);
  splits.push_back({1, 1, 1, total - 3});
  splits.push_back({2, 2, 4, total - 8});
  return splits;
}

// Every result of the encoder over the stage, and what reached the sink,
// are those of the encoder over the byte-at-a-time model, for every failing
// byte, so the characters made straight into the stage's lines change
// nothing but the number of passes.
TEST(WrapWriter, EncoderMakingLinesInPlaceFailsAsTheByteAtATimeModel) {
  std::mt19937 rng(17);
  for (const std::int32_t wn : {1, 2, 3, 4, 5, 7, 8, 76}) {
    const std::size_t total = std::min<std::size_t>(3 * static_cast<std::size_t>(wn) + 7, 120);
    const std::string data = fakes::RandomBytes(rng, total);
    const std::size_t chars = (total + 2) / 3 * 4;
    const std::size_t out_size = chars + chars / static_cast<std::size_t>(wn);
    for (const auto& split : EncoderSplits(rng, total, static_cast<std::size_t>(wn))) {
      for (std::size_t fail_at = 1; fail_at <= out_size + 1; ++fail_at) {
        for (const bool takes : {false, true}) {
          RecordingSink model_out(fail_at, takes);
          RecordingSink stage_out(fail_at, takes);
          ByteAtATimeWrap model(model_out, wn);
          WrapWriter stage = NewWrapWriter(stage_out, wn);
          ASSERT_TRUE(stage.TakesMadeBytes());
          base64::Encoder model_encoder = base64::NewEncoder(model);
          base64::Encoder stage_encoder = base64::NewEncoder(stage);
          std::size_t at = 0;
          for (const std::size_t n : split) {
            const ConstBytes p = AsBytes(data).subspan(at, n);
            at += n;
            const IoResult want = model_encoder.Write(p);
            const IoResult got = stage_encoder.Write(p);
            ASSERT_EQ(got.n, want.n) << "width " << wn << ", failing byte " << fail_at << (takes ? " taken" : "");
            ASSERT_EQ(got.err, want.err) << "width " << wn << ", failing byte " << fail_at;
          }
          ASSERT_EQ(stage_encoder.Close(), model_encoder.Close()) << "width " << wn << ", failing byte " << fail_at;
          ASSERT_EQ(stage_out.taken, model_out.taken) << "width " << wn << ", failing byte " << fail_at;
        }
      }
    }
  }
}

// The same on blocks larger than one write of the encoder (65536
// characters), failing around each line break and write edge; and, with no
// failure, the stage hands its sink the very writes of the two-pass chain.
TEST(WrapWriter, EncoderMakingLinesInPlaceMatchesTheTwoPassChainOnLargeBlocks) {
  std::mt19937 rng(19);
  const std::string data = fakes::RandomBytes(rng, 120001);
  for (const std::int32_t wn : {76, 64, 75, 1024, 1025}) {
    const auto width = static_cast<std::size_t>(wn);
    const std::size_t chars = (data.size() + 2) / 3 * 4;
    const std::size_t out_size = chars + chars / width;
    std::vector<std::size_t> fail_ats = {1, out_size, RecordingSink::kNever};
    for (const std::size_t edge : {width, width + 1, 65536 + 65536 / width, 87382 + 87382 / width}) {
      for (std::size_t at = edge - 2; at <= edge + 2; ++at) fail_ats.push_back(at);
    }
    for (const std::size_t fail_at : fail_ats) {
      for (const bool takes : {false, true}) {
        for (const std::size_t piece : {std::size_t{32768}, std::size_t{65537}, data.size()}) {
          RecordingSink model_out(fail_at, takes);
          RecordingSink stage_out(fail_at, takes);
          WrapWriter model_wrap = NewWrapWriter(model_out, wn);
          PlainWrites model(model_wrap);
          WrapWriter stage = NewWrapWriter(stage_out, wn);
          base64::Encoder model_encoder = base64::NewEncoder(model);
          base64::Encoder stage_encoder = base64::NewEncoder(stage);
          for (std::size_t at = 0; at < data.size(); at += piece) {
            const ConstBytes p = AsBytes(data).subspan(at, std::min(piece, data.size() - at));
            const IoResult want = model_encoder.Write(p);
            const IoResult got = stage_encoder.Write(p);
            ASSERT_EQ(got.n, want.n) << "width " << wn << ", failing byte " << fail_at << (takes ? " taken" : "");
            ASSERT_EQ(got.err, want.err) << "width " << wn << ", failing byte " << fail_at;
          }
          ASSERT_EQ(stage_encoder.Close(), model_encoder.Close()) << "width " << wn << ", failing byte " << fail_at;
          ASSERT_EQ(stage_out.writes, model_out.writes) << "width " << wn << ", failing byte " << fail_at;
          ASSERT_EQ(stage_out.taken, model_out.taken);
        }
      }
    }
    RecordingSink out;
    WrapWriter wrap = NewWrapWriter(out, wn);
    base64::Encoder encoder = base64::NewEncoder(wrap);
    ASSERT_TRUE(encoder.Write(AsBytes(data)).err.ok());
    ASSERT_TRUE(encoder.Close().ok());
    EXPECT_EQ(out.taken, Wrapped(fakes::ReferenceEncode(data), width)) << "width " << wn;
  }
}

// A write that starts a line with bytes held from the one before: the
// first line is led by the group they complete, and the lines after it
// start at groups of the write, with every kernel.
TEST(WrapWriter, EncoderMakesTheLinesOfAWriteLedByAHeldGroup) {
  std::mt19937 rng(23);
  for (const base64::Kernel* kernel : base64::KernelsUnderTest()) {
    for (const std::int32_t wn : {4, 8, 64, 76}) {
      const auto line_bytes = static_cast<std::size_t>(wn) / 4 * 3;
      for (const std::size_t lines_before : {0, 2}) {
        for (const std::size_t held : {1, 2}) {
          const std::string data = fakes::RandomBytes(rng, lines_before * line_bytes + held + 40 * line_bytes + 5);
          const std::size_t first = lines_before * line_bytes + held;
          RecordingSink out;
          WrapWriter wrap = NewWrapWriter(out, wn);
          base64::Encoder encoder = base64::NewEncoder(wrap, *kernel);
          ASSERT_TRUE(encoder.Write(AsBytes(data).subspan(0, first)).err.ok());
          ASSERT_TRUE(encoder.Write(AsBytes(data).subspan(first)).err.ok());
          ASSERT_TRUE(encoder.Close().ok());
          ASSERT_EQ(out.taken, Wrapped(fakes::ReferenceEncode(data), static_cast<std::size_t>(wn)))
              << kernel->name << ", width " << wn << ", " << lines_before << " lines and " << held << " bytes first";
        }
      }
    }
  }
}

// Makes the letters of Letters(), front to back, in the runs asked for.
class LetterMaker final : public ByteMaker {
 public:
  void Make(std::uint8_t* out, std::size_t n, std::size_t stride, std::size_t count) override {
    for (; count > 0; --count, out += stride) {
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>('a' + made_++ % 26);
    }
  }

 private:
  std::size_t made_ = 0;
};

// WriteMade answers as Write given the same bytes, on the stage and on a
// sink with no buffer of its own (which gets them as one write).
TEST(WrapWriter, WriteMadeAnswersAsWriteGivenTheSameBytes) {
  for (const std::int32_t wn : {1, 3, 76, 1024, 1025}) {
    for (const std::size_t fail_at : {std::size_t{1}, std::size_t{77}, std::size_t{2000}, RecordingSink::kNever}) {
      RecordingSink written(fail_at, false);
      RecordingSink made(fail_at, false);
      WrapWriter by_write = NewWrapWriter(written, wn);
      WrapWriter by_make = NewWrapWriter(made, wn);
      LetterMaker letters;
      const IoResult want = by_write.Write(AsBytes(Letters(3000)));
      const IoResult got = by_make.WriteMade(3000, letters);
      EXPECT_EQ(got.n, want.n) << "width " << wn << ", failing byte " << fail_at;
      EXPECT_EQ(got.err, want.err);
      EXPECT_EQ(made.writes, written.writes) << "width " << wn << ", failing byte " << fail_at;
    }
  }
  RecordingSink plain;
  LetterMaker letters;
  EXPECT_FALSE(plain.TakesMadeBytes());
  const IoResult r = plain.WriteMade(30, letters);
  EXPECT_EQ(r.n, 30u);
  EXPECT_EQ(plain.writes, std::vector<std::string>{Letters(30)});
}

// A sink that counts bytes and notes where each added line feed falls,
// without looking at the bytes of longer writes.
class CountingSink final : public ByteSink {
 public:
  IoResult Write(ConstBytes p) override {
    if (p.size() == 1 && p[0] == '\n') {
      breaks.push_back(bytes);
    } else {
      bytes += p.size();
    }
    return {p.size(), Error::None()};
  }

  std::uint64_t bytes = 0;
  std::vector<std::uint64_t> breaks;  // bytes passed on before each line feed
};

// Line breaks stay exact past 2^32 bytes. The stage never looks at the
// bytes it passes on, so the run is one large read-only mapping of zero
// pages, written again and again: nothing is touched or copied.
TEST(WrapWriter, BreaksStayExactPastFourGibibytes) {
  constexpr std::size_t kRegion = std::size_t{256} << 20;
  void* region = ::mmap(nullptr, kRegion, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) GTEST_SKIP() << "no room for a 256 MiB mapping";
  const ConstBytes zeros(static_cast<const std::uint8_t*>(region), kRegion);
  const std::uint64_t total = (std::uint64_t{7} << 30) + 123;

  std::mt19937 rng(3);
  for (const std::int32_t wn : {INT32_MAX, 1'000'000'007, (1 << 30) + 3}) {
    CountingSink out;
    WrapWriter wrap = NewWrapWriter(out, wn);
    std::uint64_t written = 0;
    while (written < total) {
      const auto n =
          static_cast<std::size_t>(std::min<std::uint64_t>(RandomSize(rng, kRegion / 2, kRegion), total - written));
      const IoResult r = wrap.Write(zeros.first(n));
      ASSERT_EQ(r.n, n);
      ASSERT_TRUE(r.err.ok());
      written += n;
    }
    std::vector<std::uint64_t> expected;
    for (std::uint64_t at = static_cast<std::uint64_t>(wn); at <= total; at += static_cast<std::uint64_t>(wn)) {
      expected.push_back(at);
    }
    EXPECT_EQ(out.bytes, total);
    EXPECT_EQ(out.breaks, expected) << "width " << wn;
  }
  ::munmap(region, kRegion);
}

}  // namespace
}  // namespace b64
