#include "platform/io/buffered_sink.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/io/errno_text.h"

namespace b64 {

BufferedSink::BufferedSink(int fd, std::string name, std::size_t capacity)
    : fd_(fd), name_(std::move(name)), buffer_(capacity) {}

IoResult BufferedSink::Write(ConstBytes p) {
  if (used_ + p.size() > buffer_.size()) {
    if (Error err = Flush(); !err.ok()) return {0, err};
  }
  // A whole block of output gains nothing from a copy.
  if (used_ == 0 && p.size() >= buffer_.size() / 2) return WriteAll(p);
  if (!p.empty()) std::memcpy(buffer_.data() + used_, p.data(), p.size());
  used_ += p.size();
  return {p.size(), Error::None()};
}

Error BufferedSink::Flush() {
  IoResult result = WriteAll(ConstBytes(buffer_.data(), used_));
  // Keep what did not go out at the front, so a later flush does not
  // repeat bytes that were written.
  std::memmove(buffer_.data(), buffer_.data() + result.n, used_ - result.n);
  used_ -= result.n;
  return result.err;
}

IoResult BufferedSink::WriteAll(ConstBytes p) {
  std::size_t done = 0;
  while (done < p.size()) {
    const ssize_t n = ::write(fd_, p.data() + done, p.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      const int errnum = n < 0 ? errno : EIO;
      return {done, Error::Failure("write " + name_ + ": " + ErrnoText(errnum))};
    }
  }
  return {done, Error::None()};
}

}  // namespace b64
