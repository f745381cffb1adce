#pragma once

#include "platform/base64/kernels/kernel.h"

namespace b64::base64 {

// The kernel for 64-bit ARM processors. NEON is part of every aarch64
// processor, so it needs no check at start-up.
const Kernel& NeonKernel();

}  // namespace b64::base64
