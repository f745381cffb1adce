#include <array>

#include "platform/base64/kernel.h"

namespace b64::base64 {

std::span<const Kernel* const> AvailableKernels() {
  static const std::array<const Kernel*, 1> kernels = {&ScalarKernel()};
  return kernels;
}

const Kernel& ActiveKernel() {
  static const Kernel& active = *AvailableKernels().back();
  return active;
}

}  // namespace b64::base64
