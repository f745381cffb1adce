// Pieces shared by the fuzz targets: a reproducible random stream drawn
// from the input's first bytes (so the fuzzer steers the chunkings too),
// in-memory byte sources and sinks, an independent base64 reference, and a
// check that stops the run with a readable message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/io/byte_stream.h"
#include "platform/io/error.h"
#include "tests/support/reference.h"

namespace b64::fuzz {

// Stops the run: libFuzzer records the input as a finding, the replay
// driver fails.
[[noreturn]] inline void Fail(const char* file, int line, const std::string& what) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what.c_str());
  std::fflush(stderr);
  std::abort();
}

#define FUZZ_CHECK(cond, what)                                  \
  do {                                                          \
    if (!(cond)) ::b64::fuzz::Fail(__FILE__, __LINE__, (what)); \
  } while (0)

// The input split into a seed (its first 8 bytes) and the rest.
struct Input {
  std::uint64_t seed = 0;
  std::string_view rest;

  static Input Split(const std::uint8_t* data, std::size_t size) {
    Input in;
    const std::size_t n = size < 8 ? size : 8;
    for (std::size_t i = 0; i < n; ++i) in.seed |= std::uint64_t{data[i]} << (8 * i);
    in.rest = std::string_view(reinterpret_cast<const char*>(data) + n, size - n);
    return in;
  }

  // Takes one byte from the front of rest (0 when it is empty).
  std::uint8_t TakeByte() {
    if (rest.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest[0]);
    rest.remove_prefix(1);
    return b;
  }
};

// splitmix64: a reproducible stream of numbers from one seed.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  // A number from lo to hi, both included.
  std::size_t Between(std::size_t lo, std::size_t hi) { return lo + static_cast<std::size_t>(Next() % (hi - lo + 1)); }

  // A size for a read, a write or a piece of input: mostly small, so that
  // groups and line breaks are cut everywhere, sometimes block-sized.
  std::size_t Size() {
    switch (Next() % 8) {
      case 0: return 0;
      case 1:
      case 2:
      case 3: return Between(1, 8);
      case 4:
      case 5: return Between(9, 600);
      case 6: return Between(601, 70000);
      default: return 32768;
    }
  }

 private:
  std::uint64_t state_;
};

// A buffer of exactly n bytes on the heap, uninitialised, so that the
// address sanitizer reports any write past its end.
class ExactBuffer {
 public:
  explicit ExactBuffer(std::size_t n) : data_(new std::uint8_t[n]), size_(n) {}
  ~ExactBuffer() { delete[] data_; }
  ExactBuffer(const ExactBuffer&) = delete;
  ExactBuffer& operator=(const ExactBuffer&) = delete;
  Bytes bytes() { return Bytes(data_, size_); }

 private:
  std::uint8_t* data_;
  std::size_t size_;
};

inline ConstBytes AsBytes(std::string_view s) {
  return ConstBytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Hands out `data` in pieces of random size, some of them empty (a read
// that delivers nothing and reports nothing), then `end` on every call.
class PieceSource final : public ByteSource {
 public:
  PieceSource(std::string_view data, Rng& rng, Error end = Error::EndOfInput())
      : data_(data), rng_(rng), end_(std::move(end)) {}

  IoResult Read(Bytes p) override {
    if (data_.empty()) return {0, end_};
    std::size_t n = rng_.Size();
    if (n > p.size()) n = p.size();
    if (n > data_.size()) n = data_.size();
    std::memcpy(p.data(), data_.data(), n);
    data_.remove_prefix(n);
    return {n, Error::None()};
  }

 private:
  std::string_view data_;
  Rng& rng_;
  Error end_;
};

// Keeps what it is given. With a limit, it takes bytes up to the limit and
// then fails, taking part of the write that crosses it.
class CollectSink final : public ByteSink {
 public:
  static constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);
  explicit CollectSink(std::size_t limit = kNoLimit) : limit_(limit) {}

  IoResult Write(ConstBytes p) override {
    FUZZ_CHECK(!failed_, "a write after the sink had failed");
    const std::size_t room = limit_ - taken.size();
    if (p.size() <= room) {
      taken.append(reinterpret_cast<const char*>(p.data()), p.size());
      return {p.size(), Error::None()};
    }
    taken.append(reinterpret_cast<const char*>(p.data()), room);
    failed_ = true;
    return {room, Error::Failure("write fuzz output: no space left on device")};
  }

  std::string taken;

 private:
  std::size_t limit_;
  bool failed_ = false;
};

inline constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline int SextetOf(char ch) {
  const std::size_t at = kAlphabet.find(ch);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

inline std::string RefEncode(std::string_view data) { return reference::Encode(data); }

// A line feed after every width-th character; width 0 changes nothing.
inline std::string RefWrap(std::string_view text, std::uint64_t width) {
  if (width == 0) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if ((i + 1) % width == 0) out += '\n';
  }
  return out;
}

// Readable form of an error value.
inline std::string Describe(const Error& e) {
  if (e.ok()) return "no error";
  if (e.end_of_input()) return "end of input";
  return "failure \"" + e.text() + "\"";
}

}  // namespace b64::fuzz
