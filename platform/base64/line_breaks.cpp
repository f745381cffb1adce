#include "platform/base64/line_breaks.h"

#include <cstring>

namespace b64::base64 {

std::size_t RemoveLineBreaks(Bytes text) {
  // Hot loop: text without breaks is left alone; after the first break each
  // byte is copied down and kept unless it is CR or LF.
  std::size_t i = 0;
  while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
  std::size_t kept = i;
  for (; i < text.size(); ++i) {
    const std::uint8_t byte = text[i];
    text[kept] = byte;
    kept += (byte != '\n') & (byte != '\r');
  }
  return kept;
}

}  // namespace b64::base64
