#include "filters/base64_cleaner.h"

#include <array>

#include "platform/base64/kernels/kernel.h"

namespace b64 {
namespace {

// How far into the caller's buffer a large read lands. The kept bytes are
// moved to the buffer's front, so the text passes through one buffer on its
// way to the decoder, not two; starting this far behind, the kernel's
// stores never reach bytes it has yet to read.
constexpr std::size_t kLead = base64::kCopyLead;

// Reads up to this size go through a buffer of their own.
constexpr std::size_t kSmallRead = 4 * kLead;

}  // namespace

Base64Cleaner NewBase64Cleaner(ByteSource& r) { return Base64Cleaner(r); }

IoResult Base64Cleaner::Read(Bytes p) {
  const base64::Kernel& kernel = base64::ActiveKernel();
  if (p.size() <= kSmallRead) {
    std::array<std::uint8_t, kSmallRead> read{};
    const IoResult got = r.Read(Bytes(read.data(), p.size()));
    if (!got.err.ok()) return {0, got.err};
    return {kernel.copy_base64_only(read.data(), got.n, p.data()), Error::None()};
  }
  const IoResult got = r.Read(p.subspan(kLead));
  if (!got.err.ok()) return {0, got.err};
  return {kernel.copy_base64_only(p.data() + kLead, got.n, p.data()), Error::None()};
}

}  // namespace b64
