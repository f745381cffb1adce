// Encoding, decoding, line wrapping, the garbage filter, choice of input,
// open failures and the negative width, through successful and refused runs.

#include <string>
#include <vector>

#include "helpers.h"

namespace b64cli {
namespace {

// 57 bytes are 19 groups of three and give 19 * 4 = 76 characters, exactly one line at the default
// width. The constructor with a count is needed because a string made from a plain literal would
// end at the first zero byte.
const std::string kZeros57(57, '\0');
// One byte more than a full line. The last zero byte becomes AA==, which has to go on a second
// line, and that line gets no line feed because it is not full.
const std::string kZeros58(58, '\0');
// Three zero bytes encode to AAAA, since six zero bits map to A. The constant holds no line feed:
// the expected texts add one where a line fills up, and at width 0 the constant is the whole
// output.
const std::string kLine76(76, 'A');  // 57 zero bytes, encoded

// --------------------------------------------------------------- encode

INSTANTIATE_TEST_SUITE_P(
    Encode, CaseTest,
    ::testing::Values(
        Case{.name = "empty input", .out = ""}, Case{.name = "hello", .in = "hello", .out = "aGVsbG8="},
        Case{.name = "hello and line feed", .in = "hello\n", .out = "aGVsbG8K"},
        Case{.name = "one byte", .in = "f", .out = "Zg=="}, Case{.name = "two bytes", .in = "fo", .out = "Zm8="},
        Case{.name = "three bytes", .in = "foo", .out = "Zm9v"},
        Case{.name = "four bytes", .in = "foob", .out = "Zm9vYg=="},
        Case{.name = "five bytes", .in = "fooba", .out = "Zm9vYmE="},
        Case{.name = "six bytes", .in = "foobar", .out = "Zm9vYmFy"},
        Case{.name = "zero byte", .in = std::string(1, '\0'), .out = "AA=="},
        Case{.name = "last two alphabet characters", .in = "\xfb\xff", .out = "+/8="},
        Case{.name = "57 bytes fill one line", .in = kZeros57, .out = kLine76 + "\n"},
        Case{.name = "58 bytes start a second line", .in = kZeros58, .out = kLine76 + "\nAA=="},
        Case{.name = "114 bytes fill two lines", .in = std::string(114, '\0'), .out = kLine76 + "\n" + kLine76 + "\n"},
        Case{.name = "all byte values",
             .in = RandomBytes(3000, 1),
             .out = RefWrap(RefEncode(RandomBytes(3000, 1)), 76)}),
    CaseName);

// --------------------------------------------------------------- decode

INSTANTIATE_TEST_SUITE_P(
    Decode, CaseTest,
    ::testing::Values(
        Case{.name = "empty input", .args = {"-d"}, .out = ""},
        Case{.name = "only line breaks", .args = {"-d"}, .in = "\r\n\n\r", .out = ""},
        Case{.name = "hello with line feed", .args = {"-d"}, .in = "aGVsbG8=\n", .out = "hello"},
        Case{.name = "hello", .args = {"-d"}, .in = "aGVsbG8=", .out = "hello"},
        Case{.name = "one byte", .args = {"-d"}, .in = "Zg==", .out = "f"},
        Case{.name = "two bytes", .args = {"-d"}, .in = "Zm8=", .out = "fo"},
        Case{.name = "six bytes", .args = {"-d"}, .in = "Zm9vYmFy", .out = "foobar"},
        Case{.name = "last two alphabet characters", .args = {"-d"}, .in = "+/8=", .out = "\xfb\xff"},
        Case{.name = "unused low bits of one-byte group", .args = {"-d"}, .in = "aH==", .out = "h"},
        Case{.name = "unused low bits of two-byte group", .args = {"-d"}, .in = "aGl=", .out = "hi"},
        Case{.name = "line breaks after padding", .args = {"-d"}, .in = "aGk=\r\n\n", .out = "hi"},
        Case{.name = "line breaks anywhere", .args = {"-d"}, .in = "\nY\rW\r\nJj\n\nZA=\r=\n", .out = "abcd"},
        Case{.name = "wrapped lines",
             .args = {"-d"},
             .in = RefWrap(RefEncode(RandomBytes(3000, 2)), 76),
             .out = RandomBytes(3000, 2)}),
    CaseName);

// Moves a single CRLF through the encoded text, with and without the garbage filter. A line break
// carries no meaning for the decoder, so it must keep a half-read group across the break, even
// when the break stands just before the padding.
TEST_F(CliTest, DecodingSkipsCrLfBetweenAnyTwoCharacters) {
  // Two groups, aGVs for "hel" and bG8= for "lo", so the positions take in a plain group, the
  // border between groups and a padded group.
  const std::string text = "aGVsbG8=";
  // Without -i the decoder itself has to skip CR and LF; with -i they are also garbage to the
  // filter. Both lists must lead to the same result.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-d"}, {"-d", "-i"}}) {
    // Running from 1 to 7 leaves at least one character on each side of the break. At 4 it falls
    // between the two groups and at 7 between the 8 and the equals sign. Breaks before the first
    // character and after the last one are left to the Decode cases above.
    for (std::size_t at = 1; at < text.size(); ++at) {
      // With at = 2 this gives aG, CR, LF, VsbG8=, which cuts the first group in half.
      const std::string in = text.substr(0, at) + "\r\n" + text.substr(at);
      // All fourteen runs share one test body, so the trace is what tells a failing position and
      // argument list apart. The size test is true only for the list that includes -i.
      SCOPED_TRACE(Escape(in) + (args.size() > 1 ? " with -i" : ""));
      const Result r = Go(args, in);
      EXPECT_EQ(r.out, "hello");
      // The output alone is not enough: a decoder that has written every byte can still end in an
      // error, so the message and the status are checked as well.
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.Status(), Exit(0));
    }
  }
}

