/*
 * Finds page files by URL path, unpacks them and picks their content type. The lookup returns a
 * pointer into the caller's table, and such an entry is what the unpacking takes; the content type
 * depends on the path text alone.
 */
#include "lib/shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace arvolet::shell {

const Asset* find_asset(AssetTable table, std::string_view path) {
  // Without "?" or "#" the search gives npos and substr keeps the whole path. "/?v=1" is cut to
  // "/" and then becomes "/index.html".
  path = path.substr(0, path.find_first_of("?#"));
  if (path == "/" || path.empty()) path = "/index.html";
  // The binary search needs the table sorted by string_view's own order, or it misses files that
  // exist. It may stop at the next greater path, hence the equality test.
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const Asset& a, std::string_view p) { return a.path < p; });
  return it != table.end() && it->path == path ? &*it : nullptr;
}

Result<std::string> read_asset(const Asset& asset) {
  std::string out(asset.size, '\0');
  std::size_t size = out.size();
  // One extra byte of room tells a longer stream from an exact one.
  out.push_back('\0');
  std::size_t room = out.size();
  BrotliDecoderResult r = BrotliDecoderDecompress(
      asset.compressed.size(), reinterpret_cast<const uint8_t*>(asset.compressed.data()), &room,
      reinterpret_cast<uint8_t*>(out.data()));
  // The decoder has set room to the bytes written. For size 10 the buffer holds 11, so streams of
  // 9 or 11 bytes both fail.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || room != size)
    return Error::msg("файл страницы " + std::string(asset.path) + " повреждён");
  out.resize(size);
  return out;
}

std::string_view mime_type(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".woff2", "application/font-woff"},
      {".woff", "application/font-woff"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
  };
  std::size_t dot = path.rfind('.');
  // A dot before a later slash belongs to a directory: "/a.b/file" has no extension.
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos)
    return "application/octet-stream";
  std::string ext(path.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "application/octet-stream";
}

}  // namespace arvolet::shell
