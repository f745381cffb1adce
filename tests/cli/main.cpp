// Entry point of the command-line tests:
//   b64_cli_tests --binary=PATH [--prefix=CMD] [GoogleTest options]
// PATH is the program to test. CMD, split on blanks, is put in front of it
// when it is started, e.g. --prefix="qemu-mipsel -L /usr/mipsel-linux-gnu".

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

#include "process.h"

namespace {

std::vector<std::string> SplitOnBlanks(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

int UsageError(const char* argv0, const std::string& problem) {
  std::fprintf(stderr, "%s: %s\nusage: %s --binary=PATH [--prefix=CMD] [gtest options]\n", argv0, problem.c_str(),
               argv0);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);

  b64cli::Target target;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--binary=")) {
      target.binary = std::string(arg.substr(9));
    } else if (arg.starts_with("--prefix=")) {
      target.prefix = SplitOnBlanks(std::string(arg.substr(9)));
    } else {
      return UsageError(argv[0], "unknown argument " + std::string(arg));
    }
  }
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();  // listing needs no program
  if (target.binary.empty()) return UsageError(argv[0], "--binary=PATH is required");
  // Children run in scratch directories, so the path must not be relative.
  target.binary = std::filesystem::absolute(target.binary).lexically_normal().string();
  if (!std::filesystem::is_regular_file(target.binary)) {
    return UsageError(argv[0], "no such program: " + target.binary);
  }
  b64cli::SetTarget(std::move(target));
  return RUN_ALL_TESTS();
}