// ------------------------------------------------------------- wrapping

INSTANTIATE_TEST_SUITE_P(
    Wrap, CaseTest,
    ::testing::Values(
        Case{.name = "width 1", .args = {"-w", "1"}, .in = "hi", .out = "a\nG\nk\n=\n"},
        Case{.name = "width 2 exact", .args = {"-w", "2"}, .in = "hello", .out = "aG\nVs\nbG\n8=\n"},
        Case{.name = "width 3 wraps the final group", .args = {"-w", "3"}, .in = "hello", .out = "aGV\nsbG\n8="},
        Case{.name = "width 4 six bytes", .args = {"-w", "4"}, .in = "hello\n", .out = "aGVs\nbG8K\n"},
        Case{.name = "width 8 exact", .args = {"-w", "8"}, .in = "hello", .out = "aGVsbG8=\n"},
        Case{.name = "width 9 longer than output", .args = {"-w", "9"}, .in = "hello", .out = "aGVsbG8="},
        Case{.name = "width 76 explicit", .args = {"-w", "76"}, .in = kZeros58, .out = kLine76 + "\nAA=="},
        Case{.name = "width 0 one line",
             .args = {"-w", "0"},
             .in = RandomBytes(3000, 3),
             .out = RefEncode(RandomBytes(3000, 3))},
        Case{.name = "width 0 exact multiple of 76", .args = {"-w", "0"}, .in = kZeros57, .out = kLine76},
        Case{.name = "width 0 empty", .args = {"-w", "0"}, .out = ""},
        Case{.name = "width 1 empty", .args = {"-w", "1"}, .out = ""},
        Case{.name = "width 7 long",
             .args = {"-w", "7"},
             .in = RandomBytes(3000, 4),
             .out = RefWrap(RefEncode(RandomBytes(3000, 4)), 7)}),
    CaseName);

// ------------------------------------------------------- garbage filter

INSTANTIATE_TEST_SUITE_P(
    IgnoreGarbage, CaseTest,
    ::testing::Values(
        Case{.name = "blank between groups", .args = {"-d", "-i"}, .in = "SGVs bG8=", .out = "Hello"},
        Case{.name = "without filter blank ends decoding",
             .args = {"-d"},
             .in = "SGVs bG8=",
             .out = "Hel",
             .err = "invalid base64 input\n",
             .code = 1},
        Case{.name = "crlf with filter", .args = {"-d", "-i"}, .in = "aGVs\r\nbG8=\r\n", .out = "hello"},
        Case{.name = "crlf without filter", .args = {"-d"}, .in = "aGVs\r\nbG8=\r\n", .out = "hello"},
        Case{.name = "only garbage", .args = {"-d", "-i"}, .in = " \t\r\n-_!*.\x80\xff\x01", .out = ""},
        Case{.name = "high bytes tab dash underscore",
             .args = {"-d", "-i"},
             .in = "aGVs\x80\xff\t-_bG8=",
             .out = "hello"},
        Case{.name = "garbage inside groups and after padding", .args = {"-d", "-i"}, .in = "!a@G#k$=%", .out = "hi"},
        Case{.name = "equals third then text",
             .args = {"-d", "-i"},
             .in = "aG=Vs",
             .out = "",
             .err = "invalid base64 input\n",
             .code = 1},
        Case{.name = "equals starts a group",
             .args = {"-d", "-i"},
             .in = "aGVs=bG8=",
             .out = "hel",
             .err = "invalid base64 input\n",
             .code = 1},
        Case{.name = "text after padded group",
             .args = {"-d", "-i"},
             .in = "aGk=\n aGk=",
             .out = "hi",
             .err = "invalid base64 input\n",
             .code = 1},
        Case{.name = "unfinished group",
             .args = {"-d", "-i"},
             .in = "aG k",
             .out = "",
             .err = "truncated base64 input\n",
             .code = 1},
        Case{.name = "filter off again",
             .args = {"-d", "-i", "-i=false"},
             .in = "aGk= ",
             .out = "hi",
             .err = "invalid base64 input\n",
             .code = 1},
        Case{.name = "encode ignores the filter", .args = {"-i"}, .in = "hello", .out = "aGVsbG8="},
        Case{.name = "encode ignores the filter wrapped",
             .args = {"-i", "-w", "4"},
             .in = "he llo\n",
             .out = "aGUg\nbGxv\nCg==\n"}),
    CaseName);

