// Reading the program's command line: settings and remaining arguments on
// success; on a help request or a fault, exactly the right text on standard
// error and no remaining arguments.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/reference.h"

namespace b64 {
namespace {

using Args = std::vector<std::string>;

std::string UsageFor(const std::string& program) { return reference::Usage(program); }

// Carries both results of one call: the arguments left over, or nullopt when the program should
// stop, and whatever was written to standard error meanwhile.
struct ReadResult {
  std::optional<std::vector<std::string>> rest;
  std::string err;
};

// Captures standard error around the call alone. GoogleTest allows one capture at a time, so each
// CaptureStderr must be matched by GetCapturedStderr before the next Read.
ReadResult Read(const std::string& program, const Args& args, Settings& settings) {
  ::testing::internal::CaptureStderr();
  ReadResult r;
  r.rest = ReadCommandLine(program, args, settings);
  r.err = ::testing::internal::GetCapturedStderr();
  return r;
}

TEST(ReadCommandLine, NoArgumentsGivesTheDefaults) {
  Settings s;
  // All three settings start away from their defaults, so the checks below pass only if
  // ReadCommandLine writes them even with no arguments.
  s.decode = true;
  s.igngarbage = true;
  s.wrap = 3;
  const ReadResult r = Read("b64", Args{}, s);
  ASSERT_TRUE(r.rest.has_value());
  EXPECT_TRUE(r.rest->empty());
  EXPECT_FALSE(s.decode);
  EXPECT_FALSE(s.igngarbage);
  EXPECT_EQ(s.wrap, 76);
  EXPECT_EQ(r.err, "");
}

TEST(ReadCommandLine, SetsEverySettingAndKeepsTheRest) {
  Settings s;
  const ReadResult r = Read("b64", Args{"-d", "--ignore-garbage", "-wrap", "-4", "in.txt", "-w", "9"}, s);
  ASSERT_TRUE(r.rest.has_value());
  // Scanning ends at "in.txt", so the later "-w" and "9" come back as plain arguments and wrap
  // keeps the -4 read before them.
  EXPECT_EQ(*r.rest, (Args{"in.txt", "-w", "9"}));
  EXPECT_TRUE(s.decode);
  EXPECT_TRUE(s.igngarbage);
  EXPECT_EQ(s.wrap, -4);
  EXPECT_EQ(r.err, "");
}

struct Refusal {
  Args args;
  std::string first_line;  // empty for a help request: the usage text alone
};

class ReadCommandLineRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(ReadCommandLineRefuses, WritesTheLineAndTheUsageText) {
  Settings s;
  const ReadResult r = Read("./b64", GetParam().args, s);
  EXPECT_FALSE(r.rest.has_value());
  const std::string line = GetParam().first_line;
  // A refusal line is followed by a line feed and then the usage text; a help request expects the
  // usage text with nothing ahead of it.
  EXPECT_EQ(r.err, (line.empty() ? "" : line + "\n") + UsageFor("./b64"));
}

// The value 2147483648 is one more than a 32-bit signed integer holds. In the last case only "-x"
// is reported, because reading stops at the first fault.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadCommandLineRefuses,
    ::testing::Values(Refusal{{"-h"}, ""}, Refusal{{"--help"}, ""}, Refusal{{"-help=1"}, ""},
                      Refusal{{"---d"}, "bad flag syntax: ---d"},
                      Refusal{{"--x=1"}, "flag provided but not defined: -x"},
                      Refusal{{"-d=yes"}, "invalid boolean value \"yes\" for -d: parse error"},
                      Refusal{{"-w"}, "flag needs an argument: -w"},
                      Refusal{{"-w", "2147483648"}, "invalid value \"2147483648\" for flag -w: value out of range"},
                      Refusal{{"-x", "-y"}, "flag provided but not defined: -x"}),
    [](const auto& info) { return cases::CaseName(info.index, cases::CaseText(info.param.args)); });

TEST(ReadCommandLine, RefusalsEndWithStatusTwo) { EXPECT_EQ(kUsageStatus, 2); }

}  // namespace
}  // namespace b64
