// The page files built into the program and how they are served: lookup by
// URL path and the content type by file name.
#pragma once

#include <span>
#include <string_view>

namespace arvolet::shell {

// One page file: its URL path ("/index.html") and its bytes.
struct Asset {
  std::string_view path;
  std::string_view bytes;
};

// A table of page files, sorted by path. Static data; any thread.
using AssetTable = std::span<const Asset>;

// The page files embedded at build time (a generated source file). Any thread.
AssetTable embedded_page();

// The file that a request for the URL path `path` gets: "/" stands for
// "/index.html", a query or fragment is ignored. nullptr when the table has no
// such file. Pure; any thread.
const Asset* find_asset(AssetTable table, std::string_view path);

// The content type by the file's extension, letter case ignored:
// text/html, text/javascript, text/css, image/svg+xml, application/font-woff
// for both font forms, a few other common types, and
// application/octet-stream for anything else. Pure; any thread.
std::string_view mime_type(std::string_view path);

}  // namespace arvolet::shell
