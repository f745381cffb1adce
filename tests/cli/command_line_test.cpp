// Options, their syntax, integer values, help requests and the messages for
// malformed command lines.

#include <string>
#include <vector>

#include "helpers.h"

namespace b64cli {
namespace {

// The text of a printable value as the messages quote it.
std::string Quoted(const std::string& value) {
  std::string q = "\"";
  for (const char ch : value) {
    // The backslash goes in before the character itself, so a\b comes out as "a\\b". Other
    // characters pass unchanged, which is why this suits printable values only.
    if (ch == '"' || ch == '\\') q += '\\';
    q += ch;
  }
  return q + "\"";
}

// 200 bytes encode to 268 characters, enough to see any width up to 268.
const std::string kText = RandomBytes(200, 7);

// The expected text comes from the reference encoder and wrapper of the test helpers, not from the
// program being run. Width 0 asks for a single line without breaks.
std::string EncodedAt(std::size_t width) { return RefWrap(RefEncode(kText), width); }

// ---------------------------------------------------------------- help

class HelpTest : public CliTestWithParam<std::vector<std::string>> {};

// Compares the whole of standard error with the usage text, so one extra line, such as a complaint
// about another argument, fails the test. The status is the same 2 that malformed lines give.
TEST_P(HelpTest, WritesOnlyTheUsageTextAndExits2) {
  // A named file that does not exist shows that nothing is opened.
  std::vector<std::string> args = GetParam();
  // The name goes after the request under test. If the program went on to open it, the output
  // would carry an open message and the status would be 255, as the double dash case further down
  // shows.
  args.push_back("no-such-file");
  const Result r = Go(args, "hello");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(SameBytes(r.err, UsageOfTarget()));
  EXPECT_EQ(r.Status(), Exit(2));
}

// A value attached to a help request changes nothing: -help=1 and -h=anything behave like the bare
// forms. The last two rows put the request after valid options. With -w=-3 the negative width must
// go unmentioned, because help ends the run before the width is judged.
INSTANTIATE_TEST_SUITE_P(Requests, HelpTest,
                         ::testing::Values(std::vector<std::string>{"-h"}, std::vector<std::string>{"--h"},
                                           std::vector<std::string>{"-help"}, std::vector<std::string>{"--help"},
                                           std::vector<std::string>{"-help=1"}, std::vector<std::string>{"-h=anything"},
                                           std::vector<std::string>{"-d", "-i", "-w", "5", "--help"},
                                           std::vector<std::string>{"-w=-3", "-h"}));

// An undefined option is used because its message is followed by the usage text, which names the
// program. The name holds a blank and a directory part, and both must come back unchanged.
TEST_F(CliTest, UsageTextNamesArgumentZeroAsReceived) {
  if (!DirectExec()) GTEST_SKIP() << "argument zero is chosen by the prefix command";
  Invocation run;
  run.argv0 = "any name/b64";
  run.args = {"-x"};
  const Result r = Go(run);
  EXPECT_TRUE(SameBytes(r.err, "flag provided but not defined: -x\n" + Usage("any name/b64")));
  EXPECT_EQ(r.Status(), Exit(2));
}

// ------------------------------------------------------ malformed lines

std::vector<Case> MalformedCases() {
  // Syntax faults quote the argument as typed, while the other messages name the option with a
  // single dash, so --x=1 is reported as -x. Scanning stops at the first fault: in -d -z -y -w
  // only -z is reported. An integer option takes the next argument whatever it looks like, so in
  // -w -- 5 the double dash is a bad value and not the end of the options.
  std::vector<Case> cases = {
      Malformed("three dashes", {"---d"}, "bad flag syntax: ---d"),
      Malformed("only dashes", {"---"}, "bad flag syntax: ---"),
      Malformed("equals first", {"-=1"}, "bad flag syntax: -=1"),
      Malformed("lone dash equals", {"-="}, "bad flag syntax: -="),
      Malformed("two dashes equals", {"--=x"}, "bad flag syntax: --=x"),
      Malformed("undefined", {"-x"}, "flag provided but not defined: -x"),
      Malformed("undefined long with value", {"--x=1"}, "flag provided but not defined: -x"),
      Malformed("no clustering", {"-di"}, "flag provided but not defined: -di"),
      Malformed("names are case sensitive", {"-D"}, "flag provided but not defined: -D"),
      Malformed("only the first fault", {"-d", "-z", "-y", "-w"}, "flag provided but not defined: -z"),
      Malformed("bool yes", {"-d=yes"}, "invalid boolean value \"yes\" for -d: parse error"),
      Malformed("bool empty", {"-d="}, "invalid boolean value \"\" for -d: parse error"),
      Malformed("bool mixed case", {"-d=TrUe"}, "invalid boolean value \"TrUe\" for -d: parse error"),
      Malformed("bool long name", {"--decode=yes"}, "invalid boolean value \"yes\" for -decode: parse error"),
      Malformed("bool i", {"-i=2"}, "invalid boolean value \"2\" for -i: parse error"),
      Malformed("bool ignore garbage", {"--ignore-garbage=on"},
                "invalid boolean value \"on\" for -ignore-garbage: parse error"),
      Malformed("bool quote escaped", {"-d=a\"b"}, "invalid boolean value \"a\\\"b\" for -d: parse error"),
      Malformed("needs argument", {"-w"}, "flag needs an argument: -w"),
      Malformed("needs argument long", {"--wrap"}, "flag needs an argument: -wrap"),
      Malformed("needs argument after others", {"-d", "-i", "-wrap"}, "flag needs an argument: -wrap"),
      Malformed("empty value", {"-w="}, "invalid value \"\" for flag -w: parse error"),
      Malformed("empty value long", {"--wrap="}, "invalid value \"\" for flag -wrap: parse error"),
      Malformed("value is double dash", {"-w", "--", "5"}, "invalid value \"--\" for flag -w: parse error"),
      Malformed("value may begin with a dash", {"-w", "-d"}, "invalid value \"-d\" for flag -w: parse error"),
      Malformed("value after first equals", {"-w=8=9"}, "invalid value \"8=9\" for flag -w: parse error"),
      Malformed("backslash escaped", {"-w", "a\\b"}, "invalid value \"a\\\\b\" for flag -w: parse error"),
  };
  // Every spelling of the integer option names it without dashes or value.
  for (const std::vector<std::string>& form :
       std::vector<std::vector<std::string>>{{"-w", "x"}, {"-w=x"}, {"--w", "x"}, {"--w=x"}}) {
    // The label uses the first argument, which includes an attached value, so the four forms are
    // told apart as -w, -w=x, --w and --w=x.
    cases.push_back(Malformed("form " + form[0], form, "invalid value \"x\" for flag -w: parse error"));
  }
  for (const std::vector<std::string>& form :
       std::vector<std::vector<std::string>>{{"-wrap", "x"}, {"-wrap=x"}, {"--wrap", "x"}, {"--wrap=x"}}) {
    // The message keeps the name that was typed: these forms are reported under wrap and the ones
    // above under w, although both names set the same width.
    cases.push_back(Malformed("form " + form[0], form, "invalid value \"x\" for flag -wrap: parse error"));
  }
  return cases;
}

// The prefix Malformed keeps these tests apart from the OptionForms and Scanning sets, which run
// on the same CaseTest suite.
INSTANTIATE_TEST_SUITE_P(Malformed, CaseTest, ::testing::ValuesIn(MalformedCases()), CaseName);

// ------------------------------------------------- refused integer values

struct Refusal {
  // Passed as a separate argument after -w, so leading blanks, signs and dashes reach the number
  // parser untouched.
  std::string value;
  // The end of the message line, after the option name and a colon; either kParse or kRange.
  std::string reason;
};

class RefusedValueTest : public CliTestWithParam<Refusal> {};

// The input "hello" would encode without trouble, so the empty output shows that a refused value
// stops the run before any conversion.
TEST_P(RefusedValueTest, GivesReasonAndUsage) {
  const Refusal& p = GetParam();
  const Result r = Go({"-w", p.value}, "hello");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(
      SameBytes(r.err, "invalid value " + Quoted(p.value) + " for flag -w: " + p.reason + "\n" + UsageOfTarget()));
  EXPECT_EQ(r.Status(), Exit(2));
}

const char kParse[] = "parse error";
const char kRange[] = "value out of range";

// The prefix picks the base: 08 fails because a leading 0 means octal, and 00x1 because the x does
// not follow the first digit. Only one sign is allowed, hence +-1. The range rows sit next to the
// limits of 32 signed bits: 0x80000000 is 2147483648, one above the largest value, and -0x80000001
// is -2147483649, one below the smallest. A negative value within range is not refused here; it
// parses and is judged later as a width.
INSTANTIATE_TEST_SUITE_P(
    Values, RefusedValueTest,
    ::testing::Values(
        // not a digit of the base
        Refusal{"08", kParse}, Refusal{"09", kParse}, Refusal{"0b2", kParse}, Refusal{"0o8", kParse},
        Refusal{"0xg", kParse}, Refusal{"12a", kParse}, Refusal{"a", kParse}, Refusal{"1.0", kParse},
        Refusal{" 1", kParse}, Refusal{"1 ", kParse}, Refusal{"00x1", kParse}, Refusal{"+-1", kParse},
        // a base prefix with nothing after it is an octal 0 and a letter
        Refusal{"0x", kParse}, Refusal{"0X", kParse}, Refusal{"0b", kParse}, Refusal{"0o", kParse},
        Refusal{"+0x", kParse},
        // signs alone
        Refusal{"+", kParse}, Refusal{"-", kParse},
        // misplaced underscores
        Refusal{"_", kParse}, Refusal{"_1", kParse}, Refusal{"1_", kParse}, Refusal{"1__0", kParse},
        Refusal{"+_1", kParse}, Refusal{"-_1", kParse}, Refusal{"0x_", kParse}, Refusal{"0x1_", kParse},
        // the underscore test comes before the range test
        Refusal{"99999999999_", kParse},
        // a bad character is a parse error until the digits pass 4294967295
        Refusal{"2147483648x", kParse}, Refusal{"4294967295x", kParse}, Refusal{"4294967296x", kRange},
        Refusal{"99999999999x", kRange}, Refusal{"-99999999999x", kRange}, Refusal{"0x100000000g", kRange},
        // too large for 32 signed bits
        Refusal{"2147483648", kRange}, Refusal{"+2147483648", kRange}, Refusal{"-2147483649", kRange},
        Refusal{"4294967296", kRange}, Refusal{"99999999999", kRange}, Refusal{"0x80000000", kRange},
        Refusal{"-0x80000001", kRange}, Refusal{"037777777777", kRange},
        Refusal{"0b1_0000_0000_0000_0000_0000_0000_0000_0000", kRange}));

// ------------------------------------------------ accepted integer values

struct Width {
  // Spelling of the number as given after -w; several spellings may stand for one width.
  std::string value;
  std::size_t width;  // 0: no line breaks
};

class AcceptedValueTest : public CliTestWithParam<Width> {};

// The parsed number cannot be seen directly, so it is judged by where the line breaks fall in the
// encoded kText.
TEST_P(AcceptedValueTest, SetsTheLineWidth) {
  const Width& p = GetParam();
  const Result r = Go({"-w", p.value}, kText);
  EXPECT_TRUE(SameBytes(r.out, EncodedAt(p.width)));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.Status(), Exit(0));
}

// The rows check the base rules by their effect: 010 and 0_10 are octal 8, 0o17 is 15 and 0x4c is
// 4 * 16 + 12 = 76. An underscore may follow a base prefix, and -0 counts as zero rather than as a
// negative width. The largest value, 2147483647, is a real width, but 268 characters never fill
// such a line, so its expected text equals that of width 0.
INSTANTIATE_TEST_SUITE_P(Values, AcceptedValueTest,
                         ::testing::Values(Width{"0", 0}, Width{"00", 0}, Width{"-0", 0}, Width{"+0", 0}, Width{"3", 3},
                                           Width{"+9", 9}, Width{"1_0_0", 100}, Width{"7_6", 76}, Width{"010", 8},
                                           Width{"0_10", 8}, Width{"017", 15}, Width{"0o17", 15}, Width{"0O1_7", 15},
                                           Width{"0x4c", 76}, Width{"0X4C", 76}, Width{"0x_4c", 76}, Width{"0xFf", 255},
                                           Width{"+0x10", 16}, Width{"0b1000", 8}, Width{"0B1000", 8},
                                           Width{"0b_1_0", 2}, Width{"2147483647", 0}, Width{"0x7fffffff", 0}));

// ------------------------------------------------------- option forms

const std::string kHelloText = "aGVsbG8=";       // hello, encoded
// Decodes and Encodes feed the same input, so the output alone tells which direction the options
// chose.
const std::string kHelloTwice = "YUdWc2JHOD0=";  // the text above, encoded again

// Puts a blank before each argument, so {"-w", "8"} adds " -w 8" to a case name and an empty list
// adds nothing.
std::string Joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += " " + a;
  return s;
}
Case Decodes(std::vector<std::string> args) {
  return Case{.name = "decodes" + Joined(args), .args = args, .in = kHelloText, .out = "hello"};
}
Case Encodes(std::vector<std::string> args) {
  return Case{.name = "encodes" + Joined(args), .args = args, .in = kHelloText, .out = kHelloTwice};
}
// The blank after the first group would end decoding with an error if the filter were off, so the
// full "Hello" shows that both options took effect.
Case Filters(std::vector<std::string> args) {
  return Case{.name = "filters" + Joined(args), .args = args, .in = "SGVs bG8=", .out = "Hello"};
}
// The input is kText, whose 268 characters make 33 full lines of 8 and a rest of 4.
Case WrapsAt8(std::vector<std::string> args) {
  return Case{.name = "width 8" + Joined(args), .args = args, .in = kText, .out = EncodedAt(8)};
}

