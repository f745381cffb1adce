#pragma once

#include <cstddef>
#include <string>

#include "platform/io/byte_buffer.h"
#include "platform/io/byte_stream.h"

namespace b64 {

// Gathers writes to a file descriptor it does not own into one buffer, so a
// block of output costs about one write(2). Failures read
// "write NAME: REASON".
class BufferedSink final : public ByteSink {
 public:
  // Runs of half the capacity or more go straight out when nothing is
  // gathered; half of this is below the bytes decoded from a copy block
  // (32766), so decoded blocks, like encoded ones, are never copied here.
  static constexpr std::size_t kDefaultCapacity = std::size_t{60} * 1024;

  BufferedSink(int fd, std::string name, std::size_t capacity = kDefaultCapacity);

  IoResult Write(ConstBytes p) override;

  // Writes out everything gathered so far.
  Error Flush();

 private:
  IoResult WriteAll(ConstBytes p);

  int fd_;
  std::string name_;
  ByteBuffer buffer_;
  std::size_t used_ = 0;
};

}  // namespace b64
