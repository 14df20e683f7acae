// Launch arguments and the rules that guard libraries and arguments, as the
// game vendor's version documents carry them and as profile manifests carry
// them on unchanged. Every record reads by the common JSON record rules
// (json/record.h); `Argument` and `ArgumentValue` are each one of two JSON
// forms, told apart by the value itself.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/error.h"
#include "common/json/record.h"
#include "common/json/write.h"

namespace arvolet {

// What an applying rule decides.
enum class RuleAction { allow, disallow };

// Feature name to value, ordered by name (byte order).
using Features = std::map<std::string, bool>;

// The operating-system condition of a rule; each part only when set.
struct OsRule {
  std::optional<std::string> name;     // compared with the machine's os name
  std::optional<std::string> arch;     // compared with the machine's architecture
  std::optional<std::string> version;  // a pattern searched for in the os version text
  bool operator==(const OsRule&) const = default;
};

// One rule of a list; the last applying rule of a list decides.
struct Rule {
  RuleAction action = RuleAction::allow;
  std::optional<OsRule> os;
  std::optional<Features> features;  // present but empty is no condition
  bool operator==(const Rule&) const = default;
};

// One command-line argument, or several used in their order. Written back in
// the form it was read.
struct ArgumentValue {
  std::variant<std::string, std::vector<std::string>> value;
  bool operator==(const ArgumentValue&) const = default;
};

// A plain argument (a JSON string), or one used only where its rules allow
// (a JSON object with "rules" and "value").
struct Argument {
  struct Conditional {
    std::vector<Rule> rules;  // empty: always applies
    ArgumentValue value;
    bool operator==(const Conditional&) const = default;
  };
  std::variant<std::string, Conditional> value;
  bool operator==(const Argument&) const = default;
};

// The game's and the JVM's argument lists, in command-line order.
struct Arguments {
  std::vector<Argument> game;
  std::vector<Argument> jvm;
  bool operator==(const Arguments&) const = default;
};

// What a library's natives archive leaves out when unpacked (only read).
struct Extract {
  std::vector<std::string> exclude;  // prefixes of entry names
  bool operator==(const Extract&) const = default;
};

// Readers by the record rules. An `Argument` or `ArgumentValue` that fits
// neither of its forms fails with one error that names the type and not why
// the object form failed; an action other than "allow" or "disallow" fails
// naming the string and both accepted values. Pure; any thread.
Result<void> from_json(const json::Value& v, RuleAction& out);
Result<void> from_json(const json::Value& v, OsRule& out);
Result<void> from_json(const json::Value& v, Rule& out);
Result<void> from_json(const json::Value& v, ArgumentValue& out);
Result<void> from_json(const json::Value& v, Argument& out);
Result<void> from_json(const json::Value& v, Arguments& out);
Result<void> from_json(const json::Value& v, Extract& out);

// The records as JSON values in their key order: a rule's "action", then "os"
// and "features" when present; an OsRule's set parts only (an empty object
// when none); a conditional's "rules" (also when empty), then "value";
// "game" and "jvm" always. Cannot fail. Pure; any thread.
json::Ordered to_json(RuleAction action);
json::Ordered to_json(const OsRule& r);
json::Ordered to_json(const Rule& r);
json::Ordered to_json(const std::vector<Rule>& rules);
json::Ordered to_json(const ArgumentValue& r);
json::Ordered to_json(const Argument& r);
json::Ordered to_json(const Arguments& r);

}  // namespace arvolet
