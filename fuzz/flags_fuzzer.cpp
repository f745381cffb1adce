// The option parser, with the program's six options declared as the
// program declares them.
//
// Input: the arguments after argument zero, separated by NUL bytes (which
// no real argument can hold).
//
// The parser must never crash, and its outcome must be the one a model
// written here from the documented syntax gives: the same settings and
// remaining arguments, a help request, or the same one-line message in one
// of the documented forms (after which the program prints the usage text
// and ends with status 2).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/flags/flag_set.h"
#include "platform/flags/quote.h"

namespace b64::fuzz {

using flags::FlagParse;
using flags::FlagSet;
using flags::Quote;
namespace {

struct Settings {
  bool decode = false;
  bool igngarbage = false;
  std::int32_t wrap = 76;
  bool operator==(const Settings&) const = default;
};

// Declared as app/command_line.cpp declares them.
FlagSet Declare(Settings& s) {
  FlagSet flags;
  flags.BoolVar(s.decode, "d", false, "");
  flags.BoolVar(s.decode, "decode", false, "Decode mode. Default is encode mode.");
  flags.BoolVar(s.igngarbage, "i", false, "");
  flags.BoolVar(s.igngarbage, "ignore-garbage", false, "Ignore unrecognized bytes.");
  flags.IntVar(s.wrap, "w", 76, "");
  flags.IntVar(s.wrap, "wrap", 76, "Wrap lines during encoding.");
  return flags;
}

char Lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

// An integer setting's text: the value, or the reason it is refused.
struct IntValue {
  std::int64_t value = 0;
  const char* reason = nullptr;  // "parse error" or "value out of range"
};

IntValue ReadInt(std::string_view s) {
  constexpr const char* kSyntax = "parse error";
  constexpr const char* kRange = "value out of range";
  if (s.empty()) return {0, kSyntax};
  const bool negative = s[0] == '-';
  std::string_view body = s;
  if (s[0] == '-' || s[0] == '+') body.remove_prefix(1);
  // A base prefix counts only with at least one character after it.
  int base = 0;
  if (body.size() >= 3 && body[0] == '0') {
    const char p = Lower(body[1]);
    base = p == 'x' ? 16 : p == 'b' ? 2 : p == 'o' ? 8 : 0;
  }
  // First test, over the whole value: each "_" between two digits, or
  // between the prefix and a digit.
  {
    enum { kStart, kDigit, kUnderscore, kOther } last = base != 0 ? kDigit : kStart;
    for (std::size_t i = base != 0 ? 2 : 0; i < body.size(); ++i) {
      const char ch = body[i];
      const bool digit = (ch >= '0' && ch <= '9') || (base == 16 && Lower(ch) >= 'a' && Lower(ch) <= 'f');
      if (digit) {
        last = kDigit;
      } else if (ch == '_') {
        if (last != kDigit) return {0, kSyntax};
        last = kUnderscore;
      } else {
        if (last == kUnderscore) return {0, kSyntax};
        last = kOther;
      }
    }
    if (last == kUnderscore) return {0, kSyntax};
  }
  if (body.empty()) return {0, kSyntax};
  std::string_view digits = body;
  if (base != 0) {
    digits.remove_prefix(2);
  } else if (body[0] == '0' && body.size() > 1) {
    base = 8;
    digits.remove_prefix(1);
  } else {
    base = 10;
  }
  // Then the digits from left to right; past 4294967295 the value is out of
  // range whatever follows.
  std::uint64_t n = 0;
  for (const char ch : digits) {
    if (ch == '_') continue;
    int d = 99;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    if (Lower(ch) >= 'a' && Lower(ch) <= 'z') d = Lower(ch) - 'a' + 10;
    if (d >= base) return {0, kSyntax};
    n = n * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    if (n > 4294967295u) return {0, kRange};
  }
  if (n > (negative ? 2147483648u : 2147483647u)) return {0, kRange};
  return {negative ? -static_cast<std::int64_t>(n) : static_cast<std::int64_t>(n), nullptr};
}

struct Expected {
  FlagParse::Outcome outcome = FlagParse::Outcome::kOk;
  std::string message;
  std::vector<std::string> rest;
  Settings settings;  // as far as scanning got
};

Expected Scan(const std::vector<std::string>& args) {
  Expected e;
  const auto malformed = [&](std::string message) {
    e.outcome = FlagParse::Outcome::kMalformed;
    e.message = std::move(message);
    return e;
  };
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& s = args[i];
    if (s.size() < 2 || s[0] != '-') break;
    if (s == "--") {
      ++i;
      break;
    }
    std::string name = s.substr(s[1] == '-' ? 2 : 1);
    if (name.empty() || name[0] == '-' || name[0] == '=') return malformed("bad flag syntax: " + s);
    ++i;
    std::optional<std::string> value;
    if (const std::size_t eq = name.find('=', 1); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const bool is_bool = name == "d" || name == "decode" || name == "i" || name == "ignore-garbage";
    const bool is_int = name == "w" || name == "wrap";
    if (!is_bool && !is_int) {
      if (name == "help" || name == "h") {
        e.outcome = FlagParse::Outcome::kHelp;
        return e;
      }
      return malformed("flag provided but not defined: -" + name);
    }
    if (is_bool) {
      bool v = true;
      if (value) {
        static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
        static constexpr std::array<std::string_view, 6> kFalse = {"0", "f", "F", "FALSE", "false", "False"};
        bool known = false;
        for (const std::string_view t : kTrue) known |= *value == t;
        v = known;
        for (const std::string_view f : kFalse) known |= *value == f;
        if (!known) return malformed("invalid boolean value " + Quote(*value) + " for -" + name + ": parse error");
      }
      (name[0] == 'd' ? e.settings.decode : e.settings.igngarbage) = v;
      continue;
    }
    if (!value) {
      if (i == args.size()) return malformed("flag needs an argument: -" + name);
      value = args[i++];
    }
    const IntValue n = ReadInt(*value);
    if (n.reason != nullptr) {
      return malformed("invalid value " + Quote(*value) + " for flag -" + name + ": " + n.reason);
    }
    e.settings.wrap = static_cast<std::int32_t>(n.value);
  }
  e.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return e;
}

std::string Show(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += Quote(a) + " ";
  return out;
}

}  // namespace
}  // namespace b64::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace b64;
  using namespace b64::fuzz;
  std::vector<std::string> args;
  if (size > 0) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (;;) {
      const std::size_t nul = rest.find('\0');
      args.emplace_back(rest.substr(0, nul));
      if (nul == std::string_view::npos || args.size() == 64) break;
      rest.remove_prefix(nul + 1);
    }
  }

  Settings got;
  const FlagSet flags = Declare(got);
  static const bool usage_checked = [&] {
    FUZZ_CHECK(flags.Usage("b64") == b64::reference::Usage("b64"), "the usage text differs");
    return true;
  }();
  (void)usage_checked;

  const FlagParse parsed = flags.Parse(args);
  const Expected want = Scan(args);
  const std::string who = "arguments " + Show(args);
  FUZZ_CHECK(parsed.outcome == want.outcome, who + ": outcome " + std::to_string(static_cast<int>(parsed.outcome)) +
                                                 ", expected " + std::to_string(static_cast<int>(want.outcome)) + " " +
                                                 parsed.message + " / " + want.message);
  FUZZ_CHECK(parsed.message == want.message,
             who + ": message " + Quote(parsed.message) + ", expected " + Quote(want.message));
  if (parsed.outcome == FlagParse::Outcome::kOk) {
    FUZZ_CHECK(parsed.rest == want.rest,
               who + ": remaining arguments " + Show(parsed.rest) + ", expected " + Show(want.rest));
  }
  FUZZ_CHECK(got == want.settings,
             who + ": settings decode=" + std::to_string(got.decode) + " igngarbage=" + std::to_string(got.igngarbage) +
                 " wrap=" + std::to_string(got.wrap) + ", expected wrap=" + std::to_string(want.settings.wrap));
  return 0;
}
