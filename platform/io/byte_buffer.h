#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/io/byte_stream.h"

namespace b64 {

// A byte buffer of fixed size whose bytes start undefined: clearing the
// tens of KiB that the stages hold costs more, on a small core, than a
// short run's whole conversion, and every byte is written before it is read.
// A buffer of a page or more starts at a page boundary: read(2) copies from
// the page cache at full speed only into a place at the same offset in a
// page as the file's bytes, or well away from it, and a heap address can
// fall a few bytes past it.
class ByteBuffer {
 public:
  static constexpr std::size_t kPage = 4096;

  ByteBuffer() = default;
  explicit ByteBuffer(std::size_t n)
      : bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(n + Slack(n))),
        start_(Aligned(bytes_.get(), Slack(n))),
        size_(n) {}

  std::uint8_t* data() { return start_; }
  const std::uint8_t* data() const { return start_; }
  std::size_t size() const { return size_; }
  std::uint8_t& operator[](std::size_t i) { return start_[i]; }
  Bytes bytes() { return {start_, size_}; }

 private:
  static constexpr std::size_t Slack(std::size_t n) { return n >= kPage ? kPage - 1 : 0; }
  static std::uint8_t* Aligned(std::uint8_t* p, std::size_t slack) {
    if (slack == 0) return p;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    return p + ((kPage - at % kPage) % kPage);
  }

  std::unique_ptr<std::uint8_t[]> bytes_;
  std::uint8_t* start_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace b64
