// ByteBuffer: a buffer of the size asked, every byte of it usable, those of
// a page or more starting at a page boundary.

#include "platform/io/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace b64 {
namespace {

TEST(ByteBuffer, HoldsItsSizeAndStartsLargeOnesAtAPage) {
  for (const std::size_t n : {1u, 100u, 4095u, 4096u, 4097u, 69632u}) {
    ByteBuffer buffer(n);
    ASSERT_EQ(buffer.size(), n);
    ASSERT_EQ(buffer.bytes().data(), buffer.data());
    ASSERT_EQ(buffer.bytes().size(), n);
    if (n >= ByteBuffer::kPage) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % ByteBuffer::kPage, 0u) << n;
    }
    // Every byte, the last one too, is the buffer's own (the sanitizers
    // catch one past its allocation).
    for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<std::uint8_t>(i * 7);
    const ByteBuffer moved = std::move(buffer);
    ASSERT_EQ(moved.size(), n);
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_EQ(moved.data()[i], static_cast<std::uint8_t>(i * 7)) << n << " at " << i;
  }
}

}  // namespace
}  // namespace b64
