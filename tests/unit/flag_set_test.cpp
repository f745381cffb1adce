// The option parser with the program's option table: every option form,
// where scanning ends, the messages for each fault, help requests, the
// boolean spellings and the usage text.
#include "platform/flags/flag_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/reference.h"

namespace b64::flags {
namespace {

using Outcome = FlagParse::Outcome;

// The variables the options write to. Parse stores through the references given to Declare, so a
// Values object must outlive the FlagSet bound to it.
struct Values {
  bool decode = true;  // deliberately not the defaults: declaring the options must set them
  bool igngarbage = true;
  std::int32_t wrap = -1;
};

// The program's six options, in the program's order.
FlagSet Declare(Values& v) {
  // The short and long names of an option are bound to the same variable, so whichever comes later
  // on the command line decides. Both names must declare the same default, because each
  // declaration sets the variable.
  FlagSet flags;
  flags.BoolVar(v.decode, "d", false, "");
  flags.BoolVar(v.decode, "decode", false, "Decode mode. Default is encode mode.");
  flags.BoolVar(v.igngarbage, "i", false, "");
  flags.BoolVar(v.igngarbage, "ignore-garbage", false, "Ignore unrecognized bytes.");
  flags.IntVar(v.wrap, "w", 76, "");
  flags.IntVar(v.wrap, "wrap", 76, "Wrap lines during encoding.");
  return flags;
}

// Brackets each argument so that empty ones and ones with spaces stay visible in a failure
// message: {"-w", ""} gives "[-w] []".
std::string Join(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += (out.empty() ? "[" : " [") + a + "]";
  return out;
}

// ---------------------------------------------------------------------------
// Successful reads: final settings and remaining arguments.

struct Accepted {
  // The command line without the program name, followed by the settings and the leftover arguments
  // that reading it must give.
  std::vector<std::string> args;
  bool decode;
  bool igngarbage;
  std::int32_t wrap;
  std::vector<std::string> rest;
};

// GoogleTest finds this by argument-dependent lookup and prints the command line instead of the
// raw bytes of the struct.
void PrintTo(const Accepted& c, std::ostream* os) { *os << Join(c.args); }

class FlagSetAccepts : public ::testing::TestWithParam<Accepted> {};

TEST_P(FlagSetAccepts, SetsTheSettingsAndLeavesTheRest) {
  const Accepted& c = GetParam();
  Values v;
  const FlagParse got = Declare(v).Parse(c.args);
  // Stops the test here on a failed parse and shows the parser's message, since the settings and
  // leftover arguments would mean little after that.
  ASSERT_EQ(got.outcome, Outcome::kOk) << got.message;
  EXPECT_EQ(v.decode, c.decode);
  EXPECT_EQ(v.igngarbage, c.igngarbage);
  EXPECT_EQ(v.wrap, c.wrap);
  EXPECT_EQ(got.rest, c.rest);
}

using Args = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(Defaults, FlagSetAccepts,
                         ::testing::Values(Accepted{{}, false, false, 76, {}},
                                           Accepted{{"file"}, false, false, 76, {"file"}}),
                         [](const auto& info) {
                           // GoogleTest needs case names that are unique within a suite and free
                           // of punctuation, so the index is passed along with the text of the
                           // arguments.
                           return cases::CaseName(info.index, cases::CaseText(info.param.args));
                         });

// One or two dashes are equal, and a boolean may stand alone, meaning true, or carry a value after
// "=". Every case starts from a freshly declared set, so the setting not named must be at its
// default.
INSTANTIATE_TEST_SUITE_P(
    BooleanForms, FlagSetAccepts,
    ::testing::Values(Accepted{{"-d"}, true, false, 76, {}}, Accepted{{"--d"}, true, false, 76, {}},
                      Accepted{{"-decode"}, true, false, 76, {}}, Accepted{{"--decode"}, true, false, 76, {}},
                      Accepted{{"-d=true"}, true, false, 76, {}}, Accepted{{"--decode=1"}, true, false, 76, {}},
                      Accepted{{"-i"}, false, true, 76, {}}, Accepted{{"--i"}, false, true, 76, {}},
                      Accepted{{"-ignore-garbage"}, false, true, 76, {}},
                      Accepted{{"--ignore-garbage=T"}, false, true, 76, {}},
                      Accepted{{"-d", "-i"}, true, true, 76, {}}),
    [](const auto& info) { return cases::CaseName(info.index, cases::CaseText(info.param.args)); });

// Options that share a variable override one another in the order given. In "-i -ignore-garbage=f
// -i=1" the setting goes true, false, true; in "-w 5 -wrap=7" wrap ends at 7.
INSTANTIATE_TEST_SUITE_P(LastOneWins, FlagSetAccepts,
                         ::testing::Values(Accepted{{"-d", "-decode=false"}, false, false, 76, {}},
                                           Accepted{{"-decode=false", "-d"}, true, false, 76, {}},
                                           Accepted{{"--decode", "--d=0"}, false, false, 76, {}},
                                           Accepted{{"-i", "-ignore-garbage=f", "-i=1"}, false, true, 76, {}},
                                           Accepted{{"-w", "5", "-w", "6"}, false, false, 6, {}},
                                           Accepted{{"-w", "5", "-wrap=7"}, false, false, 7, {}},
                                           Accepted{{"--wrap=7", "-w=0"}, false, false, 0, {}}),
                         [](const auto& info) {
                           return cases::CaseName(info.index, cases::CaseText(info.param.args));
                         });

// The prefix picks the base: "010" is octal 8, "0x4c" is 4*16+12 = 76 and "0b1_0" is binary 2,
// with single underscores allowed between digits. The lowest value is written as -2147483647 - 1
// because the literal 2147483648 doesn't fit a 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    IntegerForms, FlagSetAccepts,
    ::testing::Values(Accepted{{"-w", "0"}, false, false, 0, {}}, Accepted{{"-w=0"}, false, false, 0, {}},
                      Accepted{{"--wrap", "0"}, false, false, 0, {}}, Accepted{{"-wrap=0"}, false, false, 0, {}},
                      Accepted{{"--w", "12"}, false, false, 12, {}}, Accepted{{"--w=12"}, false, false, 12, {}},
                      Accepted{{"-wrap", "12"}, false, false, 12, {}}, Accepted{{"--wrap=12"}, false, false, 12, {}},
                      Accepted{{"-w", "010"}, false, false, 8, {}}, Accepted{{"-w", "0x4c"}, false, false, 76, {}},
                      Accepted{{"-w", "7_6"}, false, false, 76, {}}, Accepted{{"-w=0b1_0"}, false, false, 2, {}},
                      // the following argument is the value even when it begins with a dash
                      Accepted{{"-w", "-5"}, false, false, -5, {}}, Accepted{{"-wrap", "-0x10"}, false, false, -16, {}},
                      Accepted{{"-w", "-2147483648"}, false, false, -2147483647 - 1, {}},
                      Accepted{{"-w", "2147483647"}, false, false, 2147483647, {}},
                      Accepted{{"-w=-2147483648"}, false, false, -2147483647 - 1, {}},
                      // with "=" the next argument stays
                      Accepted{{"-w=5", "7"}, false, false, 5, {"7"}},
                      Accepted{{"-w", "5", "7"}, false, false, 5, {"7"}}),
    [](const auto& info) { return cases::CaseName(info.index, cases::CaseText(info.param.args)); });

// A boolean takes a value only through "=". In "-d false" decode therefore becomes true and
// "false" is the first plain argument, which also ends scanning: in "-decode true -i" the "-i" is
// left over and igngarbage stays false.
INSTANTIATE_TEST_SUITE_P(BooleansNeverTakeTheNextArgument, FlagSetAccepts,
                         ::testing::Values(Accepted{{"-d", "false"}, true, false, 76, {"false"}},
                                           Accepted{{"-d", "0"}, true, false, 76, {"0"}},
                                           Accepted{{"-decode", "true", "-i"}, true, false, 76, {"true", "-i"}},
                                           Accepted{{"-i", "f"}, false, true, 76, {"f"}}),
                         [](const auto& info) {
                           return cases::CaseName(info.index, cases::CaseText(info.param.args));
                         });

// The first "--" ends scanning and is itself removed, so "-- --" leaves one "--". A lone "-", an
// empty string or any argument without a leading dash also ends scanning, but stays as the first
// leftover argument.
INSTANTIATE_TEST_SUITE_P(
    WhereScanningEnds, FlagSetAccepts,
    ::testing::Values(Accepted{{"--"}, false, false, 76, {}}, Accepted{{"--", "-d"}, false, false, 76, {"-d"}},
                      Accepted{{"-d", "--", "-i", "x"}, true, false, 76, {"-i", "x"}},
                      Accepted{{"--", "--"}, false, false, 76, {"--"}},
                      Accepted{{"--", "-w"}, false, false, 76, {"-w"}}, Accepted{{"-"}, false, false, 76, {"-"}},
                      Accepted{{"-", "-d"}, false, false, 76, {"-", "-d"}},
                      Accepted{{"-i", "-", "-d"}, false, true, 76, {"-", "-d"}}, Accepted{{""}, false, false, 76, {""}},
                      Accepted{{"", "-d"}, false, false, 76, {"", "-d"}}, Accepted{{"x"}, false, false, 76, {"x"}},
                      Accepted{{"file.txt", "-d"}, false, false, 76, {"file.txt", "-d"}},
                      Accepted{{"-d", "file.txt", "-i", "--", "-x"}, true, false, 76, {"file.txt", "-i", "--", "-x"}},
                      Accepted{{"=", "-d"}, false, false, 76, {"=", "-d"}},
                      // a value taken by -w is not looked at as an option or a terminator
                      Accepted{{"-w", "1", "--", "-w", "2"}, false, false, 1, {"-w", "2"}}),
    [](const auto& info) { return cases::CaseName(info.index, cases::CaseText(info.param.args)); });

// ---------------------------------------------------------------------------
// Help requests: recognised only as "h" and "help", with any dashes and value.

class FlagSetHelp : public ::testing::TestWithParam<Args> {};

// Only the outcome is checked, because options ahead of the request, such as "-d" in "-d -h", may
// already have been read.
TEST_P(FlagSetHelp, AsksForHelp) {
  Values v;
  EXPECT_EQ(Declare(v).Parse(GetParam()).outcome, Outcome::kHelp);
}

// Arguments are read from left to right, so a help request wins over faults that follow it: "-x"
// after "--help", or "-w" with the bad value "x" after "-h". A value attached to the request, even
// "no", doesn't cancel it.
INSTANTIATE_TEST_SUITE_P(Requests, FlagSetHelp,
                         ::testing::Values(Args{"-h"}, Args{"--h"}, Args{"-help"}, Args{"--help"}, Args{"-help=1"},
                                           Args{"-h="}, Args{"--help=no"}, Args{"-d", "-h"},
                                           Args{"-w", "5", "--help", "-x"}, Args{"-h", "-w", "x"}, Args{"-help", "-w"}),
                         [](const auto& info) { return cases::CaseName(info.index, cases::CaseText(info.param)); });

// ---------------------------------------------------------------------------
// Malformed command lines: the one line naming the first fault.

struct Malformed {
  std::vector<std::string> args;
  // The exact message, with no line feed at its end.
  std::string message;
};

void PrintTo(const Malformed& c, std::ostream* os) { *os << Join(c.args); }

class FlagSetRefuses : public ::testing::TestWithParam<Malformed> {};

// Compares the whole message, so a change in wording, quoting or the number of dashes shown fails
// the test.
TEST_P(FlagSetRefuses, NamesTheFault) {
  Values v;
  const FlagParse got = Declare(v).Parse(GetParam().args);
  EXPECT_EQ(got.outcome, Outcome::kMalformed);
  EXPECT_EQ(got.message, GetParam().message);
}

// At most two dashes belong to the prefix. What follows must not be empty, nor start with another
// dash or with "=": "---d" leaves "-d" and "--=x" leaves "=x", so both are refused. The message
// repeats the argument exactly as typed, dashes and value included.
INSTANTIATE_TEST_SUITE_P(
    BadSyntax, FlagSetRefuses,
    ::testing::Values(Malformed{{"---d"}, "bad flag syntax: ---d"}, Malformed{{"-=1"}, "bad flag syntax: -=1"},
                      Malformed{{"-="}, "bad flag syntax: -="}, Malformed{{"--=x"}, "bad flag syntax: --=x"},
                      Malformed{{"---"}, "bad flag syntax: ---"},
                      Malformed{{"---wrap=5"}, "bad flag syntax: ---wrap=5"},
                      Malformed{{"-d", "-=", "-x"}, "bad flag syntax: -="}),
    [](const auto& info) { return cases::CaseName(info.index, cases::CaseText(info.param.args)); });

// Names must match in full and in case: "-dec" is no short form of "-decode", and "-hh" is no help
// request. Unlike a syntax fault, the message shows the name behind a single dash and without its
// value, so "--x=1=2" is reported as "-x".
INSTANTIATE_TEST_SUITE_P(
    NotDefined, FlagSetRefuses,
    ::testing::Values(Malformed{{"-x"}, "flag provided but not defined: -x"},
                      Malformed{{"--x=1"}, "flag provided but not defined: -x"},
                      Malformed{{"-x="}, "flag provided but not defined: -x"},
                      Malformed{{"-D"}, "flag provided but not defined: -D"},
                      Malformed{{"-dec"}, "flag provided but not defined: -dec"},
                      Malformed{{"-ignore_garbage"}, "flag provided but not defined: -ignore_garbage"},
                      Malformed{{"-hh"}, "flag provided but not defined: -hh"},
                      Malformed{{"--x=1=2"}, "flag provided but not defined: -x"},
                      // scanning stops at the first fault
                      Malformed{{"-x", "-h"}, "flag provided but not defined: -x"},
                      Malformed{{"-d", "-y", "-z"}, "flag provided but not defined: -y"}),
    [](const auto& info) { return cases::CaseName(info.index, cases::CaseText(info.param.args)); });

// The value starts after the first "=", so "-d=1=2" has the value "1=2". The message escapes
// double quotes and backslashes inside the quoted value but leaves the letter é as it is. An empty
// value is refused rather than taken as true.
INSTANTIATE_TEST_SUITE_P(
    InvalidBoolean, FlagSetRefuses,
    ::testing::Values(Malformed{{"-d=yes"}, "invalid boolean value \"yes\" for -d: parse error"},
                      Malformed{{"-d="}, "invalid boolean value \"\" for -d: parse error"},
                      Malformed{{"--decode=yes"}, "invalid boolean value \"yes\" for -decode: parse error"},
                      Malformed{{"-i=2"}, "invalid boolean value \"2\" for -i: parse error"},
                      Malformed{{"--ignore-garbage="}, "invalid boolean value \"\" for -ignore-garbage: parse error"},
                      Malformed{{"-d=1=2"}, "invalid boolean value \"1=2\" for -d: parse error"},
                      Malformed{{"-d=a\"b\\c"}, "invalid boolean value \"a\\\"b\\\\c\" for -d: parse error"},
                      Malformed{{"-d=é"}, "invalid boolean value \"é\" for -d: parse error"},
                      Malformed{{"-d=yes", "-x"}, "invalid boolean value \"yes\" for -d: parse error"}),
    [](const auto& info) { return cases::CaseName(info.index, cases::CaseText(info.param.args)); });

// The message names the spelling that was used, with one dash: "--wrap" is reported as "-wrap",
// not "-w". In the last case the first "-w" takes "5", and it is the second one that has nothing
// after it.
INSTANTIATE_TEST_SUITE_P(MissingArgument, FlagSetRefuses,
                         ::testing::Values(Malformed{{"-w"}, "flag needs an argument: -w"},
                                           Malformed{{"--w"}, "flag needs an argument: -w"},
                                           Malformed{{"-wrap"}, "flag needs an argument: -wrap"},
                                           Malformed{{"--wrap"}, "flag needs an argument: -wrap"},
                                           Malformed{{"-d", "-w", "5", "-w"}, "flag needs an argument: -w"}),
                         [](const auto& info) {
                           return cases::CaseName(info.index, cases::CaseText(info.param.args));
                         });

// Which fault is reported depends on where reading the digits stops. 2147483648 and 4294967295 fit
// in 32 unsigned bits, so a trailing "x" is still reached and gives a parse error; 99999999999 is
// past that limit and counts as out of range despite its "x". "08" fails because the leading zero
// makes it octal, which has no digit 8.
INSTANTIATE_TEST_SUITE_P(
    InvalidInteger, FlagSetRefuses,
    ::testing::Values(Malformed{{"-w", "08"}, "invalid value \"08\" for flag -w: parse error"},
                      Malformed{{"--wrap=x"}, "invalid value \"x\" for flag -wrap: parse error"},
                      // an empty value after "=" is a value, not a missing argument
                      Malformed{{"-w="}, "invalid value \"\" for flag -w: parse error"},
                      Malformed{{"-w", ""}, "invalid value \"\" for flag -w: parse error"},
                      // the argument after -w is its value, even "--"
                      Malformed{{"-w", "--", "5"}, "invalid value \"--\" for flag -w: parse error"},
                      Malformed{{"-w", "-d"}, "invalid value \"-d\" for flag -w: parse error"},
                      Malformed{{"-w=5=6"}, "invalid value \"5=6\" for flag -w: parse error"},
                      Malformed{{"-w", "2147483648"}, "invalid value \"2147483648\" for flag -w: value out of range"},
                      Malformed{{"-w", "-2147483649"}, "invalid value \"-2147483649\" for flag -w: value out of range"},
                      Malformed{{"-wrap=99999999999x"},
                                "invalid value \"99999999999x\" for flag -wrap: value out of range"},
                      Malformed{{"-w", "2147483648x"}, "invalid value \"2147483648x\" for flag -w: parse error"},
                      Malformed{{"-w", "4294967295x"}, "invalid value \"4294967295x\" for flag -w: parse error"},
                      Malformed{{"-w", "0x"}, "invalid value \"0x\" for flag -w: parse error"},
                      Malformed{{"-w", "1__2"}, "invalid value \"1__2\" for flag -w: parse error"},
                      Malformed{{"-w", "a\"b\\"}, "invalid value \"a\\\"b\\\\\" for flag -w: parse error"},
                      Malformed{{"-w", "x", "-y"}, "invalid value \"x\" for flag -w: parse error"}),
    [](const auto& info) { return cases::CaseName(info.index, cases::CaseText(info.param.args)); });

// ---------------------------------------------------------------------------
// The boolean spellings.

struct BoolSpelling {
  std::string value;
  bool means;
};

void PrintTo(const BoolSpelling& c, std::ostream* os) { *os << '"' << c.value << '"'; }

class FlagSetBooleanValue : public ::testing::TestWithParam<BoolSpelling> {};

// Sets decode one way with a first option, then gives the spelling under test through the short
// and the long name, each on a fresh Values.
TEST_P(FlagSetBooleanValue, SetsTheSettingAccordingly) {
  const BoolSpelling& c = GetParam();
  for (const std::string& before : {std::string("-d"), std::string("-decode=0")}) {
    // Start from the opposite of the expected value so a value that is
    // ignored cannot pass.
    if ((before == "-d") == c.means) continue;
    for (const std::string& form : {"-d=" + c.value, "--decode=" + c.value}) {
      SCOPED_TRACE(before + " " + form);
      Values v;
      const FlagParse got = Declare(v).Parse(Args{before, form});
      ASSERT_EQ(got.outcome, Outcome::kOk) << got.message;
      EXPECT_EQ(v.decode, c.means);
      EXPECT_TRUE(got.rest.empty());
    }
  }
}

// Each meaning has six spellings: a digit, a letter in either case, and the word in lower case,
// upper case or with a capital first letter.
INSTANTIATE_TEST_SUITE_P(
    AllSpellings, FlagSetBooleanValue,
    ::testing::Values(BoolSpelling{"1", true}, BoolSpelling{"t", true}, BoolSpelling{"T", true},
                      BoolSpelling{"TRUE", true}, BoolSpelling{"true", true}, BoolSpelling{"True", true},
                      BoolSpelling{"0", false}, BoolSpelling{"f", false}, BoolSpelling{"F", false},
                      BoolSpelling{"FALSE", false}, BoolSpelling{"false", false}, BoolSpelling{"False", false}),
    [](const auto& info) { return cases::CaseName(info.index, cases::CaseText(info.param.value)); });

class FlagSetBooleanRefused : public ::testing::TestWithParam<std::string> {};

TEST_P(FlagSetBooleanRefused, IsAParseError) {
  Values v;
  const FlagParse got = Declare(v).Parse(Args{"-i=" + GetParam()});
  EXPECT_EQ(got.outcome, Outcome::kMalformed);
  // The value can go into the expected text unescaped because none of the spellings below holds a
  // double quote or a backslash; a new one that does would need escaping here.
  EXPECT_EQ(got.message, "invalid boolean value \"" + GetParam() + "\" for -i: parse error");
}

// Near misses: mixed case such as "tRUE", signed or zero-padded digits, surrounding spaces, and
// words one letter too long or cut short. The value must match an accepted spelling exactly, with
// no trimming and no reading as a number.
INSTANTIATE_TEST_SUITE_P(OtherSpellings, FlagSetBooleanRefused,
                         ::testing::Values("yes", "no", "y", "n", "on", "off", "tRUE", "TRue", "fALSE", "2", "-1", "+1",
                                           "01", "00", "0x1", " 1", "1 ", "true ", "truee", "tr"),
                         [](const auto& info) { return cases::CaseName(info.index, cases::CaseText(info.param)); });

// ---------------------------------------------------------------------------
// Declaration and usage text.

TEST(FlagSetDeclare, SetsEachSettingToItsDefault) {
  // Every variable starts with a value other than the default it is about to be given, so each
  // declaration has to write to its variable for the checks to pass.
  bool b = true;
  bool t = false;
  std::int32_t n = 5;
  std::int32_t m = 5;
  FlagSet flags;
  flags.BoolVar(b, "b", false, "");
  flags.BoolVar(t, "t", true, "");
  flags.IntVar(n, "n", 76, "");
  flags.IntVar(m, "m", -3, "");
  EXPECT_FALSE(b);
  EXPECT_TRUE(t);
  EXPECT_EQ(n, 76);
  EXPECT_EQ(m, -3);

  // Parsing an empty command line must succeed and leave the declared defaults in place.
  const FlagParse got = flags.Parse(Args{});
  EXPECT_EQ(got.outcome, Outcome::kOk);
  EXPECT_TRUE(got.rest.empty());
  EXPECT_FALSE(b);
  EXPECT_TRUE(t);
  EXPECT_EQ(n, 76);
  EXPECT_EQ(m, -3);
}

TEST(FlagSetDeclare, TheProgramsOptionsStartAtTheirDefaults) {
  Values v;
  // The returned set is dropped at once: declaring alone writes the defaults, and they stay in v
  // without any call to Parse.
  Declare(v);
  EXPECT_FALSE(v.decode);
  EXPECT_FALSE(v.igngarbage);
  EXPECT_EQ(v.wrap, 76);
}

// The expected text for the program name "b64", shared by the usage tests below.
const std::string kProgramUsage = reference::Usage("b64");

TEST(FlagSetUsage, ProgramsTextByteForByte) {
  Values v;
  EXPECT_EQ(Declare(v).Usage("b64"), kProgramUsage);
}

TEST(FlagSetUsage, NamesArgumentZeroAsGiven) {
  Values v;
  const FlagSet flags = Declare(v);
  // Cuts off the heading line so that the same option list can be expected under other program
  // names. The name is printed as given: a path isn't shortened, a space isn't quoted, and an
  // empty name leaves "Usage of :".
  const std::string body = kProgramUsage.substr(std::string("Usage of b64:\n").size());
  EXPECT_EQ(flags.Usage("/usr/local/bin/b64"), "Usage of /usr/local/bin/b64:\n" + body);
  EXPECT_EQ(flags.Usage("./my b64"), "Usage of ./my b64:\n" + body);
  EXPECT_EQ(flags.Usage(""), "Usage of :\n" + body);
}

TEST(FlagSetUsage, ListsOptionsInByteOrderOfNames) {
  Values v;
  FlagSet flags;
  // Declares the six options in exactly the reverse of Declare's order and expects the same text,
  // so the listing can't depend on the order of declaration.
  flags.IntVar(v.wrap, "wrap", 76, "Wrap lines during encoding.");
  flags.IntVar(v.wrap, "w", 76, "");
  flags.BoolVar(v.igngarbage, "ignore-garbage", false, "Ignore unrecognized bytes.");
  flags.BoolVar(v.igngarbage, "i", false, "");
  flags.BoolVar(v.decode, "decode", false, "Decode mode. Default is encode mode.");
  flags.BoolVar(v.decode, "d", false, "");
  EXPECT_EQ(flags.Usage("b64"), kProgramUsage);

  bool a = false;
  bool b = false;
  bool upper = false;
  FlagSet mixed;
  mixed.BoolVar(b, "b", false, "");
  mixed.BoolVar(a, "a", false, "");
  mixed.BoolVar(upper, "Z", false, "");
  // Byte order puts upper case before lower case: 'Z' is 0x5A and 'a' is 0x61, so "-Z" comes first
  // even though it was declared last.
  EXPECT_EQ(mixed.Usage("p"), "Usage of p:\n  -Z\t\n  -a\t\n  -b\t\n");
}

// One option and the text it must produce in the listing; is_int chooses which kind of option is
// declared.
struct UsageEntry {
  // Describes the layout being tested. It names the case and appears in failure output, but takes
  // no part in the comparison.
  std::string what;
  bool is_int;
  std::string name;
  std::int32_t default_value;  // for a boolean: 0 or 1
  std::string help;
  // The option's part of the usage text, without the "Usage of" heading, which the test adds.
  std::string entry;
};

void PrintTo(const UsageEntry& c, std::ostream* os) { *os << c.what; }

class FlagSetUsageEntry : public ::testing::TestWithParam<UsageEntry> {};

// Declares a single option in a set of its own, so the whole usage text is the heading plus that
// one entry.
TEST_P(FlagSetUsageEntry, IsLaidOutByTheRules) {
  const UsageEntry& c = GetParam();
  bool b = false;
  std::int32_t n = 0;
  FlagSet flags;
  if (c.is_int) {
    flags.IntVar(n, c.name, c.default_value, c.help);
  } else {
    flags.BoolVar(b, c.name, c.default_value != 0, c.help);
  }
  EXPECT_EQ(flags.Usage("p"), "Usage of p:\n" + c.entry);
}

// A one-letter boolean has its help after a tab on the same line; a longer name or an integer
// option moves it to a new line after four spaces and a tab, and further help lines get the same
// indent. An integer also shows "int" after its name. The default is noted at the end of the last
// help line, and only when it isn't false or zero: name "n", default -3 and help "h" give "-n
// int", then "h (default -3)".
INSTANTIATE_TEST_SUITE_P(
    Layouts, FlagSetUsageEntry,
    ::testing::Values(
        UsageEntry{"one-letter boolean, tab on the same line", false, "x", 0, "help", "  -x\thelp\n"},
        UsageEntry{"two-letter boolean, help on its own line", false, "xy", 0, "help", "  -xy\n    \thelp\n"},
        UsageEntry{"one-letter integer", true, "n", 0, "help", "  -n int\n    \thelp\n"},
        UsageEntry{"boolean default true", false, "x", 1, "", "  -x\t (default true)\n"},
        UsageEntry{"long boolean default true", false, "long", 1, "h", "  -long\n    \th (default true)\n"},
        UsageEntry{"integer default zero has no note", true, "n", 0, "", "  -n int\n    \t\n"},
        UsageEntry{"negative integer default", true, "n", -3, "h", "  -n int\n    \th (default -3)\n"},
        UsageEntry{"line feeds inside the help", false, "long", 0, "one\ntwo\nthree",
                   "  -long\n    \tone\n    \ttwo\n    \tthree\n"},
        UsageEntry{"line feed inside the help before a default note", true, "n", 8, "one\ntwo",
                   "  -n int\n    \tone\n    \ttwo (default 8)\n"}),
    [](const auto& info) { return cases::CaseName(info.index, cases::CaseText(info.param.what)); });

}  // namespace
}  // namespace b64::flags
