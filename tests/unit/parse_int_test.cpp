// Reading integer settings: 32-bit signed on every platform, with the
// refusal reason decided by the order of the checks (underscore placement
// over the whole value first, then digits left to right, then the range).
#include "platform/flags/parse_int.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "tests/support/case_name.h"

namespace b64::flags {
namespace {

// Written as a subtraction because C++ has no negative literals: -2147483648 would be a minus sign
// applied to 2147483648, which does not fit a 32-bit int and so would take a wider type.
constexpr std::int32_t kMin = -2147483647 - 1;
constexpr std::int32_t kMax = 2147483647;

// A text that must be read successfully, with the number it stands for. There is no error field
// because the test expects kNone for each of these.
struct Accepted {
  std::string text;
  std::int32_t value;
};

// googletest finds PrintTo by argument-dependent lookup, so it has to stay in the same namespace
// as Accepted. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const Accepted& c, std::ostream* os) { *os << '"' << c.text << "\" -> " << c.value; }

class ParseInt32Accepts : public ::testing::TestWithParam<Accepted> {};

// Both checks are EXPECT, so a wrong value is still reported when the error is wrong too.
TEST_P(ParseInt32Accepts, ReadsTheValue) {
  const ParsedInt got = ParseInt32(GetParam().text);
  EXPECT_EQ(got.error, IntError::kNone);
  EXPECT_EQ(got.value, GetParam().value);
}

// Signs and both ends of the range. -2147483648 is accepted although its digits alone exceed kMax
// by one, so the limit has to depend on the sign.
INSTANTIATE_TEST_SUITE_P(Decimal, ParseInt32Accepts,
                         ::testing::Values(Accepted{"0", 0}, Accepted{"7", 7}, Accepted{"76", 76}, Accepted{"+7", 7},
                                           Accepted{"-7", -7}, Accepted{"-0", 0}, Accepted{"+0", 0},
                                           Accepted{"123456789", 123456789}, Accepted{"2147483647", kMax},
                                           Accepted{"+2147483647", kMax}, Accepted{"-2147483648", kMin},
                                           Accepted{"-2147483647", -2147483647}),
                         [](const auto& info) {
                           // googletest wants parameter names that are unique and free of
                           // punctuation, while texts such as "+7" and "-7" differ only in their
                           // sign. The index goes in along with the text for that reason.
                           return cases::CaseName(info.index, cases::CaseText(info.param.text));
                         });

// The prefix picks the base and the minus sign applies to the finished number: 0777 is 7*64 + 7*8
// + 7 = 511, and -0x80000000 is kMin, not a bit pattern. The long run of zeros before 17 shows
// that the length of a text alone never puts it out of range.
INSTANTIATE_TEST_SUITE_P(Prefixes, ParseInt32Accepts,
                         ::testing::Values(
                             // a leading 0 means octal; a lone 0 is zero
                             Accepted{"010", 8}, Accepted{"-010", -8}, Accepted{"00", 0}, Accepted{"0777", 511},
                             Accepted{"000000000000000000000000000000017", 15}, Accepted{"017777777777", kMax},
                             Accepted{"-020000000000", kMin}, Accepted{"0o17", 15}, Accepted{"0O17", 15},
                             Accepted{"-0o17", -15}, Accepted{"0b101", 5}, Accepted{"0B101", 5}, Accepted{"+0b1", 1},
                             Accepted{"0b1111111111111111111111111111111", kMax}, Accepted{"0x4c", 76},
                             Accepted{"0X4C", 76}, Accepted{"0xFf", 255}, Accepted{"0xabcdef", 0xabcdef},
                             Accepted{"0x0", 0}, Accepted{"-0x0", 0}, Accepted{"0x7fffffff", kMax},
                             Accepted{"-0x80000000", kMin}),
                         [](const auto& info) {
                           return cases::CaseName(info.index, cases::CaseText(info.param.text));
                         });

// An underscore may stand between two digits or between the base prefix and the first digit. A
// leading 0 still means octal with an underscore after it: 0_10 is 8, and 0o_7_7 is 7*8 + 7 = 63.
INSTANTIATE_TEST_SUITE_P(Underscores, ParseInt32Accepts,
                         ::testing::Values(Accepted{"7_6", 76}, Accepted{"1_000_000", 1000000}, Accepted{"-1_2", -12},
                                           Accepted{"0_7", 7}, Accepted{"0_10", 8}, Accepted{"0x_1f", 31},
                                           Accepted{"0X_1F", 31}, Accepted{"0b_1_0", 2}, Accepted{"0o_7_7", 63},
                                           Accepted{"0x7fff_ffff", kMax}, Accepted{"-2_147_483_648", kMin}),
                         [](const auto& info) {
                           return cases::CaseName(info.index, cases::CaseText(info.param.text));
                         });

// A text that must be refused, with the reason expected.
struct Refused {
  std::string text;
  IntError error;
};

void PrintTo(const Refused& c, std::ostream* os) {
  *os << '"' << c.text << "\" -> " << (c.error == IntError::kSyntax ? "parse error" : "out of range");
}

// A fixture of its own because the parameter type differs from that of ParseInt32Accepts.
class ParseInt32Refuses : public ::testing::TestWithParam<Refused> {};

// Only the reason is compared; what the value field holds after a refusal is not pinned here.
TEST_P(ParseInt32Refuses, GivesTheReason) { EXPECT_EQ(ParseInt32(GetParam().text).error, GetParam().error); }

constexpr IntError kSyntax = IntError::kSyntax;
constexpr IntError kRange = IntError::kRange;

// Blanks are not trimmed, one sign at most is taken, and fractions and exponents are not read. The
// last text is two bytes outside ASCII, which do not count as digits.
INSTANTIATE_TEST_SUITE_P(NoNumber, ParseInt32Refuses,
                         ::testing::Values(Refused{"", kSyntax}, Refused{"+", kSyntax}, Refused{"-", kSyntax},
                                           Refused{"--", kSyntax}, Refused{"+-1", kSyntax}, Refused{"-+1", kSyntax},
                                           Refused{" 1", kSyntax}, Refused{"1 ", kSyntax}, Refused{"x", kSyntax},
                                           Refused{"1.0", kSyntax}, Refused{"1e3", kSyntax}, Refused{"12a", kSyntax},
                                           Refused{"\xd9\xa1", kSyntax}),
                         [](const auto& info) {
                           return cases::CaseName(info.index, cases::CaseText(info.param.text));
                         });

// Since a leading 0 selects octal, 08 is refused instead of being read as 8, and 0_8 likewise. A
// sign belongs before the prefix: -0x0 is accepted above, 0x-1 is not.
INSTANTIATE_TEST_SUITE_P(WrongDigitForBase, ParseInt32Refuses,
                         ::testing::Values(Refused{"08", kSyntax}, Refused{"09", kSyntax}, Refused{"-08", kSyntax},
                                           Refused{"0_8", kSyntax}, Refused{"0b2", kSyntax}, Refused{"0b102", kSyntax},
                                           Refused{"0o8", kSyntax}, Refused{"0xg", kSyntax}, Refused{"0x-1", kSyntax},
                                           Refused{"0x+1", kSyntax},
                                           // a prefix counts only with something after it: a lone 0x is 0 then x
                                           Refused{"0x", kSyntax}, Refused{"0X", kSyntax}, Refused{"-0x", kSyntax},
                                           Refused{"0b", kSyntax}, Refused{"0o", kSyntax}),
                         [](const auto& info) {
                           return cases::CaseName(info.index, cases::CaseText(info.param.text));
                         });

// The long texts show the order of the checks: 99999999999x without an underscore is out of range
// in the last table, but 99999999999_x here is a parse error.
INSTANTIATE_TEST_SUITE_P(MisplacedUnderscore, ParseInt32Refuses,
                         ::testing::Values(Refused{"_", kSyntax}, Refused{"_1", kSyntax}, Refused{"1_", kSyntax},
                                           Refused{"1__2", kSyntax}, Refused{"+_1", kSyntax}, Refused{"-_1", kSyntax},
                                           Refused{"_-1", kSyntax}, Refused{"0_", kSyntax}, Refused{"0x_", kSyntax},
                                           Refused{"0x__1", kSyntax}, Refused{"0_x1", kSyntax}, Refused{"1_x", kSyntax},
                                           // the underscore check looks at the whole value before any digit is read
                                           Refused{"99999999999_x", kSyntax}, Refused{"99999999999_", kSyntax},
                                           Refused{"99999999999__9", kSyntax}),
                         [](const auto& info) {
                           return cases::CaseName(info.index, cases::CaseText(info.param.text));
                         });

// One past each end, then values that would look valid if high bits were dropped: cut to 32 bits,
// 4294967296 becomes 0 and 0xffffffff becomes -1. The longest text does not fit 64 bits either.
INSTANTIATE_TEST_SUITE_P(
    OutOfRange, ParseInt32Refuses,
    ::testing::Values(Refused{"2147483648", kRange}, Refused{"+2147483648", kRange}, Refused{"-2147483649", kRange},
                      Refused{"4294967295", kRange}, Refused{"4294967296", kRange}, Refused{"-4294967296", kRange},
                      Refused{"99999999999", kRange}, Refused{"99999999999999999999999999999", kRange},
                      Refused{"0x80000000", kRange}, Refused{"-0x80000001", kRange}, Refused{"0xffffffff", kRange},
                      Refused{"0b10000000000000000000000000000000", kRange}, Refused{"020000000000", kRange},
                      Refused{"2_147_483_648", kRange}),
    [](const auto& info) { return cases::CaseName(info.index, cases::CaseText(info.param.text)); });

// The dividing line is the unsigned 32-bit maximum, not kMax: 2147483648x is already too large for
// the result yet still a parse error, so the signed range can only be judged once all digits are
// read. In octal, 037777777777 is 4294967295 and 040000000000 is one more. The underscore in
// 99999999999x1_2 sits between two digits, so it passes the placement check and the overflow
// decides.
INSTANTIATE_TEST_SUITE_P(BadCharacterAfterManyDigits, ParseInt32Refuses,
                         ::testing::Values(
                             // digits worth at most 4294967295 before the bad character: parse error
                             Refused{"2147483648x", kSyntax}, Refused{"4294967295x", kSyntax},
                             Refused{"-4294967295x", kSyntax}, Refused{"0xffffffffg", kSyntax},
                             Refused{"037777777777"
                                     "8",
                                     kSyntax},
                             // more than 4294967295 already read: out of range, whatever follows
                             Refused{"4294967296x", kRange}, Refused{"99999999999x", kRange},
                             Refused{"-99999999999x", kRange}, Refused{"0x100000000g", kRange},
                             Refused{"040000000000"
                                     "8",
                                     kRange},
                             Refused{"99999999999x1_2", kRange}, Refused{"4294967296 ", kRange}),
                         [](const auto& info) {
                           return cases::CaseName(info.index, cases::CaseText(info.param.text));
                         });

// Pins the exact wording, so a change to either message has to be made here as well.
TEST(IntErrorText, NamesEachReason) {
  EXPECT_EQ(IntErrorText(IntError::kSyntax), "parse error");
  EXPECT_EQ(IntErrorText(IntError::kRange), "value out of range");
}

}  // namespace
}  // namespace b64::flags
