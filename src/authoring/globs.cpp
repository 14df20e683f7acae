#include "authoring/globs.h"

#include <cstdint>
#include <utility>

namespace arvolet {

namespace {

// An ill-formed UTF-8 byte is one character of its own, outside Unicode.
constexpr char32_t kStrayByte = 0x110000;

// The character at `i` (a code point, or a stray byte); `i` moves past it.
char32_t next_char(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 1) {
    ++i;
    return b;
  }
  if (len == 0 || i + len > s.size()) return kStrayByte + byte(i++);
  char32_t c = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return kStrayByte + byte(i++);
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kStrayByte + byte(i++);
  i += len;
  return c;
}

std::string char_text(std::string_view s, std::size_t from, std::size_t to) {
  return std::string(s.substr(from, to - from));
}

struct CharClass {
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;

  bool matches(char32_t c) const {
    bool in = false;
    for (const auto& [lo, hi] : ranges) in = in || (c >= lo && c <= hi);
    return in != negated;
  }
};

// One element of a pattern before braces are expanded.
struct Token {
  enum Kind { Literal, One, Star, Class, Separator } kind;
  char32_t ch = 0;   // Literal
  int cls = -1;      // Class: index into the pattern's classes
};
using Seq = std::vector<Token>;

struct Parsed {
  // Consecutive groups; each is a list of alternatives (one outside braces).
  std::vector<std::vector<Seq>> groups;
  std::vector<CharClass> classes;
};

// Past this many alternatives a pattern is refused rather than expanded.
constexpr std::size_t kMaxAlternatives = 1024;

Result<Parsed> parse(std::string_view p) {
  Parsed out;
  out.groups.push_back({Seq{}});
  bool in_braces = false;
  std::size_t i = 0;
  auto current = [&]() -> Seq& { return out.groups.back().back(); };
  while (i < p.size()) {
    char c = p[i];
    if (c == '{') {
      if (in_braces) return Error::msg("вложенные фигурные скобки не поддерживаются");
      in_braces = true;
      out.groups.push_back({Seq{}});
      ++i;
    } else if (c == '}') {
      if (!in_braces) return Error::msg("лишняя закрывающая скобка «}»");
      in_braces = false;
      out.groups.push_back({Seq{}});
      ++i;
    } else if (c == ',' && in_braces) {
      out.groups.back().push_back(Seq{});
      ++i;
    } else if (c == '?') {
      current().push_back({Token::One});
      ++i;
    } else if (c == '*') {
      current().push_back({Token::Star});
      ++i;
    } else if (c == '/') {
      current().push_back({Token::Separator});
      ++i;
    } else if (c == '[') {
      std::size_t j = i + 1;
      CharClass cls;
      if (j < p.size() && (p[j] == '!' || p[j] == '^')) {
        cls.negated = true;
        ++j;
      }
      bool first = true;
      for (;;) {
        if (j >= p.size()) return Error::msg("не закрыта квадратная скобка «[»");
        std::size_t start = j;
        char32_t lo = next_char(p, j);
        if (lo == U']' && !first) break;
        first = false;
        char32_t hi = lo;
        if (j + 1 < p.size() && p[j] == '-' && p[j + 1] != ']') {
          ++j;
          hi = next_char(p, j);
          if (hi < lo) return Error::msg("обратный диапазон «" + char_text(p, start, j) + "»");
        }
        cls.ranges.emplace_back(lo, hi);
      }
      i = j;
      out.classes.push_back(std::move(cls));
      current().push_back({Token::Class, 0, static_cast<int>(out.classes.size() - 1)});
    } else {
      current().push_back({Token::Literal, next_char(p, i)});
    }
  }
  if (in_braces) return Error::msg("не закрыта фигурная скобка «{»");
  std::size_t total = 1;
  for (const auto& group : out.groups) {
    total *= group.size();
    if (total > kMaxAlternatives) {
      return Error::msg("слишком много вариантов в фигурных скобках (больше " + std::to_string(kMaxAlternatives) +
                        ")");
    }
  }
  return out;
}

}  // namespace

// One glob without braces, split into path components.
struct GlobSet::Glob {
  struct Unit {
    enum Kind { Literal, One, Star, Class } kind;
    char32_t ch = 0;
    int cls = -1;
  };
  struct Component {
    bool globstar = false;  // "**": any number of whole components
    std::vector<Unit> units;
  };
  std::vector<Component> components;
  std::vector<CharClass> classes;
  int globstars = 0;

  bool unit_matches(const Unit& u, char32_t c) const {
    switch (u.kind) {
      case Unit::Literal: return u.ch == c;
      case Unit::One: return true;
      case Unit::Class: return classes[u.cls].matches(c);
      case Unit::Star: break;
    }
    return false;
  }

