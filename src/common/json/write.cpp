/*
 * Turns JSON values into text and the reader's Value tree into ordered_json. The text forms all go
 * through nlohmann's dump and differ only in indent and in the value type they take, while
 * append_string writes one string by hand under the same escaping rules. to_ordered walks a parsed
 * tree recursively, so its result can be passed on to the file or compact form.
 */
#include "common/json/write.h"

#include <string_view>
#include <unordered_map>

namespace arvolet::json {

namespace {
// The default strict handler would make dump throw on invalid UTF-8; with this one the writers
// still produce text.
constexpr auto kReplace = nlohmann::json::error_handler_t::replace;
}  // namespace

std::string to_file_text(const Ordered& value) { return value.dump(2, ' ', false, kReplace); }

std::string to_compact_text(const Ordered& value) { return value.dump(-1, ' ', false, kReplace); }

// The sorting comes from the Sorted type, whose objects are std::map; dump just walks them in that
// order.
std::string to_sorted_text(const Sorted& value) { return value.dump(-1, ' ', false, kReplace); }

void append_string(std::string& out, std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const char* p = utf8.data();
  const char* end = p + utf8.size();
  while (p < end) {
    // Runs of bytes that stay as they are go in with one copy.
    const char* run = p;
    while (p < end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\') ++p;
    // The run is empty when two escaped characters stand side by side, and nothing is appended
    // then.
    out.append(run, p);
    if (p == end) break;
    unsigned char c = static_cast<unsigned char>(*p++);
    char short_form = 0;
    switch (c) {
      case '"': short_form = '"'; break;
      case '\\': short_form = '\\'; break;
      case '\b': short_form = 'b'; break;
      case '\t': short_form = 't'; break;
      case '\n': short_form = 'n'; break;
      case '\f': short_form = 'f'; break;
      case '\r': short_form = 'r'; break;
      default: break;
    }
    // Zero means no short escape was found, which leaves only control characters for the other
    // branch.
    if (short_form) {
      out.push_back('\\');
      out.push_back(short_form);
    } else {
      const char code[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(code, sizeof code);
    }
  }
  out.push_back('"');
}

Ordered to_ordered(const Value& value) {
  switch (value.kind()) {
    case Kind::Null:
      return nullptr;
    case Kind::Bool:
      return value.as_bool();
    case Kind::Unsigned:
      return value.as_unsigned();
    case Kind::Signed:
      return value.as_signed();
    case Kind::Float:
      return value.as_float();
    case Kind::String:
      return value.as_string();
    case Kind::Array: {
      Ordered out = Ordered::array();
      auto& items = out.get_ref<Ordered::array_t&>();
      items.reserve(value.items().size());
      for (const Value& item : value.items()) items.push_back(to_ordered(item));
      return out;
    }
    case Kind::Object:
      break;
  }
  // ordered_json finds keys by a linear search, which would make a large map
  // (an asset index) quadratic; append to its vector and find repeats here.
  const std::vector<Member>& members = value.members();
  Ordered out = Ordered::object();
  // ordered_map's own insertion searches for the key first; its base vector appends without
  // looking, so uniqueness is kept by the search below.
  auto& entries = static_cast<Ordered::object_t::Container&>(out.get_ref<Ordered::object_t&>());
  entries.reserve(members.size());
  // Up to 16 members a plain scan of the entries is used and the hash index stays empty.
  constexpr std::size_t kSmall = 16;
  std::unordered_map<std::string_view, std::size_t> index;
  if (members.size() > kSmall) index.reserve(members.size());
  for (const Member& m : members) {
    // Equal to entries.size() means the key is new. For keys a, b, a the third member finds
    // position 0 and replaces that value, giving two entries.
    std::size_t found = entries.size();
    if (members.size() > kSmall) {
      auto [it, added] = index.try_emplace(m.key, entries.size());
      if (!added) found = it->second;
    } else {
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].first == m.key) {
          found = i;
          break;
        }
      }
    }
    // The later of repeated keys wins, in the place of the first.
    if (found < entries.size()) {
      entries[found].second = to_ordered(m.value);
    } else {
      entries.emplace_back(m.key, to_ordered(m.value));
    }
  }
  return out;
}

}  // namespace arvolet::json
