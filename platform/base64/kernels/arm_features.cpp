#include <sys/auxv.h>

#include "platform/base64/kernels/arm_kernels.h"

namespace b64::base64 {

// The kernel's hardware capabilities hold HWCAP_NEON (bit 12) on a 32-bit
// ARM processor with NEON; every C library in use on ARM Linux provides
// getauxval, not every one names the bit.
bool RunsNeonKernel() {
  constexpr unsigned long kHwcapNeon = 1ul << 12;
  return (getauxval(AT_HWCAP) & kHwcapNeon) != 0;
}

}  // namespace b64::base64
