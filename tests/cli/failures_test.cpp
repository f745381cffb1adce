// Runs that end in a failure of the copy, broken pipes, closed standard
// streams, an empty argument vector, and large inputs.

#include <signal.h>

#include <string>
#include <vector>

#include "helpers.h"

namespace b64cli {
namespace {

// Expected when a byte cannot stand where it is found: a character outside the alphabet, an equals
// sign too early in a group, or anything but line breaks after the padding.
const std::string kInvalid = "invalid base64 input\n";
// Expected when the input ends inside a group. Padding counts as part of the group, so aG= is cut
// short as well, while aG=x is invalid because of the x.
const std::string kTruncated = "truncated base64 input\n";

// Describes a decoding run without the filter that fails with status 1. The output argument holds
// the bytes of the whole groups before the fault: aGVzaG!x gives "hes", and the started group aG
// adds nothing. Input with a zero byte needs an explicit length, as in the nul byte case, where
// the 9 counts the zero byte too.
Case Bad(std::string name, std::string in, std::string out, const std::string& err) {
  return Case{
      .name = std::move(name), .args = {"-d"}, .in = std::move(in), .out = std::move(out), .err = err, .code = 1};
}

// ------------------------------------------------ malformed base64 input

INSTANTIATE_TEST_SUITE_P(
    MalformedInput, CaseTest,
    ::testing::Values(
        Bad("bang after a group", "aGVs!", "hel", kInvalid), Bad("bang first", "!aGk=", "", kInvalid),
        Bad("bang inside a group", "aGVzaG!x", "hes", kInvalid), Bad("blank", "aGVs bG8=", "hel", kInvalid),
        Bad("nul byte", std::string("aGVz\0aGk=", 9), "hes", kInvalid), Bad("high byte", "\x80", "", kInvalid),
        Bad("equals first", "=", "", kInvalid), Bad("equals first of second group", "aGVs=aGk", "hel", kInvalid),
        Bad("equals second", "a=", "", kInvalid), Bad("equals second then more", "a===", "", kInvalid),
        Bad("only padding", "====", "", kInvalid), Bad("single equals then text", "aG=x", "", kInvalid),
        Bad("single equals then text after a group", "aGVzaG=x", "hes", kInvalid),
        Bad("text after padded group", "aGk=aGk=", "hi", kInvalid),
        Bad("text after two-equals group", "aG==aGk=", "h", kInvalid),
        Bad("equals after padded group", "aGk==", "hi", kInvalid),
        Bad("line break then text after padding", "aGk=\r\nx", "hi", kInvalid),
        Bad("blank after padding", "aGVsbG8= ", "hello", kInvalid), Bad("one character", "a", "", kTruncated),
        Bad("two characters", "aG", "", kTruncated), Bad("two characters one equals", "aG=", "", kTruncated),
        Bad("two characters one equals and line feed", "aG=\n", "", kTruncated),
        Bad("three characters after a group", "aGVsbG8", "hel", kTruncated),
        Bad("two characters one equals after a group", "aGVsaG=", "hel", kTruncated)),
    CaseName);

// A fault at the end of a long input must not cost any output from before it, whether the fault is
// a bad byte or a missing rest.
TEST_F(CliTest, BytesBeforeAFaultAreWrittenOverManyBlocks) {
  const std::string whole = RandomBytes(200001, 11);   // whole groups only
  // The same seed is used on purpose with the line above: the last run cuts the final group short
  // and expects the shorter data, so that data must be the beginning of this one.
  const std::string padded = RandomBytes(200002, 11);  // ends in a one-byte group "xx=="
  const std::string whole_text = RefWrap(RefEncode(whole), 76);
  // 200002 bytes give 266672 characters, and the last line holds 64 of them. As it is not full, no
  // line feed follows it and the text ends in its padding.
  const std::string padded_text = RefWrap(RefEncode(padded), 76);
  // The last run removes two characters and relies on their being the padding. ASSERT stops the
  // test here, since that run would mean nothing otherwise.
  ASSERT_EQ(padded_text.substr(padded_text.size() - 2), "==");
  struct {
    std::string in, out, err;
  } const runs[] = {
      {whole_text + "!", whole, kInvalid},
      {whole_text + "aGk", whole, kTruncated},
      {padded_text + "!", padded, kInvalid},
      {padded_text + "aGk=", padded, kInvalid},
      {padded_text.substr(0, padded_text.size() - 2), whole, kTruncated},
  };
  for (const auto& run : runs) {
    // The tail is where the inputs differ; printing all of it would flood the log with more than
    // 200000 characters.
    SCOPED_TRACE("input ending in " + Escape(run.in.substr(run.in.size() - 6)));
    const Result r = Go({"-d"}, run.in);
    EXPECT_TRUE(SameBytes(r.out, run.out));
    EXPECT_EQ(r.err, run.err);
    EXPECT_EQ(r.Status(), Exit(1));
  }
}

// ------------------------------------------------------ read failures

INSTANTIATE_TEST_SUITE_P(
    ReadFailure, CaseTest,
    ::testing::Values(
        Case{.name = "directory", .args = {"sub"}, .err = "read sub: is a directory\n", .code = 1, .dirs = {"sub"}},
        Case{.name = "directory decode",
             .args = {"-d", "@DIR@/sub"},
             .err = "read @DIR@/sub: is a directory\n",
             .code = 1,
             .dirs = {"sub"}},
        Case{.name = "directory decode with filter",
             .args = {"-d", "-i", "sub/"},
             .err = "read sub/: is a directory\n",
             .code = 1,
             .dirs = {"sub"}}),
    CaseName);

// A directory can be opened for reading and fails only at the first read, so the message says read
// and not open. The input is named as standard input even when it was asked for with a dash.
TEST_F(CliTest, DirectoryAsStandardInput) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{}, {"-"}, {"-d"}, {"-d", "-i"}}) {
    // Calling back() on an empty vector is undefined, so the empty list gets its own label.
    SCOPED_TRACE(args.empty() ? "no arguments" : args.back());
    Invocation run;
    run.args = args;
    run.in = In::kPath;
    run.stdin_path = dir_;
    const Result r = Go(run);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "read standard input: is a directory\n");
    EXPECT_EQ(r.Status(), Exit(1));
  }
}

