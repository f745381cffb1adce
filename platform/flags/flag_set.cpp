/*
 * Binds option names to the caller's own variables and fills them from a command line. Declaring
 * an option writes its default and keeps a pointer to the variable, so those variables must
 * outlive the set's parsing. Parse walks the arguments left to right, splits each option into a
 * name and an optional value, finds its declaration and converts the text by the type of pointer
 * held there. It stops at the first operand, after a "--", at a help request or at a fault.
 */
#include "platform/flags/flag_set.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/flags/parse_int.h"
#include "platform/flags/quote.h"

namespace b64::flags {
namespace {

std::optional<bool> ParseBool(std::string_view text) {
  constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  constexpr std::array<std::string_view, 6> kFalse = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(kTrue.begin(), kTrue.end(), text) != kTrue.end()) return true;
  if (std::find(kFalse.begin(), kFalse.end(), text) != kFalse.end()) return false;
  return std::nullopt;
}

FlagParse Malformed(std::string message) { return {FlagParse::Outcome::kMalformed, std::move(message), {}}; }

// One "name" or "name=value" argument, dashes already removed.
struct NamedArgument {
  std::string_view name;
  std::optional<std::string_view> value;
};

// The search starts at index 1 because Parse has already refused an empty body or a leading '='.
// "wrap=76" gives "wrap" and "76"; "wrap=" gives an empty value, which is distinct from no value.
NamedArgument SplitNameAndValue(std::string_view body) {
  const std::size_t equals = body.find('=', 1);
  if (equals == std::string_view::npos) return {body, std::nullopt};
  return {body.substr(0, equals), body.substr(equals + 1)};
}

}  // namespace

void FlagSet::BoolVar(bool& setting, std::string name, bool value, std::string help) {
  setting = value;
  flags_.push_back({std::move(name), std::move(help), value ? "true" : "false", &setting});
}

void FlagSet::IntVar(std::int32_t& setting, std::string name, std::int32_t value, std::string help) {
  setting = value;
  flags_.push_back({std::move(name), std::move(help), std::to_string(value), &setting});
}

// With a name declared twice, the first declaration wins. The pointer holds only until another
// option is added.
const FlagSet::Flag* FlagSet::Find(std::string_view name) const {
  for (const Flag& flag : flags_) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

FlagParse FlagSet::Parse(std::span<const std::string> args) const {
  std::size_t next = 0;
  while (next < args.size()) {
    const std::string& arg = args[next];
    // A lone "-" or an empty argument counts as an operand, so it ends the options and stays in
    // rest.
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--") {
      ++next;
      break;
    }
    const std::string_view body = std::string_view(arg).substr(arg[1] == '-' ? 2 : 1);
    if (body.empty() || body[0] == '-' || body[0] == '=') return Malformed("bad flag syntax: " + arg);
    ++next;

    const auto [name, value] = SplitNameAndValue(body);
    const Flag* flag = Find(name);
    if (flag == nullptr) {
      // Reached only when the name is not declared, so a program's own -h takes precedence.
      if (name == "help" || name == "h") return {FlagParse::Outcome::kHelp, {}, {}};
      return Malformed("flag provided but not defined: -" + std::string(name));
    }

    if (bool* const* setting = std::get_if<bool*>(&flag->setting)) {
      // A boolean never takes the following argument: in "-d false", d becomes true and "false"
      // ends the options.
      if (!value) {
        **setting = true;
        continue;
      }
      const std::optional<bool> parsed = ParseBool(*value);
      if (!parsed) {
        return Malformed("invalid boolean value " + Quote(*value) + " for -" + std::string(name) + ": parse error");
      }
      **setting = *parsed;
      continue;
    }

    std::string_view text;
    if (value) {
      text = *value;
    } else if (next < args.size()) {
      // Taken even if it starts with a dash, so "-w -5" reads -5.
      text = args[next++];
    } else {
      return Malformed("flag needs an argument: -" + std::string(name));
    }
    const ParsedInt parsed = ParseInt32(text);
    if (parsed.error != IntError::kNone) {
      return Malformed("invalid value " + Quote(text) + " for flag -" + std::string(name) + ": " +
                       std::string(IntErrorText(parsed.error)));
    }
    *std::get<std::int32_t*>(flag->setting) = parsed.value;
  }
  return {FlagParse::Outcome::kOk,
          {},
          std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(next), args.end())};
}

std::string FlagSet::Usage(std::string_view program) const {
  std::vector<const Flag*> by_name;
  for (const Flag& flag : flags_) by_name.push_back(&flag);
  // Sorting pointers leaves flags_ itself in declaration order.
  std::sort(by_name.begin(), by_name.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });

  std::string text = "Usage of " + std::string(program) + ":\n";
  for (const Flag* flag : by_name) {
    const bool is_int = std::holds_alternative<std::int32_t*>(flag->setting);
    std::string entry = "  -" + flag->name;
    if (is_int) entry += " int";
    // A one-letter boolean option keeps its help on the same line.
    entry += entry.size() <= 4 ? "\t" : "\n    \t";
    for (char ch : flag->help) {
      entry += ch;
      if (ch == '\n') entry += "    \t";
    }
    // A default equal to the type's zero value is not printed.
    const std::string_view zero = is_int ? "0" : "false";
    if (flag->default_text != zero) entry += " (default " + flag->default_text + ")";
    text += entry + "\n";
  }
  return text;
}

}  // namespace b64::flags
