// Deciding a list of rules (a library's, or a conditional argument's) for a
// machine and a set of features.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "common/formats/arguments.h"
#include "platform/platform.h"

namespace arvolet {

// Deepest nesting of groups and repetitions an os "version" pattern may have.
inline constexpr int kMaxPatternDepth = 50;
// Largest compiled form of an os "version" pattern, in bytes.
inline constexpr std::size_t kMaxPatternBytes = std::size_t{10} << 20;

// True when the guarded thing applies on `machine`. An empty list applies.
// Otherwise the last rule that applies decides (allow → true, disallow →
// false), and a list where none applies gives false. A rule applies when each
// of its conditions holds: os "name" and "arch" equal the machine's exactly;
// os "version" is a pattern found somewhere in the machine's version text
// (a pattern that does not compile, nests deeper than kMaxPatternDepth or
// compiles larger than kMaxPatternBytes makes the condition fail); every
// feature of a non-empty "features" has the same value in `features`, where
// a missing feature counts as false. Never fails; patterns are compiled anew
// on every call. Pure; any thread, several at once.
bool rules_allow(const std::vector<Rule>& rules, const Features& features, const platform::Machine& machine);

// rules_allow on this machine (platform::machine(), read once).
bool rules_allow(const std::vector<Rule>& rules, const Features& features);

// True when `pattern` compiles within the limits above and is found in
// `text`. Exposed for the tests of the pattern dialect. Pure; any thread.
bool version_pattern_matches(std::string_view pattern, std::string_view text);

}  // namespace arvolet
