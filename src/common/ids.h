#pragma once
// The name rules: every id from outside passes one before it becomes part of a path.

#include <string_view>

namespace arvolet {

// True when `id` is non-empty, not "." or "..", and made only of ASCII letters,
// digits, '.', '_', '+' and '-'. The rule of pack and profile ids. Pure; any
// thread.
bool validate_id(std::string_view id);

// True when `id` can name one file or folder on both Windows and Linux: not
// empty, not "." or "..", none of < > : " / \ | ? *, no NUL or other control
// character, no trailing space or dot, and no name of a Windows device
// (is_windows_device_name). Nor ";", which splits a Windows class path, and
// the id names the game's jar on it. The rule of version ids, which vendors
// write with spaces and other marks ("1.14 Pre-Release 5"). Pure; any thread.
bool validate_version_id(std::string_view id);

// True when Windows takes `name` for a device and creates no file of it:
// CON, PRN, AUX, NUL, COM1–COM9 and LPT1–LPT9 (also with ¹ ² ³), in any
// letter case, alone or before an extension ("nul.json"), trailing spaces
// before it included. Pure; any thread.
bool is_windows_device_name(std::string_view name);

// True when `text` is exactly 40 hexadecimal digits (either case): a SHA-1 that may
// become a path component. Pure; any thread.
bool is_sha1_hex(std::string_view text);

}  // namespace arvolet
