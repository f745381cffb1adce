#include "filters/base64_cleaner.h"

#include "platform/base64/alphabet.h"

namespace b64 {

Base64Cleaner NewBase64Cleaner(ByteSource& r) { return Base64Cleaner(r); }

IoResult Base64Cleaner::Read(Bytes p) {
  const IoResult got = r.Read(p);
  if (!got.err.ok()) return {0, got.err};
  // Hot loop: compacts in place, so no scratch buffer is needed.
  std::size_t j = 0;
  for (std::size_t i = 0; i < got.n; ++i) {
    const std::uint8_t byte = p[i];
    p[j] = byte;
    j += base64::IsAlphabet(byte) || byte == base64::kPad;
  }
  return {j, Error::None()};
}

}  // namespace b64
