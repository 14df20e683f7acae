// What a dropped ZIP archive holds, read from its entry names alone.
#pragma once

#include <optional>
#include <string_view>

namespace arvolet {

// The pack folder for the ZIP archive `bytes`: "shaderpacks" when an entry's
// first or second "/"-separated part is "shaders" (at once, whatever comes
// after), else "resourcepacks" when an entry of one or two parts ends in the
// part "pack.mcmeta", else none. Names compare exactly, case included.
// Entries are taken in central-directory order; one that cannot be opened
// (encrypted, an unknown method, a damaged local header) is passed over.
// Bytes that are not a readable ZIP, or one without entries, give none.
// Works on the bytes in memory and decompresses nothing. Pure; any thread.
std::optional<std::string_view> classify_archive(std::string_view bytes);

}  // namespace arvolet
