// On 32-bit ARM the NEON kernel is among the kernels run exactly where the
// processor has NEON, as the hardware capabilities the operating system
// passed the program say, read from /proc/self/auxv independently of the
// dispatcher's getauxval. Prints whether the suites test it here.
#if defined(__arm__)

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string_view>

#include "platform/base64/kernels/kernel.h"
#include "tests/support/kernels_under_test.h"

namespace b64::base64 {
namespace {

bool Lists(std::span<const Kernel* const> kernels, std::string_view name) {
  return std::any_of(kernels.begin(), kernels.end(), [&](const Kernel* kernel) { return kernel->name == name; });
}

// AT_HWCAP among the auxiliary vector's pairs of words; HWCAP_NEON is bit 12.
bool ProcessorHasNeon() {
  constexpr std::uint32_t kHwcap = 16;
  std::ifstream auxv("/proc/self/auxv", std::ios::binary);
  EXPECT_TRUE(auxv.is_open()) << "cannot read /proc/self/auxv";
  std::uint32_t pair[2];
  while (auxv.read(reinterpret_cast<char*>(pair), sizeof pair)) {
    if (pair[0] == kHwcap) return (pair[1] & (1u << 12)) != 0;
  }
  ADD_FAILURE() << "no AT_HWCAP in /proc/self/auxv";
  return false;
}

TEST(NeonSupport, KernelRunsExactlyWhereTheProcessorHasNeon) {
  const bool has_neon = ProcessorHasNeon();
#if defined(B64_PORTABLE_ONLY)
  EXPECT_FALSE(Lists(AvailableKernels(), "neon")) << "a portable-only build lists the neon kernel";
  GTEST_SKIP() << "portable-only build: no NEON kernel to check";
#endif
  EXPECT_EQ(Lists(AvailableKernels(), "neon"), has_neon)
      << "the processor " << (has_neon ? "has" : "lacks") << " NEON (HWCAP_NEON)";
  EXPECT_EQ(Lists(KernelsUnderTest(), "neon"), has_neon);
  std::cout << "NEON kernel tested: " << (has_neon ? "yes" : "no: this processor has no NEON") << "\n";
}

}  // namespace
}  // namespace b64::base64

#endif  // __arm__
