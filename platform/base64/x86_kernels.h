#pragma once

#include "platform/base64/kernel.h"

namespace b64::base64 {

// Kernels for x86-64 processors with SSSE3 and with AVX2. Each is compiled
// for its own instruction set; call one only where the processor has it.
const Kernel& Ssse3Kernel();
const Kernel& Avx2Kernel();

}  // namespace b64::base64
