#include "launcher/admin/add_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "common/files.h"
#include "common/pack_path.h"
#include "common/text/unicode.h"
#include "launcher/admin/archive_kind.h"
#include "launcher/admin/pack_rules.h"
#include "launcher/admin/pack_store.h"
#include "platform/platform.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// `path` after its first component and the separators that follow it.
std::string_view skip_component(std::string_view path) {
  std::size_t end = 0;
  while (end < path.size() && !is_separator(path[end])) ++end;
  while (end < path.size() && is_separator(path[end])) ++end;
  return path.substr(end);
}

// `name` without its Windows prefix: "C:", "\\server\share", "\\?\C:",
// "\\?\UNC\server\share" or "\\.\device". What stays is read component by
// component; a root after the prefix is only a separator then.
std::string_view without_prefix(std::string_view name) {
  if (name.size() >= 2 && is_drive_letter(name[0]) && name[1] == ':') return name.substr(2);
  if (name.size() < 2 || !is_separator(name[0]) || !is_separator(name[1])) return name;
  std::string_view rest = name.substr(2);
  if (rest.size() >= 2 && (rest[0] == '?' || rest[0] == '.') && is_separator(rest[1])) {
    rest = rest.substr(2);
    const bool unc = rest.size() >= 4 && rest.substr(0, 3) == "UNC" && is_separator(rest[3]);
    if (!unc) return skip_component(rest);
    rest = rest.substr(4);
  }
  return skip_component(skip_component(rest));  // server, then share
}

bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// The folder of ws that takes the file, or the refusal for its name or
// contents.
Result<std::string> folder_for(const std::string& base, std::string_view bytes) {
  if (ends_with_ascii_nocase(base, ".jar")) return std::string("mods");
  if (!ends_with_ascii_nocase(base, ".zip")) {
    return Error::msg(base +
                      ": сюда можно кидать моды (.jar), текстуры и шейдеры (.zip). Конфиги — через «Импорт из папки»");
  }
  if (auto kind = classify_archive(bytes)) return std::string(*kind);
  return Error::msg("Не понял, что в архиве: ни текстур (pack.mcmeta), ни шейдеров (shaders/)");
}

// Writes `bytes` to "<target>.part" and renames it over `target`; a failure
// removes the partial file and leaves `target` as it was.
Result<void> write_replacing(const fs::path& target, std::string_view bytes) {
  fs::path part = target;
  part += ".part";
  Result<void> written;
  {
    errno = 0;
    FileHandle out = open_file(part, OpenFor::Writing);
    if (!out) return errno_error();
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size()) written = errno_error();
    if (std::fclose(out.release()) != 0 && written) written = errno_error();
  }
  std::error_code ec;
  if (written) {
    ec = platform::replace_file(part, target, false);
    if (!ec) return ok();
    written = io_error(ec);
  }
  fs::remove(part, ec);
  return written;
}

}  // namespace

Result<std::string> read_upload_headers(const RawPayload& raw, std::string_view name) {
  const std::string* value = raw.header(name);
  auto visible = [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); };
  if (value == nullptr || !std::all_of(value->begin(), value->end(), visible)) {
    return Error::msg("нет заголовка " + std::string(name));
  }
  std::string decoded;
  decoded.reserve(value->size());
  for (std::size_t i = 0; i < value->size(); ++i) {
    const char c = (*value)[i];
    const int high = c == '%' && i + 2 < value->size() ? hex_digit((*value)[i + 1]) : -1;
    const int low = high >= 0 ? hex_digit((*value)[i + 2]) : -1;
    if (low >= 0) {
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      decoded += c;
    }
  }
  return valid_utf8(decoded);
}

std::optional<std::string> upload_base_name(std::string_view name) {
  std::string_view last;
  for (std::string_view part : path_components(without_prefix(name))) last = part;
  if (last.empty() || last == "..") return std::nullopt;
  return std::string(last);
}

Result<std::string> admin_add_file(const fs::path& data_dir, const RawPayload* raw) {
  if (raw == nullptr) return Error::msg("ожидался файл");
  auto id = read_upload_headers(*raw, "x-pack");
  if (!id) return std::move(id).error();
  auto name = read_upload_headers(*raw, "x-name");
  if (!name) return std::move(name).error();
  const std::optional<std::string> base = upload_base_name(*name);
  if (!base || base->starts_with('.') || !portable_name(*base)) return Error::msg("странное имя файла");
  auto folder = folder_for(*base, raw->bytes);
  if (!folder) return std::move(folder).error();

  auto pack = read_pack_meta(data_dir, *id);
  if (!pack) return std::move(pack).error();
  auto dir = admin_pack_dir(data_dir, *id);
  if (!dir) return std::move(dir).error();
  const fs::path target_dir = *dir / "ws" / utf8_path(*folder);
  std::error_code ec;
  fs::create_directories(target_dir, ec);
  if (ec) return io_error(ec);
  if (auto written = write_replacing(target_dir / utf8_path(*base), raw->bytes); !written) {
    return std::move(written).error();
  }

  pack->modrinth.erase(*folder + "/" + *base);
  pack->rules.try_emplace(*folder, default_rule_for(*folder));
  if (auto saved = save_pack_meta(data_dir, *pack); !saved) return std::move(saved).error();
  return std::move(*folder);
}

}  // namespace arvolet
