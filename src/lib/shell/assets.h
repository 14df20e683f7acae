// The page files built into the program and how they are served: lookup by
// URL path, decompression and the content type by file name.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"

namespace arvolet::shell {

// One page file: its URL path ("/index.html"), its bytes Brotli-compressed,
// and the size they decompress to.
struct Asset {
  std::string_view path;
  std::string_view compressed;
  std::size_t size = 0;
};

// The policy every reply of the app origin carries: scripts, styles, fonts and
// calls only from the app origin (no inline scripts, no eval); styles may be
// inline; images may also be data: and blob: URLs, and https: for the project
// icons of the administration panel; fonts may be data: URLs (the page inlines
// the smallest subsets).
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: https:; font-src 'self' data:; connect-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// A table of page files, sorted by path. Static data; any thread.
using AssetTable = std::span<const Asset>;

// The page files embedded at build time (a generated source file). Any thread.
AssetTable embedded_page();

// The file that a request for the URL path `path` gets: "/" stands for
// "/index.html", a query or fragment is ignored. nullptr when the table has no
// such file. Pure; any thread.
const Asset* find_asset(AssetTable table, std::string_view path);

// The file's own bytes, decompressed. Fails when the stored bytes do not
// decompress to exactly `size` bytes. Any thread.
Result<std::string> read_asset(const Asset& asset);

// The content type by the file's extension, letter case ignored:
// text/html, text/javascript, text/css, image/svg+xml, application/font-woff
// for both font forms, a few other common types, and
// application/octet-stream for anything else. Pure; any thread.
std::string_view mime_type(std::string_view path);

}  // namespace arvolet::shell
