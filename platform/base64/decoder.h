#pragma once

#include <array>

#include "platform/base64/kernels/kernel.h"
#include "platform/io/byte_buffer.h"
#include "platform/io/byte_stream.h"

namespace b64::base64 {

// A byte source that reads base64 text from `r` and yields the bytes it
// stands for. CR and LF are dropped wherever they stand. Decoding ends with
// "invalid base64 input" at a malformed group and with "truncated base64
// input" when the input ends inside a group; the bytes of every complete
// group before either are delivered first. End of input and failures of
// `r` are reported after the bytes decoded before them, and then on every
// later Read.
class Decoder final : public ByteSource {
 public:
  explicit Decoder(ByteSource& r, const Kernel& kernel = ActiveKernel());

  IoResult Read(Bytes p) override;

 private:
  std::size_t DecodeRaw(std::size_t n, std::uint8_t* out);
  std::size_t DecodeRest(std::size_t chars, std::uint8_t* out);
  Error EndOfText(const Error& end) const;
  IoResult TakeSpare(Bytes p);
  // Where reads land: a page into raw_.
  std::uint8_t* ReadPlace() { return raw_.data() + ByteBuffer::kPage; }
  const std::uint8_t* ReadPlace() const { return raw_.data() + ByteBuffer::kPage; }
  // The text to decode: the unfinished group carried over, then what was read.
  std::uint8_t* Text() { return ReadPlace() - carry_; }
  const std::uint8_t* Text() const { return ReadPlace() - carry_; }

  ByteSource& r_;
  const Kernel* kernel_;
  // Bytes as read, line breaks included, from a page in; an unfinished
  // group waits just ahead of them.
  ByteBuffer raw_;
  std::size_t carry_ = 0;                // characters of that unfinished group, without line breaks
  bool padded_ = false;                  // a padded group has ended the text
  std::array<std::uint8_t, 3> spare_{};  // a group's bytes that a tiny buffer could not take
  std::size_t spare_at_ = 0;
  std::size_t spare_n_ = 0;
  Error pending_;  // what ends decoding, once the bytes before it are out
};

Decoder NewDecoder(ByteSource& r, const Kernel& kernel = ActiveKernel());

}  // namespace b64::base64
