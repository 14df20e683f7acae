// Adding a mod, resource pack or shader pack that the author dropped on the
// panel: the raw body is the file, the headers x-pack and x-name name the
// pack and the file, and the name (for a ZIP, its entries) picks the folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "launcher/commands/call.h"

namespace arvolet {

// The header `name` of `raw`, percent-decoded ("%" and two hex digits of
// either case become that byte; anything else, a lone "%" included, stays)
// and read as UTF-8 with U+FFFD for each invalid sequence. Fails with
// "нет заголовка {}" (the header name) when the header is missing or holds a
// byte other than a tab or 0x20-0x7E; an empty value gives "". Pure.
Result<std::string> read_upload_headers(const RawPayload& raw, std::string_view name);

// The last component of `name` read as a Windows path: "/" and "\" both
// separate, a drive ("C:"), UNC ("\\server\share") or device ("\\?\",
// "\\.\") prefix is no component, "." components and trailing separators are
// dropped. None for a name without one (empty, only a prefix or a root) or
// whose last component is "..". Pure; any thread.
std::optional<std::string> upload_base_name(std::string_view name);

// Stores the body of `raw` as ws/<folder>/<base name> of the pack named by
// x-pack and answers the folder: "mods" for ".jar", and for ".zip" what
// classify_archive finds (suffixes compared without regard to ASCII case; the
// file keeps the name as sent). The file is written to "<name>.part" and
// renamed over an older file of that name, so a failed write leaves the old
// one whole. Forgets the Modrinth origin of that path and gives the folder
// its default rule when the pack has none for it. Fails, in this order, with
// "ожидался файл" (no raw body), read_upload_headers' error for x-pack then
// x-name, "странное имя файла" (no base name, one beginning with ".", or one
// holding NUL, a control character or ":"), "{}: сюда можно кидать моды
// (.jar), текстуры и шейдеры (.zip). Конфиги — через «Импорт из папки»" (the
// base name), "Не понял, что в архиве: ни текстур (pack.mcmeta), ни шейдеров
// (shaders/)", read_pack_meta's errors, the system's message alone when a
// folder or the file cannot be made, or save_pack_meta's error (the file
// stays then). Blocking file calls; the panel calls it on the main thread.
Result<std::string> admin_add_file(const std::filesystem::path& data_dir, const RawPayload* raw);

}  // namespace arvolet
