#pragma once

// The kernels a suite, fuzzer or benchmark that covers "every kernel" runs:
// every one this processor runs, and on x86-64 the AVX-512 kernel's
// emulated twin (avx512-emulated), so the AVX-512 code is tested on any
// processor. Targets get the twin by linking b64_avx512_emulated.

#include <span>
#include <vector>

#include "platform/base64/kernels/kernel.h"
#if defined(B64_AVX512_TWIN)
#include "platform/base64/kernels/x86_kernels.h"
#endif

namespace b64::base64 {

inline std::span<const Kernel* const> KernelsUnderTest() {
  static const std::vector<const Kernel*> kernels = [] {
    std::vector<const Kernel*> all(AvailableKernels().begin(), AvailableKernels().end());
#if defined(B64_AVX512_TWIN)
    all.push_back(&Avx512EmulatedKernel());
#endif
    return all;
  }();
  return kernels;
}

}  // namespace b64::base64
