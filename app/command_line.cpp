/*
 * Ties each option to a field of the caller's Settings, parses the arguments, and turns the
 * outcome into either the leftover arguments or usage text on standard error.
 */
#include "app/command_line.h"

#include "platform/flags/flag_set.h"
#include "platform/io/stderr.h"

namespace b64 {
namespace {

using flags::FlagParse;
using flags::FlagSet;

FlagSet DeclareOptions(Settings& settings) {
  FlagSet flags;
  // The short and long names share one field, so both declarations must give the same default.
  flags.BoolVar(settings.decode, "d", false, "");
  flags.BoolVar(settings.decode, "decode", false, "Decode mode. Default is encode mode.");
  flags.BoolVar(settings.igngarbage, "i", false, "");
  flags.BoolVar(settings.igngarbage, "ignore-garbage", false, "Ignore unrecognized bytes.");
  flags.IntVar(settings.wrap, "w", 76, "");
  flags.IntVar(settings.wrap, "wrap", 76, "Wrap lines during encoding.");
  return flags;
}

}  // namespace

std::optional<std::vector<std::string>> ReadCommandLine(const std::string& program, std::span<const std::string> args,
                                                        Settings& settings) {
  const FlagSet flags = DeclareOptions(settings);
  FlagParse parsed = flags.Parse(args);
  switch (parsed.outcome) {
    case FlagParse::Outcome::kOk: return std::move(parsed.rest);
    case FlagParse::Outcome::kHelp: WriteToStderr(flags.Usage(program)); return std::nullopt;
    case FlagParse::Outcome::kMalformed:
      WriteToStderr(parsed.message + "\n" + flags.Usage(program));
      return std::nullopt;
  }
  // Reached only if the outcome matches no case above, since the switch has no default.
  return std::nullopt;
}

}  // namespace b64
