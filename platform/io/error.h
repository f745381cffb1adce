#pragma once

#include <string>
#include <utility>

namespace b64 {

// The outcome of one stream operation: nothing went wrong, the input has
// ended, or a failure that carries the one line the driver will print.
class [[nodiscard]] Error {
 public:
  Error() = default;

  static Error None() { return Error(); }
  static Error EndOfInput() { return Error(Kind::kEndOfInput, {}); }
  static Error Failure(std::string text) { return Error(Kind::kFailure, std::move(text)); }

  bool ok() const { return kind_ == Kind::kNone; }
  bool end_of_input() const { return kind_ == Kind::kEndOfInput; }
  bool failed() const { return kind_ == Kind::kFailure; }
  const std::string& text() const { return text_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  enum class Kind { kNone, kEndOfInput, kFailure };
  Error(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_ = Kind::kNone;
  std::string text_;
};

}  // namespace b64
