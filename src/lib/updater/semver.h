// Semantic versions (semver 2.0.0): reading and precedence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arvolet::updater {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; empty for a release
  std::string build;             // build metadata; no part of the order
};

// Reads "MAJOR.MINOR.PATCH[-PRE][+BUILD]" strictly: no leading zeros in
// numbers, identifiers of [0-9A-Za-z-] and not empty, no "v" in front. None
// for anything else. Pure; any thread.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: negative when a < b, 0 when equal, positive when a > b. A
// pre-release is lower than its release; build metadata is ignored. Pure.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace arvolet::updater