// For a repeated option the last value wins, and the short and long names share one setting: -d
// -decode=false encodes, and -wrap=5 -w=8 wraps at 8. The sign of the width is judged only once
// scanning is over, so -w -1 -w 8 is accepted. When decoding, a negative width has no effect at
// all.
INSTANTIATE_TEST_SUITE_P(
    OptionForms, CaseTest,
    ::testing::Values(Decodes({"-d"}), Decodes({"--d"}), Decodes({"-decode"}), Decodes({"--decode"}),
                      Decodes({"-d=true"}), Decodes({"--decode=1"}), Decodes({"-d=1"}), Decodes({"-d=t"}),
                      Decodes({"-d=T"}), Decodes({"-d=TRUE"}), Decodes({"-d=True"}), Decodes({"-decode=false", "-d"}),
                      Decodes({"-d", "-d"}), Decodes({"-d", "-w", "-3"}), Encodes({}), Encodes({"-d=false"}),
                      Encodes({"-d=0"}), Encodes({"-d=f"}), Encodes({"-d=F"}), Encodes({"-d=FALSE"}),
                      Encodes({"-d=False"}), Encodes({"-d", "-decode=false"}), Encodes({"--decode", "--d=0"}),
                      Encodes({"-i"}), Encodes({"--ignore-garbage"}), Encodes({"-i=false"}), Filters({"-d", "-i"}),
                      Filters({"-d", "--i"}), Filters({"-d", "-ignore-garbage"}),
                      Filters({"--ignore-garbage", "--decode"}), Filters({"-d", "-i=true"}),
                      Filters({"-d", "--ignore-garbage=T"}), Filters({"-i=0", "-d", "-i"}), WrapsAt8({"-w", "8"}),
                      WrapsAt8({"-w=8"}), WrapsAt8({"--w", "8"}), WrapsAt8({"--w=8"}), WrapsAt8({"-wrap", "8"}),
                      WrapsAt8({"-wrap=8"}), WrapsAt8({"--wrap", "8"}), WrapsAt8({"--wrap=8"}),
                      WrapsAt8({"-w", "5", "-wrap", "8"}), WrapsAt8({"-wrap=5", "-w=8"}),
                      WrapsAt8({"-w", "-1", "-w", "8"}), WrapsAt8({"-i", "-w", "8", "-i"})),
    CaseName);

