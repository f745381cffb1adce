#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/settings.h"

namespace b64 {

// Exit status after a help request or a malformed command line.
inline constexpr int kUsageStatus = 2;

// Reads the arguments after argument zero into `settings` and returns the
// remaining arguments. On a help request or a malformed command line it
// writes the message and usage text (naming `program`) to standard error
// and returns nothing; the caller ends with kUsageStatus.
std::optional<std::vector<std::string>> ReadCommandLine(const std::string& program, std::span<const std::string> args,
                                                        Settings& settings);

}  // namespace b64
