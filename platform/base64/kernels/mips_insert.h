#pragma once

#include <cstdint>

// MIPS32 release 2 and later: a table aligned to its own size is addressed
// by putting the index into the low bits of a register that already holds
// an address in it, one `ins` instead of a shift or mask and an add. Neither
// GCC nor clang forms `ins` from the C expression, so it is written out.
#if defined(__mips_isa_rev) && __mips_isa_rev >= 2
#define B64_MIPS_INSERT 1

namespace b64::base64 {

// An address into one aligned table; each Put replaces the bits the index
// of an entry takes, the table's base staying in the bits above them.
class TableAddress {
 public:
  explicit TableAddress(const void* at) : address_(reinterpret_cast<std::uintptr_t>(at)) {}

  // The entry whose index is the low kBits of `index`, entries being
  // 1 << kScale bytes wide.
  template <unsigned kScale, unsigned kBits>
  const void* Put(std::uint32_t index) {
    asm("ins %0, %1, %2, %3" : "+r"(address_) : "r"(index), "i"(kScale), "i"(kBits));
    return reinterpret_cast<const void*>(address_);
  }

 private:
  std::uintptr_t address_;
};

}  // namespace b64::base64

#endif
