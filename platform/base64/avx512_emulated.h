#pragma once

#include "platform/base64/kernel.h"

namespace b64::base64 {

// The AVX-512 kernel built against SIMDe's portable intrinsics ("avx512-emulated"):
// runs on any x86-64 processor, slowly, so the kernel's logic is tested
// where the processor has no AVX-512. Test-only: it lives in the
// b64_avx512_emulated library, which the program never links.
const Kernel& Avx512EmulatedKernel();

}  // namespace b64::base64
