/*
 * Supplies the expected values and the scratch-directory fixture that the command-line tests
 * compare the program against. Check is the path a table case takes: it creates the case's
 * directories and files, runs the program through Go, then compares both output streams and the
 * exit status. SetUp must have filled dir_ first, because relative names, "@DIR@" marks and the
 * default working directory all resolve against it. Byte comparisons go through SameBytes, which
 * prints its excerpts with Escape.
 */
#include "helpers.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/case_name.h"
#include "tests/support/reference.h"

namespace b64cli {

std::string RefEncode(const std::string& bytes) { return b64::reference::Encode(bytes); }

std::string RefWrap(const std::string& text, std::size_t width) {
  // Also keeps zero out of the division and the remainder below.
  if (width == 0) return text;
  std::string out;
  out.reserve(text.size() + text.size() / width);
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // A full last line gets its line feed too: at width 76, 152 characters become 154 bytes, while
    // 150 become 151.
    if ((i + 1) % width == 0) out += '\n';
  }
  return out;
}

std::string Usage(const std::string& argv0) { return b64::reference::Usage(argv0); }

std::string UsageOfTarget() { return Usage(GetTarget().binary); }

std::string RandomBytes(std::size_t n, std::uint32_t seed) {
  std::string out(n, '\0');
  // The seed changes only the low 32 bits, so the state cannot start at zero, where xorshift would
  // stay for good.
  std::uint64_t x = 0x9E3779B97F4A7C15ULL ^ seed;
  for (std::size_t i = 0; i < n; ++i) {
    // xorshift64*
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    // Takes the top byte of the product. Output depends only on seed and position, so a longer run
    // with the same seed begins with the shorter one.
    out[i] = static_cast<char>((x * 0x2545F4914F6CDD1DULL) >> 56);
  }
  return out;
}

std::string Escape(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : bytes) {
    // Plain char may be signed; unsigned keeps bytes from 0x80 up valid as indexes into kHex, so
    // 0xff becomes \xff.
    const auto b = static_cast<unsigned char>(ch);
    if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b == '\\' || b == '"') {
      out += '\\';
      out += ch;
    } else if (b >= 0x20 && b < 0x7f) {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return '"' + out + '"';
}

::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  constexpr std::size_t kShort = 300;
  if (actual.size() <= kShort && expected.size() <= kShort) {
    return ::testing::AssertionFailure() << "\n  actual:   " << Escape(actual) << "\n  expected: " << Escape(expected);
  }
  // Stops at the first difference, or at the shorter length when one string is a prefix of the
  // other. Neither substr below can then start past its end. A difference at offset 100 shows
  // bytes 80 to 139.
  std::size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  const std::size_t from = i < 20 ? 0 : i - 20;
  return ::testing::AssertionFailure() << "\n  actual " << actual.size() << " bytes, expected " << expected.size()
                                       << " bytes; first difference at offset " << i << "\n  actual   from " << from
                                       << ": " << Escape(actual.substr(from, 60)) << "\n  expected from " << from
                                       << ": " << Escape(expected.substr(from, 60));
}

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name << ": args";
  for (const std::string& a : c.args) *os << ' ' << Escape(a);
  *os << ", stdin " << Escape(c.in.substr(0, 80)) << (c.in.size() > 80 ? "..." : "");
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return b64::cases::CaseName(info.index, info.param.name);
}

Case Malformed(std::string name, std::vector<std::string> args, std::string message) {
  Case c;
  c.name = std::move(name);
  c.args = std::move(args);
  c.err = std::move(message) + "\n";
  c.code = 2;
  c.usage = true;
  return c;
}

namespace {

std::string ReplaceDir(std::string text, const std::string& dir) {
  static const std::string kMark = "@DIR@";
  for (std::size_t at = text.find(kMark); at != std::string::npos; at = text.find(kMark, at)) {
    text.replace(at, kMark.size(), dir);
    // Steps over the inserted path, so a directory name that itself held the mark could not loop
    // forever.
    at += dir.size();
  }
  return text;
}

}  // namespace

void CliTest::Check(const Case& c) {
  for (const std::string& d : c.dirs) {
    // create_directories returns false for a directory that already exists, so listing "a/b"
    // before "a" fails the case. Directories come before files so that files can be placed in
    // them.
    ASSERT_TRUE(std::filesystem::create_directories(Path(d))) << d;
  }
  for (const auto& [name, content] : c.files) WriteFile(name, content);
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(ReplaceDir(a, dir_));
  const Result r = Go(args, c.in);
  std::string err = ReplaceDir(c.err, dir_);
  // Appended after the replacement, so the usage text is compared exactly as generated.
  if (c.usage) err += UsageOfTarget();
  EXPECT_TRUE(SameBytes(r.out, c.out)) << "standard output";
  EXPECT_TRUE(SameBytes(r.err, err)) << "standard error";
  EXPECT_EQ(r.Status(), Exit(c.code));
}

void CliTest::SetUp() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/b64-cli-XXXXXX";
  // mkdtemp overwrites the X's in place and so needs a writable buffer. dir_ is set only after it
  // succeeds, which leaves TearDown nothing to remove otherwise.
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
  // Closing before the check lets a failed final flush show up in good().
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
  Invocation run;
  run.args = std::move(args);
  run.stdin_bytes = std::move(stdin_bytes);
  return Go(std::move(run));
}

Result CliTest::Go(Invocation run) const {
  // A caller's own working directory is kept; only an empty one becomes the scratch directory.
  if (run.cwd.empty()) run.cwd = dir_;
  return Execute(run);
}

}  // namespace b64cli

namespace b64cli {

// The one test body shared by every table of cases; each table is
// instantiated under its own prefix in the test files.
TEST_P(CaseTest, Run) { Check(GetParam()); }

}  // namespace b64cli
