#include "platform/io/errno_text.h"

#include <cstring>

namespace b64 {

std::string ErrnoText(int errnum) {
  // strerrordesc_np answers null for unknown numbers, where strerror would
  // invent an "Unknown error N" text.
  const char* description = ::strerrordesc_np(errnum);
  if (description == nullptr || *description == '\0') {
    return "errno " + std::to_string(errnum);
  }
  std::string text(description);
  if (text.size() >= 2 && text[1] >= 'a' && text[1] <= 'z' && text[0] >= 'A' && text[0] <= 'Z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

}  // namespace b64
