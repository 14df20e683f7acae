#pragma once
// The name rules: every id from outside passes one before it becomes part of a path.

#include <string_view>

namespace arvolet {

// True when `id` is non-empty, not "." or "..", and made only of ASCII letters,
// digits, '.', '_', '+' and '-'. The rule of pack and profile ids. Pure; any
// thread.
bool validate_id(std::string_view id);

// True when `id` can name one file or folder on both Windows and Linux
// (portable_name of common/pack_path.h) and holds no ";", which splits a
// Windows class path, and the id names the game's jar on it. The rule of
// version ids, which vendors write with spaces and other marks
// ("1.14 Pre-Release 5"). Pure; any thread.
bool validate_version_id(std::string_view id);

// True when `text` is exactly 40 hexadecimal digits (either case): a SHA-1 that may
// become a path component. Pure; any thread.
bool is_sha1_hex(std::string_view text);

}  // namespace arvolet
