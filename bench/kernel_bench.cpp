// Throughput of the base64 codec: the whole-buffer kernels one by one, the
// byte-dropping passes in front of decoding (with a memcpy of the same text
// beside them, their floor), and the stream stages chained as the program
// chains them, all in memory.
//
//   build-bench/bench/b64_kernel_bench                        # everything
//   build-bench/bench/b64_kernel_bench --benchmark_filter=kernel/
//   build-bench/bench/b64_kernel_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Every figure is bytes per second (Google Benchmark prints it in binary
// units, GiB/s; --benchmark_format=json gives plain bytes per second). Which
// bytes are counted is in each label: encoding counts the input bytes, decoding
// counts the output bytes, a dropping pass counts the text it reads.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "filters/base64_cleaner.h"
#include "filters/wrap_writer.h"
#include "platform/base64/decoder.h"
#include "platform/base64/encoder.h"
#include "platform/base64/kernels/kernel.h"
#include "platform/io/buffered_sink.h"
#include "platform/io/byte_stream.h"
#include "tests/support/kernels_under_test.h"

namespace b64::bench {
namespace {

using base64::Kernel;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;
// The block the program copies with, and so the size of each write into the
// encoder and each read from the decoder.
constexpr std::size_t kCopyBlock = 32 * kKiB;
constexpr std::int32_t kLineWidth = 76;

std::vector<std::uint8_t> RandomBytes(std::size_t n) {
  std::mt19937_64 rng(0x6236345f62656e63ULL);
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; i += 8) {
    const std::uint64_t word = rng();
    std::memcpy(bytes.data() + i, &word, std::min<std::size_t>(8, n - i));
  }
  return bytes;
}

// The base64 text of whole groups of `data`, with no padding and no breaks,
// made by the portable kernel so that every kernel decodes the same text.
std::vector<std::uint8_t> GroupText(const std::vector<std::uint8_t>& data) {
  const std::size_t groups = data.size() / 3;
  std::vector<std::uint8_t> text(groups * 4);
  base64::ScalarKernel().encode(data.data(), groups, text.data());
  return text;
}

// `text` with `line_end` after every `width` characters and after the last.
std::vector<std::uint8_t> Broken(const std::vector<std::uint8_t>& text, std::size_t width,
                                 const std::string& line_end) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() + (text.size() / width + 1) * line_end.size());
  for (std::size_t at = 0; at < text.size(); at += width) {
    const std::size_t n = std::min(width, text.size() - at);
    out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
               text.begin() + static_cast<std::ptrdiff_t>(at + n));
    out.insert(out.end(), line_end.begin(), line_end.end());
  }
  return out;
}

// `text` with a byte that is neither base64 nor a line break after every
// `every` characters, on top of its line breaks.
std::vector<std::uint8_t> WithGarbage(const std::vector<std::uint8_t>& text, std::size_t every) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() + text.size() / every + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (i % every == every - 1) out.push_back(' ');
  }
  return out;
}

std::string SizeName(std::size_t bytes) {
  return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + "MiB" : std::to_string(bytes / kKiB) + "KiB";
}

// ---------------------------------------------------------------- kernels

// `block` input bytes (rounded down to whole groups) per iteration.
void KernelEncode(benchmark::State& state, const Kernel* kernel, std::size_t block) {
  const std::vector<std::uint8_t> data = RandomBytes(block);
  const std::size_t groups = block / 3;
  std::vector<std::uint8_t> text(groups * 4);
  for (auto _ : state) {
    kernel->encode(data.data(), groups, text.data());
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  if (text != GroupText(data)) state.SkipWithError("output differs from the portable kernel's");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * groups * 3));
  state.SetLabel(std::string(kernel->name) + ", bytes = input");
}

// The text of `block` output bytes (rounded down to whole groups) per iteration.
void KernelDecode(benchmark::State& state, const Kernel* kernel, std::size_t block) {
  const std::vector<std::uint8_t> data = RandomBytes(block);
  const std::vector<std::uint8_t> text = GroupText(data);
  const std::size_t groups = text.size() / 4;
  std::vector<std::uint8_t> out(groups * 3);
  std::size_t decoded = 0;
  for (auto _ : state) {
    decoded = kernel->decode(text.data(), groups, out.data());
    benchmark::DoNotOptimize(decoded);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  if (decoded != groups || !std::equal(out.begin(), out.end(), data.begin())) {
    state.SkipWithError("did not decode the whole text back to its bytes");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * groups * 3));
  state.SetLabel(std::string(kernel->name) + ", bytes = output");
}

// ------------------------------------------------------- dropping passes

enum class Drop { kLineBreaks, kGarbage };

