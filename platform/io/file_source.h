#pragma once

#include <string>

#include "platform/io/byte_stream.h"
#include "platform/io/unique_fd.h"

namespace b64 {

// Reads a file descriptor it does not own. Failures read
// "read NAME: REASON", with the name given here.
class FileSource final : public ByteSource {
 public:
  FileSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  IoResult Read(Bytes p) override;

 private:
  int fd_;
  std::string name_;
};

struct OpenResult {
  UniqueFd fd;
  Error err;  // "open PATH: REASON" when the file could not be opened
};

// Opens a file read-only, with 64-bit offsets on every platform.
OpenResult OpenForReading(const std::string& path);

}  // namespace b64
