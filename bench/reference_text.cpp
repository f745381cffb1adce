// The base64 text of a file, on one line with no line feed, worked out bit by
// bit by the test suite's own plain encoder: the benchmark checks b64's
// output against a text that b64 did not make.
//
//   reference_text FILE > TEXT

#include <cstdio>
#include <string>

#include "tests/support/reference.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: reference_text FILE\n", stderr);
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  std::string data;
  char chunk[1 << 16];
  for (std::size_t n; file != nullptr && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) data.append(chunk, n);
  if (file == nullptr || std::ferror(file) != 0) {
    std::fprintf(stderr, "reference_text: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text = b64::reference::Encode(data);
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
