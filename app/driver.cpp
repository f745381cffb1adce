#include "app/driver.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/settings.h"
#include "filters/base64_cleaner.h"
#include "filters/wrap_writer.h"
#include "platform/base64/decoder.h"
#include "platform/base64/encoder.h"
#include "platform/io/broken_pipe.h"
#include "platform/io/buffered_sink.h"
#include "platform/io/byte_buffer.h"
#include "platform/io/file_source.h"
#include "platform/io/stderr.h"
#include "platform/io/unique_fd.h"

namespace b64 {
namespace {

constexpr int kSuccessStatus = 0;
constexpr int kCopyFailedStatus = 1;
constexpr int kBadWidthStatus = 254;    // exit code -2
constexpr int kOpenFailedStatus = 255;  // exit code -1

constexpr std::size_t kBlockSize = 32768;

// The copy: blocks from input to output until end of input or the first
// failure. Standard output is flushed after each block, so a block costs
// about one write(2) and nothing converted waits behind a slow reader.
Error Copy(ByteSource& input, ByteSink& output, BufferedSink& stdout_sink) {
  ByteBuffer block(kBlockSize);
  for (;;) {
    const IoResult got = input.Read(block.bytes());
    if (got.n > 0) {
      const IoResult put = output.Write(ConstBytes(block.data(), got.n));
      if (!put.err.ok()) return put.err;
      if (put.n != got.n) return Error::Failure("write standard output: short write");
      if (Error err = stdout_sink.Flush(); !err.ok()) return err;
    }
    if (!got.err.ok()) return got.err;
  }
}

// Ends the run: whatever is still buffered goes out (after a failure too),
// then the first failure, if any, becomes one line and status 1.
int Finish(const Error& outcome, BufferedSink& stdout_sink) {
  const Error flushed = stdout_sink.Flush();
  const Error& failure = outcome.failed() ? outcome : flushed;
  if (!failure.failed()) return kSuccessStatus;
  WriteToStderr(failure.text() + "\n");
  return kCopyFailedStatus;
}

int RunDecode(const Settings& settings, ByteSource& source, BufferedSink& stdout_sink) {
  ByteSource* input = &source;
  std::optional<Base64Cleaner> cleaner;
  if (settings.igngarbage) input = &cleaner.emplace(NewBase64Cleaner(*input));
  base64::Decoder decoder = base64::NewDecoder(*input);
  return Finish(Copy(decoder, stdout_sink, stdout_sink), stdout_sink);
}

int RunEncode(const Settings& settings, ByteSource& source, BufferedSink& stdout_sink) {
  if (settings.wrap < 0) {
    WriteToStderr("invalid wrap size: " + std::to_string(settings.wrap));
    return kBadWidthStatus;
  }
  ByteSink* output = &stdout_sink;
  std::optional<WrapWriter> wrapper;
  if (settings.wrap > 0) output = &wrapper.emplace(NewWrapWriter(*output, settings.wrap));
  base64::Encoder encoder = base64::NewEncoder(*output);

  Error outcome = Copy(source, encoder, stdout_sink);
  // Input cut short by a failure makes no final group.
  if (outcome.end_of_input()) outcome = encoder.Close();
  return Finish(outcome, stdout_sink);
}

}  // namespace

int Run(int argc, char** argv) {
  RestoreBrokenPipeSignal();

  // With no argument zero, run as if no options were given, named "b64".
  // Linux hands a program started with an empty argument vector one empty
  // argument zero, so that stands for none too.
  const bool named = argc > 0 && argv[0] != nullptr && argv[0][0] != '\0';
  const std::string program = named ? argv[0] : "b64";
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + std::max(argc, 0));

  Settings settings;
  const std::optional<std::vector<std::string>> rest = ReadCommandLine(program, args, settings);
  if (!rest) return kUsageStatus;
  const std::string filename = rest->empty() ? std::string() : rest->front();

  FileSource stdin_source(STDIN_FILENO, "standard input");
  ByteSource* input = &stdin_source;
  UniqueFd fi;
  std::optional<FileSource> file_source;
  if (!filename.empty() && filename != "-") {
    OpenResult opened = OpenForReading(filename);
    if (!opened.err.ok()) {
      WriteToStderr(opened.err.text() + "\n");
      return kOpenFailedStatus;
    }
    fi = std::move(opened.fd);
    input = &file_source.emplace(fi.get(), filename);
  }

  BufferedSink stdout_sink(STDOUT_FILENO, "standard output");
  return settings.decode ? RunDecode(settings, *input, stdout_sink) : RunEncode(settings, *input, stdout_sink);
}

}  // namespace b64
