/*
 * Detects once, on first use, which kernels the processor can run and makes the last one listed
 * the default.
 */
#include <vector>

#include "platform/base64/kernel.h"
#if defined(__x86_64__)
#include "platform/base64/x86_kernels.h"
#endif

namespace b64::base64 {
namespace {

std::vector<const Kernel*> DetectKernels() {
  // The scalar entry needs no check, so back() in ActiveKernel always has an element; later
  // entries take precedence.
  std::vector<const Kernel*> kernels = {&ScalarKernel()};
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("ssse3")) kernels.push_back(&Ssse3Kernel());
  // The AVX2 kernel hands short inputs and tails to Ssse3Kernel, hence both checks.
  if (__builtin_cpu_supports("ssse3") && __builtin_cpu_supports("avx2")) kernels.push_back(&Avx2Kernel());
#endif
  return kernels;
}

}  // namespace

std::span<const Kernel* const> AvailableKernels() {
  static const std::vector<const Kernel*> kernels = DetectKernels();
  return kernels;
}

const Kernel& ActiveKernel() {
  static const Kernel& active = *AvailableKernels().back();
  return active;
}

}  // namespace b64::base64
