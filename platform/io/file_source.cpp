/*
 * Wraps read(2) and open(2), repeating a call that a signal interrupted and turning any other
 * failure into one message line.
 */
#include "platform/io/file_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/io/errno_text.h"

namespace b64 {

static_assert(sizeof(off_t) == 8, "large-file support must be on: build with _FILE_OFFSET_BITS=64");

IoResult FileSource::Read(Bytes p) {
  // A zero-length read(2) can return 0, which the loop below would report as end of input.
  if (p.empty()) return {};
  for (;;) {
    const ssize_t n = ::read(fd_, p.data(), p.size());
    if (n > 0) return {static_cast<std::size_t>(n), Error::None()};
    if (n == 0) return {0, Error::EndOfInput()};
    if (errno != EINTR) return {0, Error::Failure("read " + name_ + ": " + ErrnoText(errno))};
  }
}

OpenResult OpenForReading(const std::string& path) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) return {UniqueFd(fd), Error::None()};
    if (errno != EINTR) return {UniqueFd(), Error::Failure("open " + path + ": " + ErrnoText(errno))};
  }
}

}  // namespace b64
