#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace b64::flags {

// How reading a command line ended.
struct FlagParse {
  enum class Outcome { kOk, kHelp, kMalformed };
  Outcome outcome = Outcome::kOk;
  std::string message;            // the one line naming the fault, when malformed
  std::vector<std::string> rest;  // the arguments left after the options
};

// Declared options bound to settings, read from one or two dashes, with
// "name=value" or a following argument for integers.
class FlagSet {
 public:
  // Sets the setting to its default, then records the option.
  void BoolVar(bool& setting, std::string name, bool value, std::string help);
  void IntVar(std::int32_t& setting, std::string name, std::int32_t value, std::string help);

  // Reads the arguments that follow argument zero into the settings. Stops
  // at the first fault, leaving the settings as far as they got.
  FlagParse Parse(std::span<const std::string> args) const;

  // The usage text: "Usage of NAME:" and one entry per option, by name.
  std::string Usage(std::string_view program) const;

 private:
  struct Flag {
    std::string name;
    std::string help;
    std::string default_text;
    std::variant<bool*, std::int32_t*> setting;
  };

  const Flag* Find(std::string_view name) const;

  std::vector<Flag> flags_;
};

}  // namespace b64::flags
