#pragma once

#include "platform/base64/kernels/kernel.h"

namespace b64::base64 {

// The NEON kernel. NEON is part of every aarch64 processor, so there it
// needs no check at start-up; on 32-bit ARM the kernel is built for
// ARMv7-A with NEON, to be called only where RunsNeonKernel() says so.
const Kernel& NeonKernel();

#if defined(__arm__)
// Whether the processor has NEON, as the operating system reports it.
bool RunsNeonKernel();
#endif

}  // namespace b64::base64
