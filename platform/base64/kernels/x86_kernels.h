#pragma once

#include "platform/base64/kernels/kernel.h"

namespace b64::base64 {

// Kernels for x86-64 processors with SSSE3, with AVX2 and with AVX-512
// (AVX512F, AVX512BW, VBMI and VBMI2). Each is compiled for its own
// instruction set; call one only where the processor has it.
const Kernel& Ssse3Kernel();
const Kernel& Avx2Kernel();
const Kernel& Avx512Kernel();

// The AVX-512 kernel built a second time against SIMDe's portable
// intrinsics ("avx512-emulated"): runs on any x86-64 processor, slowly, so
// the kernel's logic is tested where the processor has no AVX-512.
// Test-only: it lives in the b64_avx512_emulated library, which the program
// never links.
const Kernel& Avx512EmulatedKernel();

// Whether the processor has what Avx512Kernel needs and the operating
// system saves the 512-bit registers and mask registers on a switch.
bool RunsAvx512Kernel();

}  // namespace b64::base64
