#include "platform/io/errno_text.h"

#include <cstring>
#include <string_view>

#include "platform/io/glibc_errno_words.h"

namespace b64 {
namespace {

// glibc's words for every error, whatever the C library: its own where it
// is glibc (the table is then left out at the link), else the program's copy.
std::string_view Description(int errnum) {
#if defined(__GLIBC__)
  // strerrordesc_np answers null for unknown numbers, where strerror would
  // invent an "Unknown error N" text.
  const char* description = ::strerrordesc_np(errnum);
  return description == nullptr ? std::string_view() : std::string_view(description);
#else
  return GlibcErrnoWords(errnum);
#endif
}

}  // namespace

std::string ErrnoText(int errnum) {
  const std::string_view description = Description(errnum);
  if (description.empty()) return "errno " + std::to_string(errnum);
  std::string text(description);
  if (text.size() >= 2 && text[1] >= 'a' && text[1] <= 'z' && text[0] >= 'A' && text[0] <= 'Z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

}  // namespace b64