// The program is not expected to check descriptor 0 beforehand; the first read fails with EBADF,
// and the failure is reported the same way for encoding and decoding.
TEST_F(CliTest, ClosedStandardInput) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{}, {"-"}, {"-d"}, {"-d", "-i"}}) {
    SCOPED_TRACE(args.empty() ? "no arguments" : args.back());
    Invocation run;
    run.args = args;
    run.in = In::kClosed;
    const Result r = Go(run);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "read standard input: bad file descriptor\n");
    EXPECT_EQ(r.Status(), Exit(1));
  }
}

// With descriptor 0 closed, opening the file may hand out that very number, since open returns the
// lowest free one. The file must still be read to its end as usual.
TEST_F(CliTest, ClosedStandardInputWithNamedFile) {
  WriteFile("in.txt", "hello");
  Invocation run;
  run.args = {"in.txt"};
  run.in = In::kClosed;
  const Result r = Go(run);
  EXPECT_EQ(r.out, "aGVsbG8=");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.Status(), Exit(0));
}

// ----------------------------------------------------- write failures

struct WriteCase {
  std::string name;
  std::vector<std::string> args;
  // Bytes for standard input, or the content of the named file in the test that passes one.
  std::string in;
  std::string out;  // the whole output, of which a prefix may get through
};

// Googletest calls this to describe a parameter. Without it, a failure would show the raw bytes of
// the struct.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

// The short runs write 8 and 5 bytes, so the failure must be noticed even when there is hardly
// anything to write. The long ones write 133336 and 100000 bytes and can fail in the middle of the
// copy.
std::vector<WriteCase> WriteCases() {
  const std::string data = RandomBytes(100000, 12);
  return {
      {"encode", {}, "hello", "aGVsbG8="},
      {"decode", {"-d"}, "aGVsbG8=", "hello"},
      {"encode many blocks", {"-w", "0"}, data, RefEncode(data)},
      {"decode many blocks", {"-d"}, RefWrap(RefEncode(data), 76), data},
  };
}

class WriteFailureTest : public CliTestWithParam<WriteCase> {};

// Opening /dev/full works and writing to it gives ENOSPC, so the failure comes from the write
// itself.
TEST_P(WriteFailureTest, DevFull) {
  Invocation run;
  run.args = GetParam().args;
  run.stdin_bytes = GetParam().in;
  run.out = Out::kDevFull;
  const Result r = Go(run);
  EXPECT_EQ(r.err, "write standard output: no space left on device\n");
  EXPECT_EQ(r.Status(), Exit(1));
}

TEST_P(WriteFailureTest, ClosedStandardOutput) {
  Invocation run;
  run.args = GetParam().args;
  run.stdin_bytes = GetParam().in;
  run.out = Out::kClosed;
  const Result r = Go(run);
  EXPECT_EQ(r.err, "write standard output: bad file descriptor\n");
  EXPECT_EQ(r.Status(), Exit(1));
}

