#include "filters/wrap_writer.h"

#include <algorithm>
#include <cstring>

namespace b64 {
namespace {

// Room for a whole encoded copy block with its line feeds, so each block
// reaches w as one write.
constexpr std::size_t kLinesCapacity = std::size_t{64} * 1024;

// Lines up to this wide are assembled with their line feeds in the stage's
// buffer; longer ones go to w as they stand, which costs a write per line.
constexpr std::int32_t kLongestAssembledLine = 1024;

// Of the first `n` bytes of lines that began `at` bytes into a line of
// width `wn` (line feeds added), how many were not line feeds.
std::size_t BytesAmong(std::size_t n, std::int64_t at, std::int32_t wn) {
  const auto first = static_cast<std::size_t>(wn - at);  // bytes before the first line feed
  if (n <= first) return n;
  const std::size_t after = n - first - 1;
  const auto line = static_cast<std::size_t>(wn) + 1;
  return first + after / line * static_cast<std::size_t>(wn) + after % line;
}

// Whole lines are made this many bytes' worth at a time, then given their
// line feeds while they are still in the first-level cache.
constexpr std::size_t kLinesPerBatchBytes = 4096;

// Lines made in one batch: an even count where more than one fits, since a
// kernel may make lines in pairs.
std::size_t LinesPerBatch(std::size_t width) {
  const std::size_t lines = kLinesPerBatchBytes / (width + 1);
  return lines > 1 ? lines & ~std::size_t{1} : 1;
}

// Makes bytes by copying them from a run, front to back.
class CopyMaker final : public ByteMaker {
 public:
  explicit CopyMaker(ConstBytes p) : p_(p) {}

  void Make(std::uint8_t* out, std::size_t n, std::size_t stride, std::size_t count) override {
    // Hot loop: one stretch per step.
    for (; count > 0; --count, out += stride, at_ += n) std::memcpy(out, p_.data() + at_, n);
  }

 private:
  ConstBytes p_;
  std::size_t at_ = 0;
};

}  // namespace

WrapWriter NewWrapWriter(ByteSink& w, std::int32_t lim) { return WrapWriter(w, lim); }

// Either way, the count returned and what w holds when it fails are those of
// passing one byte at a time, with a line feed after each wn-th.
IoResult WrapWriter::Write(ConstBytes p) {
  if (!TakesMadeBytes()) return WriteStretches(p);
  CopyMaker copy(p);
  return WriteAssembled(p.size(), copy);
}

bool WrapWriter::TakesMadeBytes() const { return wn <= kLongestAssembledLine; }

IoResult WrapWriter::WriteMade(std::size_t n, ByteMaker& make) {
  return TakesMadeBytes() ? WriteAssembled(n, make) : ByteSink::WriteMade(n, make);
}

// Each stretch up to the next line break is one write, each line feed another.
IoResult WrapWriter::WriteStretches(ConstBytes p) {
  static constexpr std::uint8_t kLineFeed[] = {'\n'};
  std::size_t r = 0;
  while (r < p.size()) {
    const auto stretch = std::min(static_cast<std::size_t>(wn - c % wn), p.size() - r);
    const IoResult put = w.Write(p.subspan(r, stretch));
    r += put.n;
    c += static_cast<std::int64_t>(put.n);
    if (!put.err.ok()) return {r, put.err};
    if (c % wn == 0) {
      if (Error err = w.Write(kLineFeed).err; !err.ok()) return {r, err};
    }
  }
  return {r, Error::None()};
}

// The n bytes go to w with their line feeds in place, a buffer's worth per
// write, made straight into the buffer: whole lines many at a time, the
// rest a stretch at a time. A write that took k bytes of the buffer took
// the bytes among them and the line feeds that followed those.
IoResult WrapWriter::WriteAssembled(std::size_t n, ByteMaker& make) {
  if (lines.size() < kLinesCapacity) lines = ByteBuffer(kLinesCapacity);
  const auto width = static_cast<std::size_t>(wn);
  const std::size_t batch = LinesPerBatch(width);
  std::size_t r = 0;
  while (r < n) {
    const std::int64_t at = c % wn;
    auto col = static_cast<std::size_t>(at);
    std::size_t filled = 0;
    std::size_t taken = 0;
    while (r + taken < n && filled + 1 < lines.size()) {
      const std::size_t left = n - r - taken;
      const std::size_t whole = col == 0 ? std::min({left / width, (lines.size() - filled) / (width + 1), batch}) : 0;
      if (whole > 0) {
        make.Make(lines.data() + filled, width, width + 1, whole);
        // Hot loop: the line feed of each line just made.
        for (std::size_t i = 1; i <= whole; ++i) lines[filled + i * (width + 1) - 1] = '\n';
        filled += whole * (width + 1);
        taken += whole * width;
        continue;
      }
      const std::size_t stretch = std::min({width - col, left, lines.size() - 1 - filled});
      make.Make(lines.data() + filled, stretch, stretch, 1);
      filled += stretch;
      taken += stretch;
      col += stretch;
      if (col == width) {
        lines[filled++] = '\n';
        col = 0;
      }
    }
    const IoResult put = w.Write(ConstBytes(lines.data(), filled));
    if (!put.err.ok() || put.n != filled) {
      const std::size_t through = BytesAmong(put.n, at, wn);
      c += static_cast<std::int64_t>(through);
      return {r + through, put.err.ok() ? Error::Failure("write: short write") : put.err};
    }
    c += static_cast<std::int64_t>(taken);
    r += taken;
  }
  return {r, Error::None()};
}

}  // namespace b64
