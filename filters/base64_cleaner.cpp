/*
 * Reads into a scratch buffer, then has the active kernel copy the kept bytes to the caller.
 */
#include "filters/base64_cleaner.h"

#include "platform/base64/kernels/kernel.h"

namespace b64 {

Base64Cleaner NewBase64Cleaner(ByteSource& r) { return Base64Cleaner(r); }

IoResult Base64Cleaner::Read(Bytes p) {
  // Grows but never shrinks, so smaller later reads reuse it.
  if (scratch.size() < p.size()) scratch = ByteBuffer(p.size());
  const IoResult got = r.Read(Bytes(scratch.data(), p.size()));
  if (!got.err.ok()) return {0, got.err};
  return {base64::ActiveKernel().copy_base64_only(scratch.data(), got.n, p.data()), Error::None()};
}

}  // namespace b64
