// Encoding through WrapWriter and back through the decoder.
//
// Input: 8 bytes of seed for the chunkings, 1 byte of options, 2 bytes of
// width, then the data.
//   options bit 0: the sink fails after a random number of bytes, taking
//                  part of the write that crosses that point
//   options bits 1 and 3 both set: repeat the data until it is over 50000
//                  bytes long (over a copy block of encoded text)
//   options bit 2: a width near the largest 32-bit value
//   options bit 4: a width below 2100, short and long lines alike
//   width: otherwise the two bytes modulo 300; 0 puts no WrapWriter in the chain
//
// For every kernel, the data written in random pieces must come out as the
// reference encoding in lines of the width; a failing sink must hold exactly
// the first bytes of that text and the failure must be reported, and never
// hidden, by every later write and the close. What was written decodes back,
// in random pieces and buffer sizes, to the data.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "filters/wrap_writer.h"
#include "fuzz_support.h"
#include "platform/base64/decoder.h"
#include "platform/base64/encoder.h"
#include "platform/base64/kernels/kernel.h"
#include "tests/support/kernels_under_test.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace b64;
  using namespace b64::fuzz;
  Input in = Input::Split(data, size);
  const std::uint8_t options = in.TakeByte();
  const std::uint32_t w16 = in.TakeByte() | (std::uint32_t{in.TakeByte()} << 8);
  const std::int32_t width = (options & 4) != 0    ? static_cast<std::int32_t>(2147483647 - w16)
                             : (options & 16) != 0 ? static_cast<std::int32_t>(w16 % 2100)
                                                   : static_cast<std::int32_t>(w16 % 300);
  std::string bytes(in.rest);
  if ((options & 10) == 10 && !bytes.empty() && bytes.size() <= 4096) {
    while (bytes.size() <= 50000) bytes += bytes;
  }
  const std::string expected = RefWrap(RefEncode(bytes), static_cast<std::uint64_t>(width));

  const auto kernels = base64::KernelsUnderTest();
  for (std::size_t k = 0; k < kernels.size(); ++k) {
    const base64::Kernel& kernel = *kernels[k];
    const std::string who = std::string(kernel.name) + " kernel, width " + std::to_string(width);
    Rng rng(in.seed + k);
    const std::size_t limit = (options & 1) != 0 ? rng.Between(0, expected.size()) : CollectSink::kNoLimit;

    CollectSink sink(limit);
    std::optional<WrapWriter> wrapper;
    ByteSink* out = &sink;
    if (width > 0) out = &wrapper.emplace(NewWrapWriter(sink, width));
    base64::Encoder encoder = base64::NewEncoder(*out, kernel);

    Error failure;
    for (std::string_view rest = bytes; !rest.empty();) {
      const std::size_t n = std::min(rng.Size(), rest.size());
      // A copy of exactly the piece, so that reading past it is reported.
      ExactBuffer piece(n);
      std::copy_n(rest.data(), n, piece.bytes().data());
      const IoResult r = encoder.Write(piece.bytes());
      rest.remove_prefix(n);
      FUZZ_CHECK(r.n <= n, who + ": a write reported more than it was given");
      if (!failure.ok()) {
        FUZZ_CHECK(r.err == failure, who + ": a write after the failure gave " + Describe(r.err));
      } else if (!r.err.ok()) {
        FUZZ_CHECK(r.err.failed(), who + ": a write gave " + Describe(r.err));
        failure = r.err;
      } else {
        FUZZ_CHECK(r.n == n, who + ": a short write without an error");
      }
    }
    const Error closed = encoder.Close();
    if (!failure.ok()) {
      FUZZ_CHECK(closed == failure, who + ": the close after a failure gave " + Describe(closed));
    } else {
      failure = closed;
    }

    if (limit < expected.size()) {
      FUZZ_CHECK(failure.failed() && failure.text() == "write fuzz output: no space left on device",
                 who + ": a failing sink, and the run gave " + Describe(failure));
      FUZZ_CHECK(sink.taken == expected.substr(0, limit),
                 who + ": the sink does not hold the first " + std::to_string(limit) + " bytes of the text");
      continue;
    }
    FUZZ_CHECK(failure.ok(), who + ": " + Describe(failure));
    if (sink.taken != expected) {
      std::size_t at = 0;
      while (at < sink.taken.size() && at < expected.size() && sink.taken[at] == expected[at]) ++at;
      Fail(__FILE__, __LINE__,
           who + ": " + std::to_string(sink.taken.size()) + " characters, expected " + std::to_string(expected.size()) +
               ", first difference at " + std::to_string(at));
    }

    // And back.
    PieceSource source(sink.taken, rng);
    base64::Decoder decoder = base64::NewDecoder(source, kernel);
    std::string back;
    for (;;) {
      ExactBuffer exact(rng.Size());
      const Bytes buf = exact.bytes();
      const IoResult r = decoder.Read(buf);
      back.append(reinterpret_cast<const char*>(buf.data()), r.n);
      if (!r.err.ok()) {
        FUZZ_CHECK(r.err.end_of_input(), who + ": decoding the text gave " + Describe(r.err));
        break;
      }
    }
    FUZZ_CHECK(back == bytes, who + ": the text decodes to other bytes");
  }
  return 0;
}