TEST_P(WriteFailureTest, ClosedStandardOutputLeavesTheInputFileAlone) {
  // The named file takes the free descriptor 1; it is open for reading only.
  const std::string path = WriteFile("input", GetParam().in);
  Invocation run;
  run.args = GetParam().args;
  // Goes last because options stop at the first file name; placed earlier, it would turn -d into a
  // second file.
  run.args.push_back("input");
  run.out = Out::kClosed;
  const Result r = Go(run);
  // Writing to a descriptor opened only for reading fails with EBADF, the same error a closed
  // descriptor gives, so the message matches that of the test above.
  EXPECT_EQ(r.err, "write standard output: bad file descriptor\n");
  EXPECT_EQ(r.Status(), Exit(1));
  EXPECT_TRUE(SameBytes(ReadFile(path), GetParam().in));
}

TEST_P(WriteFailureTest, BytesWrittenBeforeTheFailureStay) {
  // A file size limit lets the first bytes through, then writes fail.
  const WriteCase& c = GetParam();
  // Half of the output: 4 of 8 bytes for the short encoding, 2 of 5 for the short decoding, where
  // the division rounds down.
  const std::size_t limit = c.out.size() / 2;
  Invocation run;
  run.args = c.args;
  run.stdin_bytes = c.in;
  run.out = Out::kFile;
  run.stdout_path = Path("out");
  // A write that crosses the limit is cut short, and the next one fails with EFBIG. The system
  // also raises SIGXFSZ then, which ends a process by default, so status 1 can be met only if that
  // signal is not fatal to the program.
  run.file_size_limit = static_cast<long long>(limit);
  const Result r = Go(run);
  EXPECT_EQ(r.err, "write standard output: file too large\n");
  EXPECT_EQ(r.Status(), Exit(1));
  // The file must hold exactly the allowed prefix, which means the shortened write was kept and
  // nothing was written twice.
  EXPECT_TRUE(SameBytes(ReadFile(run.stdout_path), c.out.substr(0, limit)));
}

INSTANTIATE_TEST_SUITE_P(Runs, WriteFailureTest, ::testing::ValuesIn(WriteCases()),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                           // Googletest allows only letters, digits and underscores in test names,
                           // so "encode many blocks" becomes encode_many_blocks.
                           std::string n = info.param.name;
                           for (char& ch : n) {
                             if (ch == ' ') ch = '_';
                           }
                           return n;
                         });

// ----------------------------------------------------- broken pipes

struct PipeCase {
  // How the program finds SIGPIPE set when it starts.
  Sigpipe mode;
  std::vector<std::string> args;
  std::string in;
};

std::string ModeName(Sigpipe mode) {
  switch (mode) {
    case Sigpipe::kDefault: return "default";
    case Sigpipe::kIgnored: return "ignored";
    case Sigpipe::kBlocked: return "blocked";
  }
  // Reached only by a value outside the enumeration. Leaving out a default label lets compilers
  // warn when a new mode has no name here.
  return "?";
}

// Leaves out the input, which is 1 MiB long in one of the runs.
void PrintTo(const PipeCase& c, std::ostream* os) {
  *os << "SIGPIPE " << ModeName(c.mode) << ", args";
  for (const std::string& a : c.args) *os << ' ' << a;
}

// Combines each run with each of the three modes, the mode changing slowest. Three runs give nine
// cases, and indexes 3 to 5 are the ignored ones.
std::vector<PipeCase> PipeCases(const std::vector<std::pair<std::vector<std::string>, std::string>>& runs) {
  std::vector<PipeCase> cases;
  for (const Sigpipe mode : {Sigpipe::kDefault, Sigpipe::kIgnored, Sigpipe::kBlocked}) {
    for (const auto& [args, in] : runs) cases.push_back({mode, args, in});
  }
  return cases;
}

// The mode name repeats for each run, so the index is what makes the name unique, as in 4_ignored.
std::string PipeCaseName(const ::testing::TestParamInfo<PipeCase>& info) {
  return std::to_string(info.index) + "_" + ModeName(info.param.mode);
}

class BrokenStdoutTest : public CliTestWithParam<PipeCase> {};

// With the signal ignored or blocked, the write only returns EPIPE. The program must then still
// end by SIGPIPE, so that whoever started it sees the same status in all three modes.
TEST_P(BrokenStdoutTest, EndsBySigpipe) {
  Invocation run;
  run.args = GetParam().args;
  run.stdin_bytes = GetParam().in;
  run.sigpipe = GetParam().mode;
  run.out = Out::kBrokenPipe;
  const Result r = Go(run);
  EXPECT_EQ(r.Status(), Killed(SIGPIPE));
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Modes, BrokenStdoutTest,
                         ::testing::ValuesIn(PipeCases({
                             {{}, "hello"},
                             {{"-d"}, "aGVsbG8="},
                             {{"-w", "0"}, RandomBytes(1 << 20, 13)},
                         })),
                         PipeCaseName);

