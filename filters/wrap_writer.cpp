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

// Where whole lines start in the buffer: after room for the end of a line
// begun in an earlier write.
constexpr std::size_t kFirstSlot = static_cast<std::size_t>(kLongestAssembledLine) + 1;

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
// write, made straight into the buffer. Whole lines are made many at a time
// into slots of wn + 1 bytes from kFirstSlot on, whose line feeds stand at
// the same places in every write: each is put in the first time its slot is
// used and stays, as nothing is made there. The end of a line begun before
// is made just ahead of the first slot, a line left unfinished in the next
// free slot. A write that took k bytes of the buffer took the bytes among
// them and the line feeds that followed those.
IoResult WrapWriter::WriteAssembled(std::size_t n, ByteMaker& make) {
  if (lines.size() < kLinesCapacity) {
    lines = ByteBuffer(kLinesCapacity);
    ready = 0;
  }
  const auto width = static_cast<std::size_t>(wn);
  const std::size_t slots = (lines.size() - kFirstSlot) / (width + 1);
  std::uint8_t* const first_slot = lines.data() + kFirstSlot;
  std::size_t r = 0;
  while (r < n) {
    const std::int64_t at = c % wn;
    const auto col = static_cast<std::size_t>(at);
    std::uint8_t* start = first_slot;  // where this write's bytes begin
    std::uint8_t* end = first_slot;
    std::size_t taken = 0;
    if (col != 0) {
      const std::size_t stretch = std::min(width - col, n - r);
      const bool ends_line = col + stretch == width;
      start = first_slot - stretch - (ends_line ? 1 : 0);
      make.Make(start, stretch, stretch, 1);
      if (ends_line) first_slot[-1] = '\n';
      taken = stretch;
    }
    if (r + taken < n) {  // at the start of a line
      const std::size_t whole = std::min((n - r - taken) / width, slots);
      if (whole > 0) {
        make.Make(first_slot, width, width + 1, whole);
        // Hot loop: the line feeds of slots used for the first time.
        for (; ready < whole; ++ready) first_slot[ready * (width + 1) + width] = '\n';
        taken += whole * width;
        end += whole * (width + 1);
      }
      if (const std::size_t rest = n - r - taken; rest > 0 && rest < width && whole < slots) {
        make.Make(end, rest, rest, 1);
        taken += rest;
        end += rest;
      }
    }
    const auto filled = static_cast<std::size_t>(end - start);
    const IoResult put = w.Write(ConstBytes(start, filled));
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
