#pragma once

// In-memory byte sources and sinks for the stream tests, and the reference
// base64 encoding the codec tests compare against.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io/byte_stream.h"
#include "platform/io/error.h"
#include "tests/support/reference.h"

namespace b64::fakes {

inline ConstBytes AsBytes(std::string_view s) {
  return ConstBytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

inline std::string AsString(ConstBytes p) { return std::string(reinterpret_cast<const char*>(p.data()), p.size()); }

inline std::string ReferenceEncode(std::string_view data) { return reference::Encode(data); }

inline std::string RandomBytes(std::mt19937& rng, std::size_t n) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string s(n, '\0');
  for (char& ch : s) ch = static_cast<char>(byte(rng));
  return s;
}

inline std::size_t RandomSize(std::mt19937& rng, std::size_t lo, std::size_t hi) {
  return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
}

// One answer of a ChunkSource: the bytes it hands over and the error value
// that comes with them.
struct Step {
  std::string bytes;
  Error err;
};

// A byte source that answers with the given steps in order and then with
// `end` on every later Read. A step larger than the buffer is handed over
// in pieces; its error comes with the last piece. A step with no bytes and
// no error is a read that delivers nothing.
class ChunkSource final : public ByteSource {
 public:
  explicit ChunkSource(std::vector<Step> steps, Error end = Error::EndOfInput())
      : steps_(steps.begin(), steps.end()), end_(std::move(end)) {}

  // Plain chunks, then `end`.
  static ChunkSource OfChunks(const std::vector<std::string>& chunks, Error end = Error::EndOfInput()) {
    std::vector<Step> steps;
    for (const std::string& c : chunks) steps.push_back({c, Error::None()});
    return ChunkSource(std::move(steps), std::move(end));
  }

  IoResult Read(Bytes p) override {
    ++reads;
    requested.push_back(p.size());
    places.push_back(reinterpret_cast<std::uintptr_t>(p.data()));
    if (steps_.empty()) return {0, end_};
    Step& step = steps_.front();
    const std::size_t n = std::min(p.size(), step.bytes.size());
    std::copy_n(step.bytes.data(), n, reinterpret_cast<char*>(p.data()));
    if (n < step.bytes.size()) {
      step.bytes.erase(0, n);
      return {n, Error::None()};
    }
    IoResult result{n, step.err};
    steps_.pop_front();
    return result;
  }

  std::size_t reads = 0;
  std::vector<std::size_t> requested;  // the buffer size of every Read
  std::vector<std::uintptr_t> places;  // the buffer address of every Read

 private:
  std::deque<Step> steps_;
  Error end_;
};

// `text` cut at random places into chunks, with reads that deliver nothing
// mixed in.
inline std::vector<std::string> RandomChunks(std::mt19937& rng, const std::string& text, std::size_t max_chunk) {
  std::vector<std::string> chunks;
  std::size_t at = 0;
  while (at < text.size()) {
    if (RandomSize(rng, 0, 3) == 0) chunks.emplace_back();
    const std::size_t n = std::min(RandomSize(rng, 1, max_chunk), text.size() - at);
    chunks.push_back(text.substr(at, n));
    at += n;
  }
  if (RandomSize(rng, 0, 1) == 0) chunks.emplace_back();
  return chunks;
}

inline Error SinkFailure() { return Error::Failure("sink failed"); }

// A byte sink that keeps every write it is handed and the bytes it took.
// With a failure point k, the k-th byte it would take fails: the write that
// reaches it takes the bytes before it (and that byte too when
// `takes_failing_byte`) and reports SinkFailure(). Afterwards it either
// fails every write without taking anything, or, when `recovers`, takes
// everything again.
class RecordingSink final : public ByteSink {
 public:
  static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

  RecordingSink() = default;
  RecordingSink(std::size_t fail_at, bool takes_failing_byte, bool recovers = false)
      : fail_at_(fail_at), takes_failing_byte_(takes_failing_byte), recovers_(recovers) {}

  IoResult Write(ConstBytes p) override {
    writes.push_back(AsString(p));
    if (failed_ && !recovers_) return {0, SinkFailure()};
    if (!failed_ && fail_at_ != kNever && taken.size() + p.size() >= fail_at_) {
      failed_ = true;
      const std::size_t n = fail_at_ - 1 - taken.size() + (takes_failing_byte_ ? 1 : 0);
      taken += AsString(p.first(n));
      return {n, SinkFailure()};
    }
    taken += AsString(p);
    return {p.size(), Error::None()};
  }

  std::vector<std::string> writes;  // every run handed to Write, in order
  std::string taken;                // the bytes accepted, in order

 private:
  std::size_t fail_at_ = kNever;
  bool takes_failing_byte_ = false;
  bool recovers_ = false;
  bool failed_ = false;
};

}  // namespace b64::fakes