class BrokenStderrTest : public CliTestWithParam<PipeCase> {};

// Each run here ends in a message, and the signal takes the place of its usual status: 2 for -h
// and -x, 255 for the missing file, 254 for the negative width and 1 for the bad input.
TEST_P(BrokenStderrTest, EndsBySigpipe) {
  Invocation run;
  run.args = GetParam().args;
  run.stdin_bytes = GetParam().in;
  run.sigpipe = GetParam().mode;
  run.err = Out::kBrokenPipe;
  const Result r = Go(run);
  EXPECT_EQ(r.Status(), Killed(SIGPIPE));
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Modes, BrokenStderrTest,
                         ::testing::ValuesIn(PipeCases({
                             {{"-h"}, ""},
                             {{"-x"}, ""},
                             {{"no-such-file"}, ""},
                             {{"-w", "-3"}, "hello"},
                             {{"-d"}, "!"},
                         })),
                         PipeCaseName);

// ------------------------------------------------ empty argument vector

TEST_F(CliTest, EmptyArgumentVectorRunsWithoutOptions) {
  if (!DirectExec()) GTEST_SKIP() << "a prefix command always passes the program a name";
  Invocation run;
  run.empty_argv = true;
  run.stdin_bytes = std::string(58, '\0');  // default width 76 applies
  const Result r = Go(run);
  EXPECT_EQ(r.out, std::string(76, 'A') + "\nAA==");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.Status(), Exit(0));
}

// Linux starts a program given no argument vector with one empty argument
// zero; the usage text then names the program b64.
TEST_F(CliTest, EmptyArgumentZeroIsNamedB64InTheUsageText) {
  if (!DirectExec()) GTEST_SKIP() << "a prefix command always passes the program a name";
  Invocation run;
  run.argv0 = "";
  // Asks for help only because that prints the usage text, where the name appears.
  run.args = {"-h"};
  const Result r = Go(run);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Usage("b64"));
  EXPECT_EQ(r.Status(), Exit(2));
}

// ------------------------------------------------------ large inputs

struct RoundTrip {
  // Used unchanged as the test name, so it may hold only letters, digits and underscores.
  std::string name;
  std::vector<std::string> args;
  // Must agree with what args ask for, which is 76 when they are empty, because the expected text
  // is wrapped to it.
  std::size_t width;
  bool from_file;          // standard input is a regular file, not a pipe
  std::size_t read_chunk;  // largest read of standard output
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class RoundTripTest : public CliTestWithParam<RoundTrip> {};

TEST_P(RoundTripTest, EncodeThenDecode) {
  const RoundTrip& p = GetParam();
  // 3 MiB is a multiple of three, so the extra byte leaves a final group of one byte that ends in
  // two equals signs.
  const std::string data = RandomBytes((3 << 20) + 1, 14);
  const std::string text = RefWrap(RefEncode(data), p.width);

  Invocation enc;
  enc.args = p.args;
  enc.read_chunk = p.read_chunk;
  if (p.from_file) {
    enc.in = In::kPath;
    enc.stdin_path = WriteFile("data", data);
  } else {
    enc.stdin_bytes = data;
  }
  const Result e = Go(enc);
  EXPECT_TRUE(SameBytes(e.out, text));
  EXPECT_EQ(e.err, "");
  EXPECT_EQ(e.Status(), Exit(0));

  Invocation dec;
  dec.args = {"-d"};
  dec.read_chunk = p.read_chunk;
  // Decodes what the program itself wrote. No width is passed, since the decoder skips line breaks
  // wherever they fall.
  dec.stdin_bytes = e.out;
  const Result d = Go(dec);
  EXPECT_TRUE(SameBytes(d.out, data));
  EXPECT_EQ(d.err, "");
  EXPECT_EQ(d.Status(), Exit(0));
}

// The encoded text is over 4 MiB, far more than a pipe holds by default on Linux, so writes have
// to wait for the reader; reads of 13 bytes stretch this further. Width 7 splits groups across
// lines.
INSTANTIATE_TEST_SUITE_P(ThreeMiB, RoundTripTest,
                         ::testing::Values(RoundTrip{"default_width_pipe", {}, 76, false, 65536},
                                           RoundTrip{"no_wrap_file_small_reads", {"-w", "0"}, 0, true, 13},
                                           RoundTrip{"width_7_file", {"-w", "7"}, 7, true, 65536}),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) { return info.param.name; });

}  // namespace
}  // namespace b64cli
