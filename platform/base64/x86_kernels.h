#pragma once

#include "platform/base64/kernel.h"

namespace b64::base64 {

// Kernels for x86-64 processors with SSSE3, with AVX2 and with AVX-512
// (AVX512F, AVX512BW, VBMI and VBMI2). Each is compiled for its own
// instruction set; call one only where the processor has it.
const Kernel& Ssse3Kernel();
const Kernel& Avx2Kernel();
const Kernel& Avx512Kernel();

// Whether the processor has what Avx512Kernel needs and the operating
// system saves the 512-bit registers and mask registers on a switch.
bool RunsAvx512Kernel();

}  // namespace b64::base64