// ---------------------------------------------- where options stop

std::vector<Case> ScanningCases() {
  // The first argument that is not an option ends the scan, and a lone dash or an empty argument
  // counts as one. In plain.txt -d the second word is therefore no option, and "hi" is encoded to
  // aGk=. In -d false the word false is a file name; its content aGk= comes out as "hi", which
  // shows that decoding stayed on.
  return {
      Case{.name = "file name ends the options",
           .args = {"plain.txt", "-d"},
           .out = "aGk=",
           .files = {{"plain.txt", "hi"}}},
      Case{.name = "double dash ends the options", .args = {"--", "-d"}, .out = "aGk=", .files = {{"-d", "hi"}}},
      Case{.name = "double dash then missing name",
           .args = {"-d", "--", "-x"},
           .err = "open -x: no such file or directory\n",
           .code = 255},
      Case{
          .name = "boolean takes no next argument", .args = {"-d", "false"}, .out = "hi", .files = {{"false", "aGk="}}},
      Case{.name = "lone dash is standard input", .args = {"-"}, .in = "hi", .out = "aGk="},
      Case{.name = "empty argument is standard input", .args = {""}, .in = "hi", .out = "aGk="},
      Case{.name = "lone dash then options", .args = {"-", "-d"}, .in = "hi", .out = "aGk="},
  };
}

// Some of these cases create files named -d and false, so the same word could be read as an option
// or as a file and the output tells which it was.
INSTANTIATE_TEST_SUITE_P(Scanning, CaseTest, ::testing::ValuesIn(ScanningCases()), CaseName);

}  // namespace
}  // namespace b64cli
