#include "platform/base64/encoder.h"

#include <algorithm>

#include "platform/base64/padded_group.h"

namespace b64::base64 {
namespace {

// Room for the characters of a whole copy block (32768 bytes), so each
// block reaches the sink as one write.
constexpr std::size_t kCharsCapacity = std::size_t{64} * 1024;

}  // namespace

Encoder::Encoder(ByteSink& w, const Kernel& kernel) : w_(w), kernel_(&kernel), chars_(kCharsCapacity) {}

Encoder NewEncoder(ByteSink& w, const Kernel& kernel) { return Encoder(w, kernel); }

IoResult Encoder::Write(ConstBytes p) {
  if (!err_.ok()) return {0, err_};
  std::size_t used = 0;     // bytes of p encoded or held
  std::size_t through = 0;  // bytes of p whose characters reached w_
  std::size_t pending = 0;  // characters waiting at the front of chars_

  if (held_n_ > 0) {
    while (held_n_ < 3 && used < p.size()) held_[held_n_++] = p[used++];
    if (held_n_ < 3) return {p.size(), Error::None()};
    kernel_->encode(held_.data(), 1, chars_.data());
    held_n_ = 0;
    pending = 4;
  }
  while (p.size() - used >= 3) {
    const std::size_t groups = std::min((p.size() - used) / 3, (chars_.size() - pending) / 4);
    kernel_->encode(p.data() + used, groups, chars_.data() + pending);
    used += groups * 3;
    pending += groups * 4;
    if (chars_.size() - pending < 4) {
      if (Error err = Emit(pending); !err.ok()) return {through, err};
      through = used;
      pending = 0;
    }
  }
  if (pending > 0) {
    if (Error err = Emit(pending); !err.ok()) return {through, err};
  }
  while (used < p.size()) held_[held_n_++] = p[used++];
  return {p.size(), Error::None()};
}

Error Encoder::Close() {
  if (!err_.ok() || held_n_ == 0) return err_;
  EncodePaddedGroup(std::span(held_.data(), held_n_), chars_.data());
  held_n_ = 0;
  return Emit(4);
}

Error Encoder::Emit(std::size_t chars) {
  IoResult result = w_.Write(ConstBytes(chars_.data(), chars));
  if (result.err.ok() && result.n != chars) result.err = Error::Failure("write: short write");
  err_ = result.err;
  return err_;
}

}  // namespace b64::base64
