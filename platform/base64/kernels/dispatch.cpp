/*
 * Detects once, on first use, which kernels this build and processor can run; the last one
 * appended becomes the active kernel, so the order of appends is the order of preference.
 */
#include <vector>

#include "platform/base64/kernels/kernel.h"
#if defined(__x86_64__) && !defined(B64_PORTABLE_ONLY)
#include "platform/base64/kernels/x86_kernels.h"
#endif
#if (defined(__aarch64__) || defined(__arm__)) && !defined(B64_PORTABLE_ONLY)
#include "platform/base64/kernels/arm_kernels.h"
#endif

namespace b64::base64 {
namespace {

std::vector<const Kernel*> DetectKernels() {
  std::vector<const Kernel*> kernels = {&ScalarKernel()};
#if defined(__x86_64__) && !defined(B64_PORTABLE_ONLY)
  // Must precede the __builtin_cpu_supports calls in case this runs during static initialisation,
  // before the runtime's own setup.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("ssse3")) kernels.push_back(&Ssse3Kernel());
  if (__builtin_cpu_supports("ssse3") && __builtin_cpu_supports("avx2")) kernels.push_back(&Avx2Kernel());
  if (RunsAvx512Kernel()) kernels.push_back(&Avx512Kernel());  // after avx2, which such processors have too
#endif
#if defined(__aarch64__) && !defined(B64_PORTABLE_ONLY)
  kernels.push_back(&NeonKernel());  // NEON is part of every aarch64 processor
#endif
#if defined(__arm__) && !defined(B64_PORTABLE_ONLY)
  if (RunsNeonKernel()) kernels.push_back(&NeonKernel());
#endif
  return kernels;
}

}  // namespace

std::span<const Kernel* const> AvailableKernels() {
  // Never modified after its thread-safe initialisation, so the returned span stays valid until
  // static destruction.
  static const std::vector<const Kernel*> kernels = DetectKernels();
  return kernels;
}

const Kernel& ActiveKernel() {
  // back() needs a non-empty list, which the unconditional scalar entry ensures.
  static const Kernel& active = *AvailableKernels().back();
  return active;
}

}  // namespace b64::base64
