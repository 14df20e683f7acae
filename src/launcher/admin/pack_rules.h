// How the top-level entries of a pack's game folder reach the players, the
// names that never belong to a pack, and the rule a name gets by default.
// Names are compared byte for byte, case included.
#pragma once

#include <string_view>

#include "common/error.h"
#include "common/json/dom.h"

namespace arvolet {

// The distribution rule of one top-level entry, in declaration order.
enum class PackRule {
  Strict,    // delivered; files the pack does not list are removed on the player's machine
  Sync,      // delivered and kept equal to the pack's
  Once,      // delivered only where missing, so the player's changes survive
  Optional,  // an optional group the player switches on or off
  Skip,      // not part of the pack
};

// The rule's text: "strict", "sync", "once", "optional", "skip". Pure.
std::string_view pack_rule_text(PackRule rule);

// Reads a rule text, exact and case-sensitive; any other value is the JSON
// reader's error with line and column. Pure.
Result<void> from_json(const json::Value& v, PackRule& out);

// True for names that are never listed, imported or offered: the game's own
// folders and caches ("bin", "assets", "versions", …), anything beginning with
// "launcher_", and anything ending with ".part". Pure; any thread.
bool is_excluded_name(std::string_view name);

// The rule of a top-level name the pack sets nothing for: "mods" strict;
// "config", "defaultconfigs", "kubejs", "openloader", "global_packs",
// "resourcepacks" sync; "shaderpacks" optional; the option files and
// "servers.dat" once; every other name skip. Pure; any thread.
PackRule default_rule_for(std::string_view name);

}  // namespace arvolet
