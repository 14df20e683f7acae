// Unicode text helpers over ICU: full lower-casing for sort keys, the
// one-to-one upper-casing that file names are compared by on Windows, and
// turning bytes of unknown encoding (file names) into valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace arvolet {

// `text` in lower case by Unicode's full mapping with the root locale (no
// language rules): "Ёлка" → "ёлка", U+0130 → "i" + U+0307, KELVIN SIGN → "k".
// Invalid UTF-8 is replaced by U+FFFD first. Cannot fail. Pure; any thread.
std::string unicode_lower(std::string_view text);

// `text` with each UTF-16 unit upper-cased by Unicode's simple (one-to-one)
// mapping, as Windows' own upper-case table does for file names: "ё" → "Ё",
// "ǆ" → "Ǆ"; "ß" stays (its upper case is two letters), and so do letters
// outside the Basic Multilingual Plane, which that table does not cover.
// Invalid UTF-8 is replaced by U+FFFD first. Cannot fail. Pure; any thread.
std::string simple_upper_by_unit(std::string_view text);

// `bytes` as valid UTF-8: each ill-formed sequence becomes U+FFFD, valid text
// comes back unchanged. Cannot fail. Pure; any thread.
std::string valid_utf8(std::string_view bytes);

}  // namespace arvolet
