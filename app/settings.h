#pragma once

#include <cstdint>

namespace b64 {

// What the command line chose. Written while it is read, only read afterwards.
struct Settings {
  bool decode = false;
  bool igngarbage = false;
  std::int32_t wrap = 76;  // 32 bits on every platform, so limits and refusals match the 32-bit target
};

}  // namespace b64
