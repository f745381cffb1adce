// The stream decoder, with and without the garbage filter in front of it.
//
// Input: 8 bytes of seed for the chunkings, 1 byte of options, then the text.
//   options bit 0: put a Base64Cleaner in front of the decoder (-i)
//   options bit 1: the source ends with a read failure instead of end of input
//   options bits 2 and 3 both set: repeat the text until it is over 70000
//                  bytes long, to reach the paths of whole copy blocks and
//                  full buffers with a short input
//
// Every kernel this processor runs, fed through random piece sizes and
// read with random buffer sizes, must give what the portable kernel gives
// when it reads everything in copy-sized blocks, and both must match a
// model written here from the documented rules: the same bytes, the same
// failure text after the same number of bytes, and never a crash.

#include <algorithm>
#include <cstdint>
#include <string>

#include "filters/base64_cleaner.h"
#include "fuzz_support.h"
#include "platform/base64/decoder.h"
#include "platform/base64/kernels/kernel.h"
#include "tests/support/kernels_under_test.h"

namespace b64::fuzz {
namespace {

const Error kSourceFailure = Error::Failure("read fuzz input: input/output error");
const Error kInvalid = Error::Failure("invalid base64 input");
const Error kTruncated = Error::Failure("truncated base64 input");

struct Outcome {
  std::string bytes;
  Error end;
};

// The documented behaviour, one group at a time.
Outcome Model(std::string_view input, bool igngarbage, const Error& source_end) {
  std::string text;
  for (const char ch : input) {
    const bool kept_by_filter = SextetOf(ch) >= 0 || ch == '=';
    if (igngarbage && !kept_by_filter) continue;
    if (ch == '\r' || ch == '\n') continue;
    text += ch;
  }
  Outcome o;
  bool padded = false;
  std::size_t i = 0;
  for (; text.size() - i >= 4; i += 4) {
    if (padded) return {o.bytes, kInvalid};  // characters after a padded group
    const int a = SextetOf(text[i]), b = SextetOf(text[i + 1]), c = SextetOf(text[i + 2]), d = SextetOf(text[i + 3]);
    if (a >= 0 && b >= 0 && c >= 0 && d >= 0) {
      const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | d;
      o.bytes += static_cast<char>(v >> 16);
      o.bytes += static_cast<char>(v >> 8);
      o.bytes += static_cast<char>(v);
      continue;
    }
    // A padded group: two characters and "==", or three characters and "=".
    if (a < 0 || b < 0 || text[i + 3] != '=' || (c < 0 && text[i + 2] != '=')) return {o.bytes, kInvalid};
    const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (c >= 0 ? std::uint32_t(c) << 6 : 0);
    o.bytes += static_cast<char>(v >> 16);
    if (c >= 0) o.bytes += static_cast<char>(v >> 8);
    padded = true;
  }
  const std::string_view rest = std::string_view(text).substr(i);
  if (rest.empty()) return {o.bytes, source_end};
  if (padded) return {o.bytes, kInvalid};
  // An unfinished group that is malformed already: a character outside the
  // alphabet, or "=" among its first two.
  for (std::size_t k = 0; k < rest.size(); ++k) {
    if (rest[k] == '=' ? k < 2 : SextetOf(rest[k]) < 0) return {o.bytes, kInvalid};
  }
  return {o.bytes, source_end.end_of_input() ? kTruncated : source_end};
}

// Reads the decoder to its end with buffers of the sizes `next_size` gives.
template <typename NextSize>
Outcome Drain(ByteSource& decoder, NextSize next_size) {
  Outcome o;
  for (int idle = 0;;) {
    ExactBuffer exact(next_size());
    const Bytes buf = exact.bytes();
    const IoResult r = decoder.Read(buf);
    FUZZ_CHECK(r.n <= buf.size(), "a read reported more bytes than its buffer holds");
    if (!r.err.ok()) {
      FUZZ_CHECK(r.n == 0, "an end or failure came with bytes");
      o.end = r.err;
      break;
    }
    if (r.n == 0 && !buf.empty()) FUZZ_CHECK(++idle < 1000, "the decoder returns nothing, again and again");
    o.bytes.append(reinterpret_cast<const char*>(buf.data()), r.n);
  }
  // The end is reported again on every later read.
  std::uint8_t one[5];
  for (int k = 0; k < 2; ++k) {
    const IoResult again = decoder.Read(Bytes(one, 1 + k * 4));
    FUZZ_CHECK(again.n == 0 && again.err == o.end, "a read after the end gave " + Describe(again.err));
  }
  return o;
}

void Expect(const Outcome& got, const Outcome& want, const std::string& who) {
  if (got.bytes != want.bytes) {
    std::size_t at = 0;
    while (at < got.bytes.size() && at < want.bytes.size() && got.bytes[at] == want.bytes[at]) ++at;
    Fail(__FILE__, __LINE__,
         who + ": " + std::to_string(got.bytes.size()) + " bytes, expected " + std::to_string(want.bytes.size()) +
             ", first difference at " + std::to_string(at));
  }
  FUZZ_CHECK(got.end == want.end, who + ": ended with " + Describe(got.end) + ", expected " + Describe(want.end));
}

}  // namespace
}  // namespace b64::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace b64;
  using namespace b64::fuzz;
  Input in = Input::Split(data, size);
  const std::uint8_t options = in.TakeByte();
  const bool igngarbage = (options & 1) != 0;
  const Error source_end = (options & 2) != 0 ? kSourceFailure : Error::EndOfInput();
  std::string text(in.rest);
  if ((options & 12) == 12 && !text.empty() && text.size() <= 4096) {
    while (text.size() <= 70000) text += text;
  }

  const Outcome want = Model(text, igngarbage, source_end);

  // The portable kernel, reading copy-sized blocks from a source that gives
  // all it can each time.
  {
    Rng whole(0);
    struct AllAtOnce final : ByteSource {
      std::string_view rest;
      Error end;
      IoResult Read(Bytes p) override {
        if (rest.empty()) return {0, end};
        const std::size_t n = std::min(p.size(), rest.size());
        std::memcpy(p.data(), rest.data(), n);
        rest.remove_prefix(n);
        return {n, Error::None()};
      }
    } source;
    source.rest = text;
    source.end = source_end;
    Base64Cleaner cleaner = NewBase64Cleaner(source);
    ByteSource& inner = igngarbage ? static_cast<ByteSource&>(cleaner) : source;
    base64::Decoder decoder = base64::NewDecoder(inner, base64::ScalarKernel());
    Expect(Drain(decoder, [] { return std::size_t{32768}; }), want, "scalar kernel, whole blocks");
  }

  // Every kernel, with random pieces and buffers.
  const auto kernels = base64::KernelsUnderTest();
  for (std::size_t k = 0; k < kernels.size(); ++k) {
    const base64::Kernel* kernel = kernels[k];
    Rng rng(in.seed + k);
    PieceSource source(text, rng, source_end);
    Base64Cleaner cleaner = NewBase64Cleaner(source);
    ByteSource& inner = igngarbage ? static_cast<ByteSource&>(cleaner) : source;
    base64::Decoder decoder = base64::NewDecoder(inner, *kernel);
    Expect(Drain(decoder, [&] { return rng.Size(); }), want, std::string(kernel->name) + " kernel, random pieces");
  }
  return 0;
}