// The filter has to work the same wherever a read ends, be it inside a group, inside a run of
// garbage or between CR and LF. The dirty text is 480000 bytes long, more than fourteen times 32
// KiB.
TEST_F(CliTest, GarbageFilterOverManyBlocks) {
  // Garbage every 50 characters and CRLF line ends, across many 32 KiB reads.
  const std::string data = RandomBytes(300000, 5);
  // 300000 is a multiple of three, so the text is 400000 characters without padding, and no
  // garbage stands after an equals sign in this test.
  const std::string text = RefEncode(data);
  std::string dirty;
  // The step of 50 is not a multiple of four. Garbage therefore falls inside a group after 50
  // characters, on a group border after 100, and goes on alternating like that.
  for (std::size_t i = 0; i < text.size(); i += 50) {
    // Each piece gains ten bytes, none of them in the alphabet; dash and underscore belong to the
    // URL variant of base64 and count as garbage here. A character added right after \xff must not
    // be a hex digit, or the compiler would read it as part of the escape. At the end of the text
    // substr returns what is left, so a length that 50 does not divide would work too.
    dirty += text.substr(i, 50) + " \t*\x80\xff-_.\r\n";
  }
  const Result r = Go({"-d", "-i"}, dirty);
  EXPECT_TRUE(SameBytes(r.out, data));
  // One garbage byte getting past the filter would end decoding with a message and status 1, so
  // these checks catch a leak even where the output happens to agree.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.Status(), Exit(0));
}

// The result must not depend on where a read ends. An encoder has to carry one or two leftover
// bytes and the current column over to the next read, and a decoder its unfinished group.
TEST_F(CliTest, InputArrivingInSmallPieces) {
  // Reads that end inside groups and inside line breaks, for both directions;
  // standard output is read one byte at a time.
  const std::string data = RandomBytes(2000, 6);
  // Serves both as the expected output of the first run and as the input of a decoding run. 2000
  // bytes give 2668 characters, so there are 35 full lines and a last line of 8 characters that
  // ends in one equals sign.
  const std::string text = RefWrap(RefEncode(data), 76);
  std::string crlf;
  // Turns each line feed into CR LF and copies the rest. Both arms build a std::string because the
  // conditional needs a common type.
  for (const char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  std::string dirty;
  // Adds a blank after each character except a line feed, so a group such as aGVs arrives as "a G
  // V s " and the filter has garbage to drop between any two characters of a group.
  for (const char ch : text) dirty += std::string(1, ch) + (ch == '\n' ? "" : " ");
  struct {
    // Arguments of the run; an empty list means encoding at the default width of 76.
    std::vector<std::string> args;
    // The bytes fed to the program and the exact output expected from it.
    std::string in, out;
    // The sizes do not line up with groups or lines. Encoding reads groups of 3 bytes, and pieces
    // of 7 leave one over. Decoding reads groups of 4, and pieces of 5 shift by one each time. A
    // full CRLF line is 78 bytes, so the first piece of 77 ends between CR and LF, and each later
    // one ends a byte earlier in its line.
    std::size_t piece;
  } const runs[] = {
      {{}, data, text, 7},
      {{"-w", "5"}, data, RefWrap(RefEncode(data), 5), 1},
      {{"-d"}, text, data, 5},
      {{"-d"}, crlf, data, 77},
      {{"-d", "-i"}, dirty, data, 3},
  };
  // The second run wraps at 5, which is not a multiple of four, so groups are split across lines
  // while the input arrives byte by byte.
  for (const auto& run : runs) {
    // The five runs have five different sizes, so the size alone names the failing run. A new run
    // needs a size of its own for this to stay true.
    SCOPED_TRACE("pieces of " + std::to_string(run.piece));
    // Built afresh for each run, so no setting carries over from the one before.
    Invocation inv;
    inv.args = run.args;
    inv.stdin_bytes = run.in;
    // Sets how much input is handed over at a time. The expected output was computed from the
    // whole input, so any effect of the splitting shows up as a difference.
    inv.stdin_piece = run.piece;
    inv.read_chunk = 1;
    const Result r = Go(inv);
    // The encoded texts come from the reference helpers and the decoded ones from the original
    // data, so neither direction is tested against the other.
    EXPECT_TRUE(SameBytes(r.out, run.out));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.Status(), Exit(0));
  }
}

