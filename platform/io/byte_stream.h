#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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

// Accepts bytes. A count short of p.size() always comes with an error.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual IoResult Write(ConstBytes p) = 0;
};

}  // namespace b64
