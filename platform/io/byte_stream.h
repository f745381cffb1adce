#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/io/error.h"

namespace b64 {

using Bytes = std::span<std::uint8_t>;
using ConstBytes = std::span<const std::uint8_t>;

// The count of bytes moved by one Read or Write, and how it ended.
struct [[nodiscard]] IoResult {
  std::size_t n = 0;
  Error err;
};

// Yields bytes. A Read answers with 0..p.size() bytes placed at the front of
// p. End of input always comes with a count of 0; a count of 0 with no error
// only means nothing arrived this time, and the caller reads again.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual IoResult Read(Bytes p) = 0;
};

// Makes the bytes of a run on demand, front to back, wherever the sink that
// takes them wants them, so a stage can put them straight into its own buffer.
class ByteMaker {
 public:
  virtual ~ByteMaker() = default;
  // Puts the next `count` stretches of `n` bytes each at out, out + stride,
  // out + 2 * stride and so on; the bytes between stretches stay untouched.
  virtual void Make(std::uint8_t* out, std::size_t n, std::size_t stride, std::size_t count) = 0;
};

// Accepts bytes. A count short of p.size() always comes with an error.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual IoResult Write(ConstBytes p) = 0;

  // A sink that answers true takes runs through WriteMade, with the same
  // result and the same effect on what is inside it as Write given the
  // bytes `make` makes; the bytes are then written only once.
  virtual bool TakesMadeBytes() const { return false; }
  virtual IoResult WriteMade(std::size_t n, ByteMaker& make);
};

// For any other sink: the bytes are made in a buffer of their own, then written.
inline IoResult ByteSink::WriteMade(std::size_t n, ByteMaker& make) {
  std::vector<std::uint8_t> bytes(n);
  if (n > 0) make.Make(bytes.data(), n, n, 1);
  return Write(bytes);
}

}  // namespace b64
