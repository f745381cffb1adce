#include "helpers.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace b64cli {

std::string RefEncode(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(v >> shift) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t v = at(i) << 16;
    text += kAlphabet[(v >> 18) & 63];
    text += kAlphabet[(v >> 12) & 63];
    text += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8);
    text += kAlphabet[(v >> 18) & 63];
    text += kAlphabet[(v >> 12) & 63];
    text += kAlphabet[(v >> 6) & 63];
    text += '=';
  }
  return text;
}

std::string RefWrap(const std::string& text, std::size_t width) {
  if (width == 0) return text;
  std::string out;
  out.reserve(text.size() + text.size() / width);
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if ((i + 1) % width == 0) out += '\n';
  }
  return out;
}

std::string Usage(const std::string& argv0) {
  return "Usage of " + argv0 + ":\n" +
         "  -d\t\n"
         "  -decode\n"
         "    \tDecode mode. Default is encode mode.\n"
         "  -i\t\n"
         "  -ignore-garbage\n"
         "    \tIgnore unrecognized bytes.\n"
         "  -w int\n"
         "    \t (default 76)\n"
         "  -wrap int\n"
         "    \tWrap lines during encoding. (default 76)\n";
}

std::string UsageOfTarget() { return Usage(GetTarget().binary); }

std::string RandomBytes(std::size_t n, std::uint32_t seed) {
  std::string out(n, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ULL ^ seed;
  for (std::size_t i = 0; i < n; ++i) {
    // xorshift64*
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    out[i] = static_cast<char>((x * 0x2545F4914F6CDD1DULL) >> 56);
  }
  return out;
}

void CliTest::SetUp() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                      "/b64-cli-XXXXXX";
  ASSERT_NE(::mkdtemp(templ.data()), nullptr) << "cannot make a scratch directory";
  dir_ = templ;
}

void CliTest::TearDown() {
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

std::string CliTest::WriteFile(const std::string& name, const std::string& content) const {
  const std::string path = Path(name);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
  f.close();
  EXPECT_TRUE(f.good()) << "cannot write " << path;
  return path;
}

std::string CliTest::ReadFile(const std::string& path) const {
  std::ifstream f(path, std::ios::binary);
  EXPECT_TRUE(f.good()) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

Result CliTest::Go(std::vector<std::string> args, std::string stdin_bytes) const {
  Run run;
  run.args = std::move(args);
  run.stdin_bytes = std::move(stdin_bytes);
  return Go(std::move(run));
}

Result CliTest::Go(Run run) const {
  if (run.cwd.empty()) run.cwd = dir_;
  return Execute(run);
}

}  // namespace b64cli