// Line breaks are dropped inside decoding (decode_text, which decodes as
// well); every byte outside the kept set, with -i, in a pass of its own
// ahead of it. Counts the text read.
void DropPass(benchmark::State& state, const Kernel* kernel, Drop drop, std::vector<std::uint8_t> (*make_text)()) {
  const std::vector<std::uint8_t> text = make_text();
  std::vector<std::uint8_t> out(text.size());
  std::size_t kept = 0;
  for (auto _ : state) {
    kept = drop == Drop::kLineBreaks ? kernel->decode_text(text.data(), text.size(), out.data()).read
                                     : kernel->copy_base64_only(text.data(), text.size(), out.data());
    benchmark::DoNotOptimize(kept);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  const std::string outcome =
      drop == Drop::kLineBreaks
          ? std::to_string(kept) + " of " + std::to_string(text.size()) + " decoded"
          : std::to_string(text.size() - kept) + " of " + std::to_string(text.size()) + " dropped";
  state.SetLabel(std::string(kernel->name) + ", bytes = text read, " + outcome);
}

// The floor under a dropping pass, registered as if it were a kernel of
// it: the same text read and written by memcpy, nothing classified and
// nothing dropped, so that kernel-ab.sh can set a kernel against it.
void DropFloor(benchmark::State& state, std::vector<std::uint8_t> (*make_text)()) {
  const std::vector<std::uint8_t> text = make_text();
  std::vector<std::uint8_t> out(text.size());
  for (auto _ : state) {
    std::memcpy(out.data(), text.data(), text.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetLabel("bytes = text read, memcpy of the whole text, the floor");
}

// ------------------------------------------------------------ stream layer

// Hands out a buffer in reads of whatever size is asked, as a file in the
// page cache would, then end of input.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  IoResult Read(Bytes p) override {
    const std::size_t n = std::min(p.size(), bytes_.size() - at_);
    if (n == 0 && !p.empty()) return {0, Error::EndOfInput()};
    std::memcpy(p.data(), bytes_.data() + at_, n);
    at_ += n;
    return {n, Error::None()};
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t at_ = 0;
};

// Takes every byte and keeps none.
class NullSink final : public ByteSink {
 public:
  IoResult Write(ConstBytes p) override {
    benchmark::DoNotOptimize(p.data());
    return {p.size(), Error::None()};
  }
};

constexpr std::size_t kStreamData = 1 * kMiB;

const std::vector<std::uint8_t>& StreamData() {
  static const std::vector<std::uint8_t> data = RandomBytes(kStreamData);
  return data;
}
std::vector<std::uint8_t> UnbrokenText() { return GroupText(StreamData()); }
std::vector<std::uint8_t> LfText() { return Broken(UnbrokenText(), kLineWidth, "\n"); }
std::vector<std::uint8_t> CrLfText() { return Broken(UnbrokenText(), kLineWidth, "\r\n"); }
std::vector<std::uint8_t> GarbageText() { return WithGarbage(LfText(), 16); }

enum class Chain { kDecoder, kCleanerDecoder };

// Reads `text` through [Base64Cleaner ->] Decoder in blocks of the
// program's size, as its copy loop does. Counts output bytes; the text rate
// is a counter of its own.
void StreamDecode(benchmark::State& state, const Kernel* kernel, Chain chain, std::vector<std::uint8_t> (*make_text)(),
                  const char* text_name) {
  const std::vector<std::uint8_t> text = make_text();
  const std::size_t expected = StreamData().size() / 3 * 3;
  std::vector<std::uint8_t> block(kCopyBlock);
  std::size_t total = 0;
  Error failure;
  for (auto _ : state) {
    MemorySource source(text);
    std::optional<Base64Cleaner> cleaner;
    ByteSource* input = chain == Chain::kCleanerDecoder ? &cleaner.emplace(source) : static_cast<ByteSource*>(&source);
    base64::Decoder decoder(*input, *kernel);
    total = 0;
    for (;;) {
      const IoResult got = decoder.Read(block);
      benchmark::DoNotOptimize(block.data());
      total += got.n;
      if (!got.err.ok()) {
        if (got.err.failed()) failure = got.err;
        break;
      }
    }
    if (failure.failed()) break;
  }
  if (failure.failed()) {
    state.SkipWithError(failure.text().c_str());
  } else if (total != expected) {
    state.SkipWithError("decoded a different number of bytes");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
  state.counters["text_bytes_per_second"] =
      benchmark::Counter(static_cast<double>(text.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(std::string(kernel->name) + ", bytes = output, " + text_name);
}

enum class Sink { kNull, kWrapNull, kWrapDevNull };

// Writes the data in blocks of the program's size into Encoder [->
// WrapWriter] -> a sink, then closes the encoder. Counts input bytes.
void StreamEncode(benchmark::State& state, const Kernel* kernel, Sink sink_kind) {
  const std::vector<std::uint8_t>& data = StreamData();
  const int dev_null = sink_kind == Sink::kWrapDevNull ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
  if (sink_kind == Sink::kWrapDevNull && dev_null < 0) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  Error failure;
  for (auto _ : state) {
    NullSink null_sink;
    std::optional<BufferedSink> buffered;
    ByteSink* last = &null_sink;
    if (sink_kind == Sink::kWrapDevNull) last = &buffered.emplace(dev_null, "/dev/null");
    std::optional<WrapWriter> wrapper;
    ByteSink* first = sink_kind == Sink::kNull ? last : &wrapper.emplace(*last, kLineWidth);
    base64::Encoder encoder(*first, *kernel);
    for (std::size_t at = 0; at < data.size() && failure.ok(); at += kCopyBlock) {
      const std::size_t n = std::min(kCopyBlock, data.size() - at);
      failure = encoder.Write(ConstBytes(data.data() + at, n)).err;
      if (failure.ok() && buffered) failure = buffered->Flush();
    }
    if (failure.ok()) failure = encoder.Close();
    if (failure.ok() && buffered) failure = buffered->Flush();
    if (!failure.ok()) break;
  }
  if (dev_null >= 0) close(dev_null);
  if (!failure.ok()) state.SkipWithError(failure.text().c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  const char* chain = sink_kind == Sink::kNull       ? "Encoder -> null"
                      : sink_kind == Sink::kWrapNull ? "Encoder -> WrapWriter(76) -> null"
                                                     : "Encoder -> WrapWriter(76) -> BufferedSink(/dev/null)";
  state.SetLabel(std::string(kernel->name) + ", bytes = input, " + chain);
}

// The floor under the stream figures: the same reads with no decoding.
void StreamCopy(benchmark::State& state) {
  const std::vector<std::uint8_t> text = LfText();
  std::vector<std::uint8_t> block(kCopyBlock);
  for (auto _ : state) {
    MemorySource source(text);
    while (source.Read(block).n > 0) benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetLabel("bytes = text read, 32 KiB reads, no decoding");
}

// With --benchmark_repetitions=N, a "max" row beside mean, median, stddev
// and cv: for bytes per second, the best repetition, which on a shared
// machine is the figure least disturbed by other work.
double Max(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

template <class... Args>
void Register(const std::string& name, Args&&... args) {
  benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...)->ComputeStatistics("max", Max);
}

void RegisterAll() {
  for (const std::size_t block : {32 * kKiB, 1 * kMiB}) {
    for (const Kernel* kernel : base64::KernelsUnderTest()) {
      const std::string suffix = SizeName(block) + "/" + kernel->name;
      Register("kernel/encode/" + suffix, KernelEncode, kernel, block);
      Register("kernel/decode/" + suffix, KernelDecode, kernel, block);
    }
  }

  struct TextKind {
    const char* name;
    std::vector<std::uint8_t> (*make)();
    const char* label;
  };
  const TextKind drop_texts[] = {
      {"unbroken", UnbrokenText, "unbroken text"},
      {"lf76", LfText, "LF every 76"},
      {"crlf76", CrLfText, "CR LF every 76"},
      {"garbage16", GarbageText, "LF every 76, a space every 16"},
  };
  for (const auto& [drop, drop_name] :
       {std::pair(Drop::kLineBreaks, "decode_text"), std::pair(Drop::kGarbage, "garbage")}) {
    for (const TextKind& t : drop_texts) {
      for (const Kernel* kernel : base64::KernelsUnderTest()) {
        Register(std::string("drop/") + drop_name + "/" + t.name + "/" + kernel->name, DropPass, kernel, drop, t.make);
      }
      Register(std::string("drop/") + drop_name + "/" + t.name + "/memcpy", DropFloor, t.make);
    }
  }

  const std::string data = SizeName(kStreamData);
  Register("stream/copy_only/" + data, StreamCopy);
  for (const Kernel* kernel : base64::AvailableKernels()) {
    const std::string suffix = data + "/" + kernel->name;
    const TextKind decode_texts[] = {
        {"unbroken", UnbrokenText, "unbroken text"},
        {"lf76", LfText, "LF every 76"},
        {"crlf76", CrLfText, "CR LF every 76"},
    };
    for (const TextKind& t : decode_texts) {
      Register("stream/decode/" + std::string(t.name) + "/" + suffix, StreamDecode, kernel, Chain::kDecoder, t.make,
               t.label);
    }
    const TextKind cleaned_texts[] = {
        {"unbroken", UnbrokenText, "Base64Cleaner in front, unbroken text"},
        {"crlf76", CrLfText, "Base64Cleaner in front, CR LF every 76"},
        {"garbage16", GarbageText, "Base64Cleaner in front, LF every 76, a space every 16"},
    };
    for (const TextKind& t : cleaned_texts) {
      Register("stream/decode_cleaned/" + std::string(t.name) + "/" + suffix, StreamDecode, kernel,
               Chain::kCleanerDecoder, t.make, t.label);
    }
    Register("stream/encode/unwrapped/" + suffix, StreamEncode, kernel, Sink::kNull);
    Register("stream/encode/wrap76/" + suffix, StreamEncode, kernel, Sink::kWrapNull);
    Register("stream/encode/wrap76_devnull/" + suffix, StreamEncode, kernel, Sink::kWrapDevNull);
  }
}

}  // namespace
}  // namespace b64::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  b64::bench::RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
