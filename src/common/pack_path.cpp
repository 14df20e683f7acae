#include "common/pack_path.h"

#include <string>

#include "common/files.h"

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

bool pack_path_allowed(std::string_view path) {
  if (!is_plain_relative_path(path)) return false;
  // path_components drops "." components, so a leading one is looked at here.
  const std::size_t end = path.find_first_of("/\\");
  return path.substr(0, end) != ".";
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
