#include "common/pack_path.h"

#include <string>
#include <unordered_map>

#include "common/files.h"
#include "common/text/unicode.h"
#include "platform/platform.h"

namespace arvolet {

namespace {
bool is_separator(char c) { return c == '/' || c == '\\'; }
}  // namespace

bool has_forbidden_path_char(std::string_view text) {
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == ':') return true;
  }
  return false;
}

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !is_separator(path[i])) continue;
    std::string_view part = path.substr(start, i - start);
    if (!part.empty() && part != ".") out.push_back(part);
    start = i + 1;
  }
  return out;
}

bool is_plain_relative_path(std::string_view path) {
  if (path.empty() || is_separator(path[0])) return false;
  if (has_forbidden_path_char(path)) return false;
  std::vector<std::string_view> parts = path_components(path);
  if (parts.empty()) return false;  // "." or "./": names the folder itself
  for (std::string_view part : parts) {
    if (part == "..") return false;
  }
  return true;
}

std::string joined_components(std::string_view path) {
  std::string out;
  for (std::string_view part : path_components(path)) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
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
    // The system's digit test takes the Latin-1 superscripts for digits too.
    if (digit == "\u00b9" || digit == "\u00b2" || digit == "\u00b3") return true;  // ¹ ² ³
  }
  return false;
}

bool portable_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.back() == ' ' || name.back() == '.') return false;
  if (has_forbidden_path_char(name)) return false;
  if (name.find_first_of("<>\"/\\|?*") != std::string_view::npos) return false;
  return !is_windows_device_name(name);
}

bool plain_pack_path(std::string_view path) {
  if (!is_plain_relative_path(path)) return false;
  // path_components drops "." components, so a leading one is looked at here.
  const std::size_t end = path.find_first_of("/\\");
  return path.substr(0, end) != ".";
}

bool pack_path_allowed(std::string_view path) {
  if (!plain_pack_path(path)) return false;
  for (std::string_view part : path_components(path)) {
    if (!portable_name(part)) return false;
  }
  return true;
}

std::string windows_name_fold(std::string_view path) {
  std::string out;
  for (std::string_view part : path_components(path)) {
    // The plain form of a Windows path ends no name in a dot or a space.
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.remove_suffix(1);
    if (!out.empty()) out += '/';
    out += part;
  }
  return simple_upper_by_unit(out);
}

Result<void> refuse_name_clashes(const std::vector<std::string_view>& paths) {
  // Each key with the first spelling that had it.
  std::unordered_map<std::string, std::string> by_fold, by_system;
  for (std::string_view path : paths) {
    std::string spelt = joined_components(path);
    for (auto [keys, key] : {std::pair{&by_fold, windows_name_fold(spelt)},
                             std::pair{&by_system, platform::name_key(spelt)}}) {
      auto [it, fresh] = keys->try_emplace(std::move(key), spelt);
      if (!fresh && it->second != spelt) {
        return Error::msg("пути «" + it->second + "» и «" + spelt +
                          "» на Windows называют один и тот же файл (регистр букв там не различается)");
      }
    }
  }
  return ok();
}

std::filesystem::path join_pack_path(const std::filesystem::path& folder, std::string_view path) {
  std::filesystem::path out = folder;
  for (std::string_view part : path_components(path)) out /= utf8_path(part);
  return out;
}

Result<std::filesystem::path> pack_path_in(const std::filesystem::path& folder, std::string_view path) {
  if (!pack_path_allowed(path)) return Error::msg("недопустимый путь в сборке: " + std::string(path));
  return join_pack_path(folder, path);
}

}  // namespace arvolet
