#pragma once
// The id rule: every profile or pack id passes it before it becomes part of a path.

#include <string_view>

namespace arvolet {

// True when `id` is non-empty, not "." or "..", and made only of ASCII letters,
// digits, '.', '_', '+' and '-'. Pure; any thread.
bool validate_id(std::string_view id);

// True when `text` is exactly 40 hexadecimal digits (either case): a SHA-1 that may
// become a path component. Pure; any thread.
bool is_sha1_hex(std::string_view text);

}  // namespace arvolet
