#pragma once

#include "platform/byte_stream.h"

namespace b64 {

// Passes on only the 64 base64 characters and "=", dropping every other
// byte, so stray bytes in the text do not end decoding.
class Base64Cleaner final : public ByteSource {
 public:
  explicit Base64Cleaner(ByteSource& r) : r(r) {}

  // Reads once from r into p and keeps the kept bytes at its front, in
  // order. A read whose bytes are all dropped returns 0 with no error.
  IoResult Read(Bytes p) override;

 private:
  ByteSource& r;
};

Base64Cleaner NewBase64Cleaner(ByteSource& r);

}  // namespace b64
