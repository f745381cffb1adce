#pragma once

#include <array>

#include "platform/base64/kernels/kernel.h"
#include "platform/io/byte_buffer.h"
#include "platform/io/byte_stream.h"

namespace b64::base64 {

// A byte sink that writes the base64 form of what it is given to `w`:
// every complete group of three bytes as four characters, holding the one
// or two bytes of an unfinished group until more arrive or Close. It adds
// no line breaks. Once a write to `w` fails, every later Write and Close
// report that failure and write nothing more. Where `w` takes made bytes,
// the characters are encoded straight into its buffer.
class Encoder final : public ByteSink {
 public:
  explicit Encoder(ByteSink& w, const Kernel& kernel = ActiveKernel());

  IoResult Write(ConstBytes p) override;

  // Writes the held bytes, if any, as a final padded group.
  Error Close();

 private:
  Error Emit(const std::uint8_t* first, const std::uint8_t* in, std::size_t groups);
  Error Put(IoResult result, std::size_t chars);

  ByteSink& w_;
  const Kernel* kernel_;
  std::array<std::uint8_t, 3> held_{};
  std::size_t held_n_ = 0;
  ByteBuffer chars_;  // characters on their way to a w_ that takes no made bytes
  Error err_;
};

Encoder NewEncoder(ByteSink& w, const Kernel& kernel = ActiveKernel());

}  // namespace b64::base64
