#include "platform/base64/encoder.h"

#include <algorithm>
#include <cstring>

#include "platform/base64/padded_group.h"

namespace b64::base64 {
namespace {

// The characters of a whole copy block (32768 bytes) fit in one write to
// the sink. A write larger than this is handed on in pieces of this size.
constexpr std::size_t kCharsCapacity = std::size_t{64} * 1024;
constexpr std::size_t kGroupsPerWrite = kCharsCapacity / 4;

// Makes the characters of `groups` groups at `in`, after those of one
// group at `first` when there is one, front to back, in runs of any length.
class GroupMaker final : public ByteMaker {
 public:
  GroupMaker(const Kernel& kernel, const std::uint8_t* first, const std::uint8_t* in)
      : kernel_(kernel), in_(in), first_n_(first != nullptr ? 4 : 0) {
    if (first != nullptr) kernel_.encode(first, 1, first_chars_.data());
  }

  void Make(std::uint8_t* out, std::size_t n, std::size_t stride, std::size_t count) override {
    // A run led by the held group goes alone, so that the runs after it
    // start at a group of in_ and take the one kernel call.
    if (made_ < first_n_ && count > 1) {
      MakeRun(out, n);
      out += stride;
      --count;
    }
    if (made_ >= first_n_ && (made_ - first_n_) % 4 == 0 && n % 4 == 0) {
      const std::uint8_t* group = in_ + (made_ - first_n_) / 4 * 3;
      made_ += n * count;
      // Runs of whole groups, such as whole lines: one kernel call for them all.
      kernel_.encode_runs(group, n / 4, count, stride, out);
      return;
    }
    for (; count > 0; --count, out += stride) MakeRun(out, n);
  }

 private:
  // A run that may start or end inside a group.
  void MakeRun(std::uint8_t* out, std::size_t n) {
    std::size_t at = made_;
    made_ += n;
    if (at < first_n_) {
      const std::size_t k = std::min(n, first_n_ - at);
      std::memcpy(out, first_chars_.data() + at, k);
      out += k;
      n -= k;
      at += k;
    }
    if (n == 0) return;
    at -= first_n_;
    const std::uint8_t* group = in_ + at / 4 * 3;
    if (const std::size_t skip = at % 4; skip != 0) {
      const std::size_t k = std::min(n, 4 - skip);
      MakePart(group, skip, k, out);
      out += k;
      n -= k;
      if (n == 0) return;
      group += 3;
    }
    const std::size_t whole = n / 4;
    kernel_.encode(group, whole, out);
    if (n % 4 != 0) MakePart(group + whole * 3, 0, n % 4, out + whole * 4);
  }

  // Characters [skip, skip + k) of the group at `group`.
  void MakePart(const std::uint8_t* group, std::size_t skip, std::size_t k, std::uint8_t* out) const {
    std::array<std::uint8_t, 4> chars{};
    kernel_.encode(group, 1, chars.data());
    std::memcpy(out, chars.data() + skip, k);
  }

  const Kernel& kernel_;
  const std::uint8_t* in_;
  std::array<std::uint8_t, 4> first_chars_{};
  std::size_t first_n_;
  std::size_t made_ = 0;  // characters made so far
};

}  // namespace

Encoder::Encoder(ByteSink& w, const Kernel& kernel) : w_(w), kernel_(&kernel) {}

Encoder NewEncoder(ByteSink& w, const Kernel& kernel) { return Encoder(w, kernel); }

// The characters go to w_ in writes of up to kCharsCapacity, the first one
// led by the group the held bytes complete; a failure reports the bytes of p
// whose characters went out in the writes before it.
IoResult Encoder::Write(ConstBytes p) {
  if (!err_.ok()) return {0, err_};
  std::size_t used = 0;     // bytes of p encoded or held
  std::size_t through = 0;  // bytes of p whose characters reached w_
  bool completed = false;   // held_ is a whole group that leads the first write

  if (held_n_ > 0) {
    while (held_n_ < 3 && used < p.size()) held_[held_n_++] = p[used++];
    if (held_n_ < 3) return {p.size(), Error::None()};
    held_n_ = 0;
    completed = true;
  }
  while (completed || p.size() - used >= 3) {
    const std::size_t lead = completed ? 1 : 0;
    const std::size_t groups = std::min((p.size() - used) / 3, kGroupsPerWrite - lead);
    if (Error err = Emit(completed ? held_.data() : nullptr, p.data() + used, groups); !err.ok()) {
      return {through, err};
    }
    used += groups * 3;
    through = used;
    completed = false;
  }
  while (used < p.size()) held_[held_n_++] = p[used++];
  return {p.size(), Error::None()};
}

Error Encoder::Close() {
  if (!err_.ok() || held_n_ == 0) return err_;
  std::array<std::uint8_t, 4> chars{};
  EncodePaddedGroup(std::span(held_.data(), held_n_), chars.data());
  held_n_ = 0;
  return Put(w_.Write(chars), chars.size());
}

// One write of the characters of the group at `first` (if any) and of
// `groups` groups at `in`.
Error Encoder::Emit(const std::uint8_t* first, const std::uint8_t* in, std::size_t groups) {
  const std::size_t chars = 4 * (groups + (first != nullptr ? 1 : 0));
  GroupMaker make(*kernel_, first, in);
  if (w_.TakesMadeBytes()) return Put(w_.WriteMade(chars, make), chars);
  if (chars_.size() < kCharsCapacity) chars_ = ByteBuffer(kCharsCapacity);
  make.Make(chars_.data(), chars, chars, 1);
  return Put(w_.Write(ConstBytes(chars_.data(), chars)), chars);
}

Error Encoder::Put(IoResult result, std::size_t chars) {
  if (result.err.ok() && result.n != chars) result.err = Error::Failure("write: short write");
  err_ = result.err;
  return err_;
}

}  // namespace b64::base64
