// Shared pieces of the command-line tests: an independent reference
// encoder, the expected usage text, deterministic test data and a fixture
// with a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "process.h"

namespace b64cli {

// Standard-alphabet base64 with "=" padding, written for the tests only.
std::string RefEncode(const std::string& bytes);

// Puts a line feed after every width-th character; width 0 leaves the text
// unchanged.
std::string RefWrap(const std::string& text, std::size_t width);

// The usage text the program writes, naming argv0.
std::string Usage(const std::string& argv0);

// Usage text for the binary as the test harness starts it.
std::string UsageOfTarget();

// Reproducible pseudo-random bytes (all 256 values occur).
std::string RandomBytes(std::size_t n, std::uint32_t seed);

// Readable form of arbitrary bytes for failure messages.
std::string Escape(const std::string& bytes);

// Equality of two byte strings that reports the lengths and the first
// differing offset instead of dumping large values.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected);

// One run of the program and everything it must produce. In args and err,
// "@DIR@" stands for the scratch directory's path.
struct Case {
  std::string name{};
  std::vector<std::string> args{};
  std::string in{};                                          // standard input
  std::string out{};                                         // expected standard output
  std::string err{};                                         // expected standard error
  int code = 0;                                              // expected exit status
  bool usage = false;                                        // the usage text follows err on standard error
  std::vector<std::pair<std::string, std::string>> files{};  // created first
  std::vector<std::string> dirs{};                           // created first
};

void PrintTo(const Case& c, std::ostream* os);

// For INSTANTIATE_TEST_SUITE_P: the test name built from Case::name.
std::string CaseName(const ::testing::TestParamInfo<Case>& info);

// Message for a malformed command line: the line, then the usage text.
Case Malformed(std::string name, std::vector<std::string> args, std::string message);

// A fixture with a fresh scratch directory that is removed afterwards.
// Runs made through Go() use it as their working directory.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates a file in the scratch directory; returns its full path.
  std::string WriteFile(const std::string& name, const std::string& content) const;
  std::string ReadFile(const std::string& path) const;
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Runs the program with the given arguments and standard input bytes.
  Result Go(std::vector<std::string> args, std::string stdin_bytes = "") const;
  Result Go(Invocation run) const;

  // Sets up the files of c, runs it and checks all three outcomes.
  void Check(const Case& c);

  std::string dir_;
};

// Parameterized flavour of the fixture.
template <typename T>
class CliTestWithParam : public CliTest, public ::testing::WithParamInterface<T> {};

// Runs each Case of a table with CliTest::Check.
class CaseTest : public CliTestWithParam<Case> {};

}  // namespace b64cli
