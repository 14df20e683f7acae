// The mod loader of a pack. Its texts are matched exactly and case-sensitively
// wherever they are read (meta.json, command arguments, the console tool).
#pragma once

#include <optional>
#include <string_view>

#include "common/error.h"
#include "common/json/dom.h"

namespace arvolet {

enum class Loader { Vanilla, Fabric, Quilt, Forge, NeoForge };

// The stored text: "vanilla", "fabric", "quilt", "forge", "neoforge". Pure.
std::string_view loader_text(Loader loader);

// The loader a text names, or none for any other text (case included). Pure.
std::optional<Loader> parse_loader(std::string_view text);

// The name shown to the pack author: "Vanilla", "Fabric", "Quilt", "Forge",
// "Neoforge". Pure.
std::string_view loader_display_name(Loader loader);

// Reads a loader text; any other value is the JSON reader's error
// ("invalid value: …" or "invalid type: …", with line and column). Pure.
Result<void> from_json(const json::Value& v, Loader& out);

}  // namespace arvolet
