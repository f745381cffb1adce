#pragma once

#include "platform/io/byte_buffer.h"
#include "platform/io/byte_stream.h"

namespace b64 {

// Passes on only the 64 base64 characters and "=", dropping every other
// byte, so stray bytes in the text do not end decoding.
class Base64Cleaner final : public ByteSource {
 public:
  explicit Base64Cleaner(ByteSource& r) : r(r) {}

  // Reads once from r, at most p.size() bytes, and places the kept ones at
  // the front of p in order. A read whose bytes are all dropped returns 0
  // with no error.
  IoResult Read(Bytes p) override;

 private:
  ByteSource& r;
  ByteBuffer scratch;  // what r gave, before dropping; kept between calls
};

Base64Cleaner NewBase64Cleaner(ByteSource& r);

}  // namespace b64
