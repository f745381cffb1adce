// Quoting a text for a message: double quotes around it, printable text
// (well-formed UTF-8 included) unchanged, a backslash before '"' and '\',
// and an escape for every byte or character that cannot be printed.
#include "platform/flags/quote.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/case_name.h"

namespace b64::flags {
namespace {

bool AllPrintableAscii(const std::string& s) {
  for (const char ch : s) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (u < 0x20 || u > 0x7e) return false;
  }
  return true;
}

std::string Hex(const std::string& s) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char ch : s) {
    const unsigned char u = static_cast<unsigned char>(ch);
    out += kDigits[u >> 4];
    out += kDigits[u & 15];
    out += ' ';
  }
  return out;
}

struct Exact {
  std::string text;
  std::string quoted;
};

void PrintTo(const Exact& c, std::ostream* os) { *os << Hex(c.text); }

class QuoteExact : public ::testing::TestWithParam<Exact> {};

TEST_P(QuoteExact, GivesTheText) { EXPECT_EQ(Quote(GetParam().text), GetParam().quoted); }

INSTANTIATE_TEST_SUITE_P(PrintableAndQuoteCharacters, QuoteExact,
                         ::testing::Values(Exact{"", "\"\""}, Exact{"abc", "\"abc\""}, Exact{" ", "\" \""},
                                           Exact{"--", "\"--\""}, Exact{"a b=c", "\"a b=c\""}, Exact{"'", "\"'\""},
                                           Exact{"\"", "\"\\\"\""}, Exact{"\\", "\"\\\\\""},
                                           Exact{"a\"b\\c", "\"a\\\"b\\\\c\""}, Exact{"\"\"", "\"\\\"\\\"\""},
                                           Exact{"\\n", "\"\\\\n\""}),
                         [](const auto& info) { return cases::CaseName(info.index, Hex(info.param.text)); });