// -------------------------------------------------------- choice of input

INSTANTIATE_TEST_SUITE_P(
    Input, CaseTest,
    ::testing::Values(
        Case{.name = "named file",
             .args = {"in.txt"},
             .in = "ignored",
             .out = "aGVsbG8K",
             .files = {{"in.txt", "hello\n"}}},
        Case{.name = "named file decoded",
             .args = {"-d", "in.b64"},
             .in = "ignored",
             .out = "hello",
             .files = {{"in.b64", "aGVs\nbG8=\n"}}},
        Case{.name = "first of two files",
             .args = {"a.txt", "b.txt"},
             .out = "YQ==",
             .files = {{"a.txt", "a"}, {"b.txt", "b"}}},
        Case{.name = "second file not opened", .args = {"a.txt", "missing"}, .out = "YQ==", .files = {{"a.txt", "a"}}},
        Case{.name = "dash is standard input",
             .args = {"-", "a.txt"},
             .in = "hi",
             .out = "aGk=",
             .files = {{"a.txt", "a"}}},
        Case{.name = "dash decoded", .args = {"-d", "-"}, .in = "aGk=", .out = "hi"},
        Case{.name = "absolute path", .args = {"@DIR@/a.txt"}, .out = "YQ==", .files = {{"a.txt", "a"}}}),
    CaseName);

// --------------------------------------------------------- open failure

INSTANTIATE_TEST_SUITE_P(OpenFailure, CaseTest,
                         ::testing::Values(Case{.name = "missing file",
                                                .args = {"nope"},
                                                .in = "hi",
                                                .err = "open nope: no such file or directory\n",
                                                .code = 255},
                                           Case{.name = "name as given",
                                                .args = {"./sub/../nope"},
                                                .in = "hi",
                                                .err = "open ./sub/../nope: no such file or directory\n",
                                                .code = 255,
                                                .dirs = {"sub"}},
                                           Case{.name = "absolute name",
                                                .args = {"@DIR@/nope"},
                                                .err = "open @DIR@/nope: no such file or directory\n",
                                                .code = 255},
                                           Case{.name = "decode missing file",
                                                .args = {"-d", "nope"},
                                                .err = "open nope: no such file or directory\n",
                                                .code = 255},
                                           Case{.name = "not a directory",
                                                .args = {"a.txt/x"},
                                                .err = "open a.txt/x: not a directory\n",
                                                .code = 255,
                                                .files = {{"a.txt", "a"}}},
                                           Case{.name = "before negative width",
                                                .args = {"-w", "-3", "nope"},
                                                .err = "open nope: no such file or directory\n",
                                                .code = 255},
                                           Case{.name = "decode negative width",
                                                .args = {"-d", "-w", "-3", "nope"},
                                                .err = "open nope: no such file or directory\n",
                                                .code = 255}),
                         CaseName);

// --------------------------------------------------------- negative width

INSTANTIATE_TEST_SUITE_P(
    NegativeWidth, CaseTest,
    ::testing::Values(
        Case{.name = "minus 3", .args = {"-w", "-3"}, .in = "hello", .err = "invalid wrap size: -3", .code = 254},
        Case{.name = "minus 3 empty input", .args = {"-w", "-3"}, .err = "invalid wrap size: -3", .code = 254},
        Case{.name = "minus 3 with file",
             .args = {"-w", "-3", "a.txt"},
             .err = "invalid wrap size: -3",
             .code = 254,
             .files = {{"a.txt", "a"}}},
        Case{.name = "long form", .args = {"--wrap=-1"}, .in = "hello", .err = "invalid wrap size: -1", .code = 254},
        Case{.name = "smallest value",
             .args = {"-w", "-2147483648"},
             .in = "hello",
             .err = "invalid wrap size: -2147483648",
             .code = 254},
        Case{.name = "smallest value hex",
             .args = {"-w", "-0x80000000"},
             .in = "hello",
             .err = "invalid wrap size: -2147483648",
             .code = 254},
        Case{.name = "octal", .args = {"-w=-0_10"}, .in = "hello", .err = "invalid wrap size: -8", .code = 254},
        Case{.name = "binary", .args = {"-w=-0b1"}, .in = "hello", .err = "invalid wrap size: -1", .code = 254},
        Case{.name = "ignored when decoding", .args = {"-w", "-3", "-d"}, .in = "aGVsbG8=", .out = "hello"},
        Case{.name = "ignored when decoding long form", .args = {"-d", "-wrap=-7"}, .in = "aGk=", .out = "hi"}),
    CaseName);

}  // namespace
}  // namespace b64cli
