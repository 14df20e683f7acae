#include "common/formats/rules.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <re2/re2.h>

namespace arvolet {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_name_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The length of a counted repetition ("{3}", "{3,}", "{3,5}") at `i`, or 0
// when the brace there is a plain character.
std::size_t counted_repetition(std::string_view p, std::size_t i) {
  std::size_t j = i + 1;
  std::size_t start = j;
  while (j < p.size() && is_digit(p[j])) ++j;
  if (j == start) return 0;
  if (j < p.size() && p[j] == ',') {
    ++j;
    while (j < p.size() && is_digit(p[j])) ++j;
  }
  if (j >= p.size() || p[j] != '}') return 0;
  return j + 1 - i;
}

// Checks a pattern against the dialect and measures how deeply its groups
// and repetitions nest, which RE2 does not limit this tightly. Gives the
// pattern as RE2 spells it ("(?<name>" becomes "(?P<name>"), or nothing when
// it uses what the dialect lacks (Unicode classes, single bytes) or nests
// deeper than kMaxPatternDepth. Invalid syntax is left for RE2 to refuse, so
// the scan only needs to get valid patterns right.
std::optional<std::string> prepare(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 8);
  // Per open group: the deepest item inside it so far.
  std::vector<int> inner{0};
  int atom = -1;  // depth of the item a repetition would apply to; -1: none
  auto item = [&](int depth) {
    atom = depth;
    inner.back() = std::max(inner.back(), depth);
    return depth <= kMaxPatternDepth;
  };
  std::size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    if (c == '\\') {
      char e = i + 1 < p.size() ? p[i + 1] : '\0';
      if (e == 'p' || e == 'P' || e == 'C') return std::nullopt;
      if (e == 'Q') {
        std::size_t stop = p.find("\\E", i + 2);
        std::size_t end = stop == std::string_view::npos ? p.size() : stop + 2;
        out.append(p.substr(i, end - i));
        i = end;
        if (!item(0)) return std::nullopt;
        continue;
      }
      std::size_t len = std::min<std::size_t>(2, p.size() - i);
      if (e == 'x' && i + 2 < p.size() && p[i + 2] == '{') {
        std::size_t close = p.find('}', i + 3);
        len = (close == std::string_view::npos ? p.size() : close + 1) - i;
      }
      out.append(p.substr(i, len));
      i += len;
      if (!item(0)) return std::nullopt;
      continue;
    }
    if (c == '[') {
      std::size_t j = i + 1;
      if (j < p.size() && p[j] == '^') ++j;
      if (j < p.size() && p[j] == ']') ++j;  // a leading ']' is a member
      while (j < p.size() && p[j] != ']') {
        if (p[j] == '\\') {
          char e = j + 1 < p.size() ? p[j + 1] : '\0';
          if (e == 'p' || e == 'P' || e == 'C') return std::nullopt;
          j += 2;
        } else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
          std::size_t close = p.find(":]", j + 2);
          j = close == std::string_view::npos ? j + 1 : close + 2;
        } else {
          ++j;
        }
      }
      j = std::min(j + 1, p.size());
      out.append(p.substr(i, j - i));
      i = j;
      if (!item(0)) return std::nullopt;
      continue;
    }
    if (c == '(') {
      if (i + 1 < p.size() && p[i + 1] == '?') {
        std::size_t j = i + 2;
        if (j + 1 < p.size() && p[j] == '<' && is_name_char(p[j + 1])) {
          out += "(?P<";
          i = j + 1;
          inner.push_back(0);
          atom = -1;
          continue;
        }
        // "(?i)" only sets flags and opens nothing; "(?i:" opens a group.
        while (j < p.size() && (is_name_char(p[j]) || p[j] == '-')) ++j;
        if (j < p.size() && p[j] == ')' && j > i + 2) {
          out.append(p.substr(i, j + 1 - i));
          i = j + 1;
          atom = -1;
          continue;
        }
      }
      out += c;
      ++i;
      inner.push_back(0);
      atom = -1;
      continue;
    }
    if (c == ')') {
      out += c;
      ++i;
      if (inner.size() > 1) {
        int depth = inner.back() + 1;
        inner.pop_back();
        if (!item(depth)) return std::nullopt;
      }
      continue;
    }
    std::size_t repeat = c == '*' || c == '+' || c == '?' ? 1 : c == '{' ? counted_repetition(p, i) : 0;
    if (repeat > 0) {
      out.append(p.substr(i, repeat));
      i += repeat;
      if (i < p.size() && p[i] == '?') out += p[i++];  // lazy
      if (atom >= 0 && !item(atom + 1)) return std::nullopt;
      continue;
    }
    out += c;
    ++i;
    if (c == '|') {
      atom = -1;
    } else if (!item(0)) {
      return std::nullopt;
    }
  }
  return out;
}

bool os_rule_holds(const OsRule& os, const platform::Machine& machine) {
  if (os.name && *os.name != machine.os_name) return false;
  if (os.arch && *os.arch != machine.os_arch) return false;
  if (os.version && !version_pattern_matches(*os.version, machine.os_version)) return false;
  return true;
}

bool features_hold(const Features& wanted, const Features& features) {
  for (const auto& [name, value] : wanted) {
    auto it = features.find(name);
    bool have = it != features.end() && it->second;
    if (have != value) return false;
  }
  return true;
}

}  // namespace

bool version_pattern_matches(std::string_view pattern, std::string_view text) {
  std::optional<std::string> prepared = prepare(pattern);
  if (!prepared) return false;
  RE2::Options options;
  options.set_log_errors(false);
  // RE2 gives the compiled program two thirds of its memory budget.
  options.set_max_mem(static_cast<std::int64_t>(kMaxPatternBytes) * 3 / 2);
  RE2 re(*prepared, options);
  if (!re.ok()) return false;
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

bool rules_allow(const std::vector<Rule>& rules, const Features& features, const platform::Machine& machine) {
  if (rules.empty()) return true;
  bool allowed = false;
  for (const Rule& rule : rules) {
    if (rule.os && !os_rule_holds(*rule.os, machine)) continue;
    if (rule.features && !features_hold(*rule.features, features)) continue;
    allowed = rule.action == RuleAction::allow;
  }
  return allowed;
}

bool rules_allow(const std::vector<Rule>& rules, const Features& features) {
  static const platform::Machine kThisMachine = platform::machine();
  return rules_allow(rules, features, kThisMachine);
}

}  // namespace arvolet
