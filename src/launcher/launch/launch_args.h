#pragma once
// The pieces of the game's argument list that need no files: the version's
// conditional arguments, placeholders, the offline identity, the memory
// option and the join-server arguments of versions without quick play.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/formats/arguments.h"
#include "platform/platform.h"

namespace arvolet {

// Placeholder key to value; keys are exact, case-sensitive texts.
using Placeholders = std::map<std::string, std::string, std::less<>>;

// The texts of `arguments` in order: a plain argument's text, and the value
// (one text, or every text of a list) of each conditional argument whose
// rules allow it on `machine` with `features`. Replaces no placeholder.
// Cannot fail. Pure; any thread.
std::vector<std::string> flatten_arguments(const std::vector<Argument>& arguments, const Features& features,
                                           const platform::Machine& machine);

// `text` with each "${key}" whose key is in `values` replaced by its value. A
// key runs to the first "}" after "${" (it may be empty or hold "${"); an
// unknown key and a "${" without "}" stay as written; inserted values are
// not scanned again. Cannot fail. Pure; any thread.
std::string substitute_placeholders(std::string_view text, const Placeholders& values);

// True when a conditional game argument has a rule whose features name
// is_quick_play_multiplayer (whatever its value). Pure.
bool has_quick_play_support(const Arguments& arguments);

// The six features of a launch; only is_quick_play_multiplayer may be true.
// Pure.
Features launch_features(bool quick_play_multiplayer);

// The offline player's UUID: MD5 of "OfflinePlayer:" + name with the
// version-3 and RFC 4122 variant bits set, as 32 lowercase hexadecimal
// digits. Cannot fail. Pure; any thread.
std::string offline_uuid(std::string_view name);

// "-Xmx{}M" with the larger of `ram_mb` and 512. Pure.
std::string memory_option(std::uint32_t ram_mb);

// "--server", host, "--port", port: `server` split at its last ":", neither
// part trimmed or checked; without ":" the whole text is the host and the
// port is "25565". Pure.
std::vector<std::string> server_arguments(std::string_view server);

}  // namespace arvolet
