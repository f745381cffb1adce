#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/io/byte_stream.h"

namespace b64 {

// A byte buffer of fixed size whose bytes start undefined: clearing the
// tens of KiB that the stages hold costs more, on a small core, than a
// short run's whole conversion, and every byte is written before it is read.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  explicit ByteBuffer(std::size_t n) : bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(n)), size_(n) {}

  std::uint8_t* data() { return bytes_.get(); }
  const std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  Bytes bytes() { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

}  // namespace b64