INSTANTIATE_TEST_SUITE_P(WellFormedUtf8Unchanged, QuoteExact,
                         ::testing::Values(Exact{"\xc3\xa9", "\"\xc3\xa9\""},                                  // é
                                           Exact{"caf\xc3\xa9", "\"caf\xc3\xa9\""},                            // café
                                           Exact{"\xe2\x82\xac", "\"\xe2\x82\xac\""},                          // €
                                           Exact{"\xe6\x97\xa5\xe6\x9c\xac", "\"\xe6\x97\xa5\xe6\x9c\xac\""},  // 日本
                                           Exact{"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},                          // U+FFFD
                                           Exact{"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""}),
                         [](const auto& info) {
                           return cases::CaseName(info.index, Hex(info.param.text));
                         });  // U+1F600

// The escapes named by the quoting function's own description.
INSTANTIATE_TEST_SUITE_P(DocumentedEscapes, QuoteExact,
                         ::testing::Values(Exact{"\n", "\"\\n\""}, Exact{"\t", "\"\\t\""}, Exact{"\x01", "\"\\x01\""},
                                           Exact{"a\nb", "\"a\\nb\""}),
                         [](const auto& info) { return cases::CaseName(info.index, Hex(info.param.text)); });

TEST(Quote, PrintableAsciiStandsUnchanged) {
  for (int c = 0x20; c <= 0x7e; ++c) {
    if (c == '"' || c == '\\') continue;
    const std::string s(1, static_cast<char>(c));
    SCOPED_TRACE(s);
    EXPECT_EQ(Quote(s), "\"" + s + "\"");
  }
}

// Bytes and characters that cannot be printed come out as an escape: only
// printable ASCII between the quotes, starting with a backslash, and a
// different escape for each input so the message stays unambiguous.
void ExpectEscapedDistinctly(const std::vector<std::string>& inputs) {
  std::set<std::string> seen;
  for (const std::string& in : inputs) {
    SCOPED_TRACE(Hex(in));
    const std::string q = Quote(in);
    ASSERT_GE(q.size(), 3u);
    EXPECT_EQ(q.front(), '"');
    EXPECT_EQ(q.back(), '"');
    const std::string inner = q.substr(1, q.size() - 2);
    EXPECT_TRUE(AllPrintableAscii(inner) && inner.front() == '\\' && inner != in) << "not an escape: " << Hex(inner);
    EXPECT_TRUE(seen.insert(inner).second) << "same escape as another input: " << inner;
  }
}

TEST(Quote, ControlBytesAreEscaped) {
  std::vector<std::string> inputs;
  for (int c = 0; c < 0x20; ++c) inputs.emplace_back(1, static_cast<char>(c));
  inputs.emplace_back(1, '\x7f');
  ExpectEscapedDistinctly(inputs);
}

TEST(Quote, InvalidUtf8BytesAreEscaped) {
  std::vector<std::string> inputs;
  for (int c = 0x80; c <= 0xff; ++c) inputs.emplace_back(1, static_cast<char>(c));  // each lone
  ExpectEscapedDistinctly(inputs);

  ExpectEscapedDistinctly({
      "\xc3",              // first byte of a two-byte form, cut short
      "\xe2\x82",          // three-byte form, cut short
      "\xf0\x9f\x98",      // four-byte form, cut short
      "\xc0\xaf",          // overlong form of '/'
      "\xe0\x80\xaf",      // overlong three-byte form of '/'
      "\xe0\x83\xa9",      // overlong three-byte form of U+00E9
      "\xf0\x82\x82\xac",  // overlong four-byte form of U+20AC
      "\xed\xa0\x80",      // a UTF-16 surrogate
      "\xf4\x90\x80\x80",  // past U+10FFFF
      "\xf8\x88\x80\x80\x80",
  });
}

TEST(Quote, InvalidBytesNextToGoodTextLeaveTheGoodTextAlone) {
  struct Case {
    std::string text;
    std::string prefix;  // expected right after the opening quote
    std::string suffix;  // expected right before the closing quote
  };
  const Case cases[] = {
      {"\xc3"
       "A",
       "\"\\", "A\""},                         // a cut-short form then ASCII
      {"\xc3\xa9\xff", "\"\xc3\xa9\\", "\""},  // é then a bad byte
      {"\xff\xc3\xa9", "\"\\", "\xc3\xa9\""},  // a bad byte then é
      {"ok\x80ok", "\"ok\\", "ok\""},
      {"\xe2\x82"
       "\xe2\x82\xac",
       "\"\\", "\xe2\x82\xac\""},  // cut-short form then €
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.text));
    const std::string q = Quote(c.text);
    ASSERT_GE(q.size(), c.prefix.size() + c.suffix.size());
    EXPECT_EQ(q.substr(0, c.prefix.size()), c.prefix) << Hex(q);
    EXPECT_EQ(q.substr(q.size() - c.suffix.size()), c.suffix) << Hex(q);
    // What lies between is escapes only.
    EXPECT_TRUE(AllPrintableAscii(q.substr(c.prefix.size(), q.size() - c.prefix.size() - c.suffix.size()))) << Hex(q);
  }
}

TEST(Quote, NonPrintingCharactersAreEscaped) {
  // Well-formed UTF-8 for characters that cannot be printed: C1 controls.
  ExpectEscapedDistinctly({"\xc2\x80", "\xc2\x85", "\xc2\x9b", "\xc2\x9f"});
}

TEST(Quote, InvisibleLayoutAndFormatCharactersAreEscaped) {
  // Well-formed UTF-8 for characters with no visible form of their own: the
  // line and paragraph separators break the message line, the others are
  // invisible or reorder the text around them.
  ExpectEscapedDistinctly({
      "\xe2\x80\xa8",  // U+2028 LINE SEPARATOR
      "\xe2\x80\xa9",  // U+2029 PARAGRAPH SEPARATOR
      "\xe2\x80\x8b",  // U+200B ZERO WIDTH SPACE
      "\xe2\x80\xae",  // U+202E RIGHT-TO-LEFT OVERRIDE
      "\xef\xbb\xbf",  // U+FEFF ZERO WIDTH NO-BREAK SPACE
  });
}

}  // namespace
}  // namespace b64::flags
