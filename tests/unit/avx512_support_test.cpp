// The AVX-512 kernel is among the kernels run exactly where the processor
// and the operating system support it, as the compiler's own run-time
// check (which reads XCR0 too) judges independently of the dispatcher's.
// Prints which AVX-512 kernels the suites test here. x86-64 only.
#if defined(__x86_64__)

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string_view>

#include "platform/base64/kernels/kernel.h"
#include "tests/support/kernels_under_test.h"

namespace b64::base64 {
namespace {

bool Lists(std::span<const Kernel* const> kernels, std::string_view name) {
  return std::any_of(kernels.begin(), kernels.end(), [&](const Kernel* kernel) { return kernel->name == name; });
}

TEST(Avx512Support, NativeKernelRunsExactlyWhereTheProcessorHasItsFeatures) {
  __builtin_cpu_init();
  const bool has_features = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2");
  // A build with the portable kernel only lists no x86-64 kernel at all.
  if (!Lists(AvailableKernels(), "avx2")) GTEST_SKIP() << "no AVX2 kernel listed: nothing to check";
  EXPECT_EQ(Lists(AvailableKernels(), "avx512"), has_features)
      << "the processor " << (has_features ? "has" : "lacks") << " AVX512F, AVX512BW, VBMI and VBMI2";
  EXPECT_EQ(Lists(KernelsUnderTest(), "avx512"), has_features);
  EXPECT_TRUE(Lists(KernelsUnderTest(), "avx512-emulated")) << "the emulated twin is not among the kernels tested";
  std::cout << "AVX-512 kernels tested: " << (has_features ? "avx512 (native) and avx512-emulated" : "avx512-emulated")
            << (has_features ? "" : " only: this processor has no AVX-512 VBMI2") << "\n";
}

}  // namespace
}  // namespace b64::base64

#endif  // __x86_64__
