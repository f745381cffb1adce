#include "filters/wrap_writer.h"

#include <algorithm>
#include <cstring>

namespace b64 {
namespace {

// Room for a whole encoded copy block with its line feeds, so each block
// reaches w as one write.
constexpr std::size_t kLinesCapacity = std::size_t{64} * 1024;

// Lines up to this wide are assembled with their line feeds, which costs a
// copy; longer ones go to w as they stand, which costs a write per line.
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

}  // namespace

WrapWriter NewWrapWriter(ByteSink& w, std::int32_t lim) { return WrapWriter(w, lim); }

// Either way, the count returned and what w holds when it fails are those of
// passing one byte at a time, with a line feed after each wn-th.
IoResult WrapWriter::Write(ConstBytes p) { return wn <= kLongestAssembledLine ? WriteAssembled(p) : WriteStretches(p); }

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

// The run goes to w with its line feeds in place, a buffer's worth per
// write. A write that took n bytes of the buffer took the bytes among them
// and the line feeds that followed those.
IoResult WrapWriter::WriteAssembled(ConstBytes p) {
  if (lines.size() < kLinesCapacity) lines.resize(kLinesCapacity);
  std::size_t r = 0;
  while (r < p.size()) {
    const std::int64_t at = c % wn;
    std::int64_t col = at;
    std::size_t filled = 0;
    std::size_t taken = 0;
    // Hot loop: one line per step, copied with its line feed.
    while (r + taken < p.size() && filled + 1 < lines.size()) {
      const std::size_t stretch =
          std::min({static_cast<std::size_t>(wn - col), p.size() - r - taken, lines.size() - 1 - filled});
      std::memcpy(lines.data() + filled, p.data() + r + taken, stretch);
      filled += stretch;
      taken += stretch;
      col += static_cast<std::int64_t>(stretch);
      if (col == wn) {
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
