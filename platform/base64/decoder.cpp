#include "platform/base64/decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/base64/alphabet.h"
#include "platform/base64/kernels/decode_text.h"
#include "platform/base64/padded_group.h"

namespace b64::base64 {
namespace {

// Enough text for a whole copy block (32768 bytes come from 43692 characters).
constexpr std::size_t kRawCapacity = std::size_t{64} * 1024;

// Reads land a page into raw_, at a page boundary, the unfinished group of
// the read before just ahead of them: a copy into memory a few bytes past
// the source's offset in its page runs several times slower (copies from
// the page cache, from a memory source alike).
constexpr std::size_t kPage = ByteBuffer::kPage;

Error Malformed() { return Error::Failure("invalid base64 input"); }

// Moves n bytes at `in` down to `out` (out <= in), leaving out CR and LF;
// returns the count kept. Only the end of the text comes here.
std::size_t DropLineBreaks(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!IsLineBreak(in[i])) out[kept++] = in[i];
  }
  return kept;
}

// Whether the first characters of a group already make it malformed.
bool StartsMalformed(const std::uint8_t* chars, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (chars[i] == kPad ? i < 2 : !IsAlphabet(chars[i])) return true;
  }
  return false;
}

}  // namespace

Decoder::Decoder(ByteSource& r, const Kernel& kernel) : r_(r), kernel_(&kernel), raw_(kPage + kRawCapacity) {}

Decoder NewDecoder(ByteSource& r, const Kernel& kernel) { return Decoder(r, kernel); }

IoResult Decoder::Read(Bytes p) {
  if (p.empty()) return {};
  if (spare_at_ < spare_n_) return TakeSpare(p);
  if (!pending_.ok()) return {0, pending_};

  // A buffer too small for one group gets its bytes through spare_.
  const bool tiny = p.size() < 3;
  const std::size_t groups_that_fit = tiny ? 1 : p.size() / 3;
  std::uint8_t* out = tiny ? spare_.data() : p.data();

  for (;;) {
    const std::size_t room = std::min(groups_that_fit * 4, kRawCapacity) - carry_;
    const IoResult got = r_.Read(Bytes(ReadPlace(), room));
    const std::size_t decoded = DecodeRaw(carry_ + got.n, out);

    if (pending_.ok() && !got.err.ok()) pending_ = EndOfText(got.err);

    if (decoded > 0) {
      if (!tiny) return {decoded, Error::None()};
      spare_at_ = 0;
      spare_n_ = decoded;
      return TakeSpare(p);
    }
    if (!pending_.ok()) return {0, pending_};
  }
}

// What ends decoding when the source reports `end`: malformed characters
// already read come first; otherwise input that stops inside a group is
// truncated, and anything else is the source's own report.
Error Decoder::EndOfText(const Error& end) const {
  if (StartsMalformed(Text(), carry_)) return Malformed();
  if (end.end_of_input() && carry_ > 0) return Error::Failure("truncated base64 input");
  return end;
}

// Decodes the n bytes at Text() (the unfinished group carried over, then
// what was read) into `out`. The kernel takes the plain groups in one
// pass, line breaks and all; what it leaves (an unfinished group, a padded
// or malformed one and what follows) loses its line breaks and goes on to
// DecodeRest. After a padded group the kernel has nothing more to take.
std::size_t Decoder::DecodeRaw(std::size_t n, std::uint8_t* out) {
  DecodeProgress done{0, 0};
  std::uint8_t* const text = Text();
  if (!padded_) done = kernel_->decode_text(text, n, out);
  const std::size_t chars = DropLineBreaks(text + done.read, n - done.read, text);
  return done.written + DecodeRest(chars, out + done.written);
}

// Decodes the complete groups among the first `chars` characters at
// Text() (no line breaks among them) into `out` and moves an unfinished
// group to just ahead of ReadPlace(). A malformed group sets pending_ and
// stops decoding.
std::size_t Decoder::DecodeRest(std::size_t chars, std::uint8_t* out) {
  if (padded_ && chars > 0) {
    pending_ = Malformed();
    return 0;
  }
  const std::size_t groups = chars / 4;
  const std::uint8_t* const text = Text();
  const std::size_t clean = kernel_->decode(text, groups, out);
  std::size_t decoded = clean * 3;
  std::size_t used = clean * 4;
  if (clean < groups) {
    const std::size_t tail = DecodePaddedGroup(text + used, out + decoded);
    used += 4;
    if (tail == 0 || used < chars) {
      pending_ = Malformed();
      return decoded + tail;
    }
    decoded += tail;
    padded_ = true;
  }
  carry_ = chars - used;
  std::memmove(ReadPlace() - carry_, text + used, carry_);
  return decoded;
}

IoResult Decoder::TakeSpare(Bytes p) {
  const std::size_t n = std::min(p.size(), spare_n_ - spare_at_);
  std::memcpy(p.data(), spare_.data() + spare_at_, n);
  spare_at_ += n;
  return {n, Error::None()};
}

}  // namespace b64::base64
