#include <cpuid.h>

#include <cstdint>

#include "platform/base64/kernels/x86_kernels.h"

namespace b64::base64 {
namespace {

constexpr bool HasBit(std::uint32_t word, unsigned bit) { return ((word >> bit) & 1) != 0; }

// XCR0: the register state the operating system saves, read by XGETBV
// (written out, as the intrinsic needs -mxsave for the whole file).
std::uint64_t SavedStates() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  asm("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32) | low;
}

}  // namespace

bool RunsAvx512Kernel() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || !HasBit(ecx, 27)) return false;  // OSXSAVE
  // SSE, AVX, opmask, ZMM0-15 upper halves, ZMM16-31: bits 1, 2, 5, 6, 7.
  constexpr std::uint64_t kVectorStates = 0xE6;
  if ((SavedStates() & kVectorStates) != kVectorStates) return false;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  const bool foundation = HasBit(ebx, 16);   // AVX512F
  const bool bytes_words = HasBit(ebx, 30);  // AVX512BW
  const bool vbmi = HasBit(ecx, 1);
  const bool vbmi2 = HasBit(ecx, 6);
  return foundation && bytes_words && vbmi && vbmi2;
}

}  // namespace b64::base64
