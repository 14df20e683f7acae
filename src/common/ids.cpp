#include "common/ids.h"

#include "common/pack_path.h"

namespace arvolet {

bool validate_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '+' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool validate_version_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  // Windows drops a trailing space or dot from a name, so two ids would share a folder.
  if (id.back() == ' ' || id.back() == '.') return false;
  if (has_forbidden_path_char(id)) return false;
  if (is_windows_device_name(id)) return false;
  return id.find_first_of("<>\"/\\|?*;") == std::string_view::npos;
}

bool is_windows_device_name(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto starts_with = [&](std::string_view word) {
    if (base.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (lower(base[i]) != word[i]) return false;
    }
    return true;
  };
  for (std::string_view word : {"con", "prn", "aux", "nul"}) {
    if (base.size() == 3 && starts_with(word)) return true;
  }
  for (std::string_view word : {"com", "lpt"}) {
    if (!starts_with(word)) continue;
    const std::string_view digit = base.substr(3);
    if (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') return true;
    if (digit == "\u00b9" || digit == "\u00b2" || digit == "\u00b3") return true;  // ¹ ² ³
  }
  return false;
}

bool is_sha1_hex(std::string_view text) {
  if (text.size() != 40) return false;
  for (char c : text) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!ok) return false;
  }
  return true;
}

}  // namespace arvolet
