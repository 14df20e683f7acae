#include "common/json/write.h"

#include <string_view>
#include <unordered_map>

namespace arvolet::json {

namespace {
constexpr auto kReplace = nlohmann::json::error_handler_t::replace;
}  // namespace

std::string to_file_text(const Ordered& value) { return value.dump(2, ' ', false, kReplace); }

std::string to_compact_text(const Ordered& value) { return value.dump(-1, ' ', false, kReplace); }

std::string to_sorted_text(const Sorted& value) { return value.dump(-1, ' ', false, kReplace); }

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
  auto& entries = static_cast<Ordered::object_t::Container&>(out.get_ref<Ordered::object_t&>());
  entries.reserve(members.size());
  constexpr std::size_t kSmall = 16;
  std::unordered_map<std::string_view, std::size_t> index;
  if (members.size() > kSmall) index.reserve(members.size());
  for (const Member& m : members) {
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
