#include "filters/wrap_writer.h"

#include <algorithm>

namespace b64 {
namespace {

constexpr std::uint8_t kLineFeed[] = {'\n'};

}  // namespace

WrapWriter NewWrapWriter(ByteSink& w, std::int32_t lim) { return WrapWriter(w, lim); }

// Each stretch up to the next line break goes to w as one write and each
// line feed as one of its own; counts and what is written on a failure are
// those of passing one byte at a time.
IoResult WrapWriter::Write(ConstBytes p) {
  std::size_t r = 0;
  while (r < p.size()) {
    const auto to_break = static_cast<std::size_t>(wn - c % wn);
    const std::size_t stretch = std::min(to_break, p.size() - r);
    const IoResult result = w.Write(p.subspan(r, stretch));
    r += result.n;
    c += static_cast<std::int64_t>(result.n);
    if (!result.err.ok()) return {r, result.err};
    if (c % wn == 0) {
      if (Error err = w.Write(kLineFeed).err; !err.ok()) return {r, err};
    }
  }
  return {r, Error::None()};
}

}  // namespace b64