  // One component against one path component (no "/" in either). Every unit
  // but "*" takes exactly one character, so going back to the last "*" is
  // enough.
  bool component_matches(const std::vector<Unit>& units, std::string_view s) const {
    std::size_t ui = 0, si = 0;
    std::size_t star_ui = std::string_view::npos, star_si = 0;
    while (si < s.size()) {
      if (ui < units.size() && units[ui].kind == Unit::Star) {
        star_ui = ++ui;
        star_si = si;
        continue;
      }
      std::size_t next = si;
      char32_t c = next_char(s, next);
      if (ui < units.size() && unit_matches(units[ui], c)) {
        ++ui;
        si = next;
        continue;
      }
      if (star_ui == std::string_view::npos) return false;
      ui = star_ui;
      next_char(s, star_si);
      si = star_si;
    }
    while (ui < units.size() && units[ui].kind == Unit::Star) ++ui;
    return ui == units.size();
  }

  // components[gi..] against parts[pi..]; memo (when given) remembers failures.
  bool match_from(std::size_t gi, const std::vector<std::string_view>& parts, std::size_t pi,
                  std::vector<char>* failed) const {
    std::size_t slot = gi * (parts.size() + 1) + pi;
    if (failed && (*failed)[slot]) return false;
    bool result = false;
    if (gi == components.size()) {
      result = pi == parts.size();
    } else if (components[gi].globstar) {
      if (gi + 1 == components.size()) {
        // A trailing "**" needs something below ("mods/**" is not "mods").
        result = pi < parts.size();
      } else {
        for (std::size_t k = pi; k <= parts.size() && !result; ++k) result = match_from(gi + 1, parts, k, failed);
      }
    } else if (pi < parts.size()) {
      result = component_matches(components[gi].units, parts[pi]) && match_from(gi + 1, parts, pi + 1, failed);
    }
    if (failed && !result) (*failed)[slot] = 1;
    return result;
  }

  bool matches(const std::vector<std::string_view>& parts) const {
    if (globstars < 2) return match_from(0, parts, 0, nullptr);
    std::vector<char> failed((components.size() + 1) * (parts.size() + 1), 0);
    return match_from(0, parts, 0, &failed);
  }

  static Glob from(const Seq& seq, const std::vector<CharClass>& classes) {
    Glob g;
    g.classes = classes;
    g.components.emplace_back();
    for (const Token& t : seq) {
      if (t.kind == Token::Separator) {
        g.components.emplace_back();
        continue;
      }
      auto kind = t.kind == Token::Literal ? Unit::Literal
                  : t.kind == Token::One   ? Unit::One
                  : t.kind == Token::Star  ? Unit::Star
                                           : Unit::Class;
      g.components.back().units.push_back({kind, t.ch, t.cls});
    }
    for (Component& c : g.components) {
      bool only_stars = c.units.size() >= 2;
      for (const Unit& u : c.units) only_stars = only_stars && u.kind == Unit::Star;
      if (only_stars) {
        c.globstar = true;
        c.units.clear();
        ++g.globstars;
        continue;
      }
      // Several "*" in a row match what one does.
      std::vector<Unit> units;
      for (const Unit& u : c.units) {
        if (u.kind == Unit::Star && !units.empty() && units.back().kind == Unit::Star) continue;
        units.push_back(u);
      }
      c.units = std::move(units);
    }
    return g;
  }
};

namespace {

void expand(const Parsed& parsed, std::size_t group, Seq& prefix, std::vector<GlobSet::Glob>& out) {
  if (group == parsed.groups.size()) {
    out.push_back(GlobSet::Glob::from(prefix, parsed.classes));
    return;
  }
  for (const Seq& alternative : parsed.groups[group]) {
    std::size_t mark = prefix.size();
    prefix.insert(prefix.end(), alternative.begin(), alternative.end());
    expand(parsed, group + 1, prefix, out);
    prefix.resize(mark);
  }
}

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

GlobSet::GlobSet() : globs_(std::make_shared<const std::vector<Glob>>()) {}

bool GlobSet::matches(std::string_view path) const {
  if (globs_->empty()) return false;
  std::vector<std::string_view> parts = split_path(path);
  for (const Glob& glob : *globs_) {
    if (glob.matches(parts)) return true;
  }
  return false;
}

Result<GlobSet> compile_globs(const std::vector<std::string>& patterns) {
  auto globs = std::make_shared<std::vector<GlobSet::Glob>>();
  for (const std::string& pattern : patterns) {
    std::string_view trimmed = pattern;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    for (const std::string& text : {std::string(trimmed), std::string(trimmed) + "/**"}) {
      auto parsed = parse(text);
      if (!parsed) return std::move(parsed).error().wrap("неверный шаблон «" + std::string(trimmed) + "»");
      Seq prefix;
      expand(*parsed, 0, prefix, *globs);
    }
  }
  GlobSet set;
  set.globs_ = std::move(globs);
  return set;
}

std::string escape_glob(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    switch (c) {
      case '[': case ']': case '{': case '}': case '*': case '?': case ',':
        out += '[';
        out += c;
        out += ']';
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace arvolet
