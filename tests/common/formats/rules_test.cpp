/*
 * Checks how a list of rules admits or refuses something on a given machine with given features,
 * and how the version patterns inside such rules are matched. Rule lists are parsed from JSON and
 * judged against fixed machines, so most results do not depend on the host; one part uses the
 * machine running the tests. The pattern tests call the matcher directly with "10.0", the version
 * of the fixed Windows machine, and nested builds the deep patterns used in both places.
 */
#include "common/formats/rules.h"

#include <chrono>

#include <gtest/gtest.h>

#include "common/formats/version.h"
#include "support/fixtures.h"

namespace arvolet {
namespace {

// The values are the system name, the architecture and the system version, compared with name,
// arch and version of a rule's os part.
const platform::Machine kWindows{"windows", "x86_64", "10.0"};
const platform::Machine kLinux{"linux", "x86_64", "6.1.0-18-amd64"};

// The feature map of the launch command, quick play to a server off.
const Features kLaunch{{"is_demo_user", false},
                       {"has_custom_resolution", false},
                       {"has_quick_plays_support", false},
                       {"is_quick_play_singleplayer", false},
                       {"is_quick_play_multiplayer", false},
                       {"is_quick_play_realms", false}};

// After a failed parse this returns an empty list, which allows everything; the failed expectation
// is what keeps such a case from passing unnoticed.
std::vector<Rule> rules_of(std::string_view doc) {
  auto rules = json::parse_as<std::vector<Rule>>(doc);
  EXPECT_TRUE(rules) << doc << ": " << (rules ? "" : rules.error().message());
  return rules ? *rules : std::vector<Rule>{};
}

// Wraps the text in the given number of groups: nested(2, "10") gives ((10)).
std::string nested(int groups, std::string_view inside) {
  return std::string(static_cast<std::size_t>(groups), '(') + std::string(inside) +
         std::string(static_cast<std::size_t>(groups), ')');
}

// An empty list allows. Otherwise the answer starts as refused and the last rule that applies
// decides: allow followed by a disallow for osx stays allowed on Windows, while a lone disallow
// for osx is refused because no rule applies. Names are compared exactly, so "Windows" and
// "windows " both fail. A version pattern may match anywhere: "0" is found in "10.0", but "^0" is
// not.
TEST(RulesAllow, DecidesTheTablesForWindows) {
  // Fifty levels are the deepest that still compile and 51 are one too many. The deeper pattern is
  // tried in an allow rule and in a disallow rule: the first ends refused and the second allowed,
  // which shows that the rule is skipped and not counted as a match.
  const std::string deep50 = nested(50, "10");
  const std::string deep51 = nested(51, "10");
  struct Case {
    // An owning string, because some rows are joined together from a generated pattern.
    std::string rules;
    // The features switched on for the call. Their names are case-sensitive: "Is_demo_user" does
    // not satisfy a rule that asks for "is_demo_user".
    Features features;
    bool allowed;
  } cases[] = {
      {R"([])", {{"is_demo_user", true}}, true},
      {R"([{"action":"allow"}])", {}, true},
      {R"([{"action":"disallow"}])", {}, false},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])", {}, true},
      {R"([{"action":"disallow","os":{"name":"osx"}}])", {}, false},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"windows"}}])", {}, false},
      {R"([{"action":"disallow","os":{"name":"windows"}},{"action":"allow"}])", {}, true},
      {R"([{"action":"allow","os":{"name":"Windows"}}])", {}, false},
      {R"([{"action":"allow","os":{"name":"windows "}}])", {}, false},
      {R"([{"action":"allow","os":{"arch":"x86"}}])", {}, false},
      {R"([{"action":"allow","os":{"name":"windows","arch":"x86_64"}}])", {}, true},
      {R"([{"action":"allow","os":{"version":"^10\\."}}])", {}, true},
      {R"([{"action":"allow","os":{"version":"^6\\."}}])", {}, false},
      {R"([{"action":"allow","os":{"version":"0"}}])", {}, true},
      {R"([{"action":"allow","os":{"version":""}}])", {}, true},
      {R"([{"action":"allow","os":{"version":"10\\.0$"}}])", {}, true},
      {R"([{"action":"allow","os":{"version":"^0"}}])", {}, false},
      // A pattern that does not compile only makes its own rule not apply.
      {R"([{"action":"allow","os":{"version":"(10"}}])", {}, false},
      {R"([{"action":"allow"},{"action":"disallow","os":{"version":"(10"}}])", {}, true},
      {R"([{"action":"allow","os":{"version":")" + deep50 + R"("}}])", {}, true},
      {R"([{"action":"allow"},{"action":"disallow","os":{"version":")" + deep51 + R"("}}])", {}, true},
      {R"([{"action":"allow","os":{"version":")" + deep51 + R"("}}])", {}, false},
      // Every set part must hold; the first failing one ends the test.
      {R"([{"action":"allow","os":{"name":"windows","version":"^6"}}])", {}, false},
      {R"([{"action":"allow","os":{"name":"osx","version":"^10"}}])", {}, false},
      {R"([{"action":"allow","os":{}}])", {}, true},
      // Features: a missing one counts as false.
      {R"([{"action":"allow","features":{"is_demo_user":false}}])", {}, true},
      {R"([{"action":"allow","features":{"is_demo_user":true}}])", {}, false},
      {R"([{"action":"allow","features":{"is_demo_user":true}}])", {{"is_demo_user", true}}, true},
      {R"([{"action":"allow","features":{"is_demo_user":true}}])", {{"Is_demo_user", true}}, false},
      {R"([{"action":"allow","features":{"a":true,"b":true}}])", {{"a", true}, {"b", true}}, true},
      {R"([{"action":"allow","features":{"a":true,"b":true}}])", {{"a", true}}, false},
      {R"([{"action":"allow","features":{}}])", {}, true},
      {R"([{"action":"allow","features":{"has_custom_resolution":true}}])", kLaunch, false},
      {R"([{"action":"allow","os":{"name":"windows"},"features":{"is_demo_user":true}}])", kLaunch, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rules_allow(rules_of(c.rules), c.features, kWindows), c.allowed) << c.rules;
  }
}

// Runs the same document for two machines, so the lists can differ only through the rules.
TEST(RulesAllow, PicksEachMachinesLibraries) {
  auto version = parse_version_json(test::fixture("formats/version_modern.json"));
  ASSERT_TRUE(version) << version.error().message();
  auto admitted = [&](const platform::Machine& machine) {
    std::vector<std::string> names;
    for (const VersionLibrary& lib : version->libraries) {
      // A library without rules is treated like one with an empty list and is admitted.
      if (rules_allow(lib.rules.value_or(std::vector<Rule>{}), {}, machine)) names.push_back(lib.name);
    }
    return names;
  };
  // The names keep the order of the document, since the vector comparison depends on it.
  EXPECT_EQ(admitted(kWindows), (std::vector<std::string>{"com.mojang:authlib:4.0.43", "org.lwjgl:lwjgl:3.3.1",
                                                          "org.lwjgl:lwjgl:3.3.1:natives-windows"}));
  EXPECT_EQ(admitted(kLinux), (std::vector<std::string>{"com.mojang:authlib:4.0.43", "org.lwjgl:lwjgl:3.3.1",
                                                        "org.lwjgl:lwjgl:3.3.1:natives-linux"}));
  // This machine's own values come from the platform layer.
  const std::string own = platform::machine().os_name;
  // Without a machine argument the rules are judged for the running machine, so a rule naming its
  // own system must apply.
  EXPECT_TRUE(rules_allow(rules_of(R"([{"action":"allow","os":{"name":")" + own + R"("}}])"), {}));
  // The opposite rule must refuse, which shows that the result above came from the name and not
  // from allowing everything.
  EXPECT_FALSE(rules_allow(rules_of(R"([{"action":"allow"},{"action":"disallow","os":{"name":")" + own + R"("}}])"), {}));
}

// The matcher returns false both for a pattern that does not match and for one it cannot compile.
// Several of the refused rows, such as (?=10) and (?<=1)0, would match "10.0" in a dialect that
// had them, so false there means refused. The row ^10.0. is an ordinary mismatch: it needs five
// characters and the text has four.
TEST(VersionPattern, FollowsThePerlLikeDialect) {
  struct Case {
    std::string pattern;
    bool matches;  // in "10.0"
  } cases[] = {
      {R"(^\d+\.\d$)", true},
      {R"([0-9]{2}\.[0-9]{1,})", true},
      {R"(\w\w\s?)", true},
      {R"(^(?:10|11)\.)", true},
      {R"((?P<major>10)\.(?<minor>0))", true},
      {R"((?i)^10)", true},
      {R"((?i:10)\.0)", true},
      {R"(\A10\.0\z)", true},
      {R"(^10.0.)", false},
      {R"(^10\.[[:digit:]]$)", true},
      {R"(\Q.\E0)", true},
      {R"(\Q10.1\E)", false},
      {R"(^10\.0{2})", false},
      // Not part of the dialect: Unicode classes, look-around, back-references, single bytes.
      {R"(\pN)", false},
      {R"(\p{N})", false},
      {R"([\pN])", false},
      {R"((?=10))", false},
      {R"((?<=1)0)", false},
      {R"((1)\1)", false},
      {R"(\C)", false},
      {R"([)", false},
      {R"(a**)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(version_pattern_matches(c.pattern, "10.0"), c.matches) << c.pattern;
}

// The limit is 50 levels, and both groups and repetitions count towards it. Each accepted pattern
// is paired with one that goes past the limit.
TEST(VersionPattern, LimitsNestingOfGroupsAndRepetitions) {
  // Repeats a piece side by side, in contrast to nested, which puts one group inside another.
  auto times = [](int n, std::string_view s) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  EXPECT_TRUE(version_pattern_matches(nested(50, "10"), "10.0"));
  EXPECT_FALSE(version_pattern_matches(nested(51, "10"), "10.0"));
  // A group that does not capture counts too: 1 + 49 makes 50 levels, and the next line reaches
  // 51.
  EXPECT_TRUE(version_pattern_matches("(?:" + nested(49, "10") + ")", "10.0"));
  EXPECT_FALSE(version_pattern_matches("(?:" + nested(50, "10") + ")", "10.0"));
  // A repetition is a level of its own.
  EXPECT_TRUE(version_pattern_matches(nested(49, "10*"), "10.0"));
  // Fifty groups plus the star make 51 levels; the line above has 49 plus the star, which is
  // exactly 50.
  EXPECT_FALSE(version_pattern_matches(nested(50, "10*"), "10.0"));
  // The optional group sits inside 50 others, so it is past the limit even before its repetition
  // is counted.
  EXPECT_FALSE(version_pattern_matches(nested(50, "1(0)?"), "10.0"));
  // Groups side by side, flag settings, escaped and bracketed parentheses
  // do not nest.
  EXPECT_TRUE(version_pattern_matches(times(60, "(1?)") + "10", "10.0"));
  // Sixty pieces are more than the limit, so counting each opening parenthesis as a level would
  // refuse this pattern and the ones around it.
  EXPECT_TRUE(version_pattern_matches(times(60, "(?i)") + "10", "10.0"));
  // The question mark makes the literal parenthesis optional, so the pattern can still match
  // "10.0", which has none. The next two lines do the same with a bracketed and a quoted one.
  EXPECT_TRUE(version_pattern_matches(times(60, "\\(?") + "10", "10.0"));
  EXPECT_TRUE(version_pattern_matches(times(60, "[(]?") + "10", "10.0"));
  EXPECT_TRUE(version_pattern_matches(times(60, "\\Q(\\E?") + "10", "10.0"));
}

// The text has no lower-case letters, so the long branch can never match and the alternative 10
// always would. The result therefore tells just whether the pattern was compiled.
TEST(VersionPattern, RefusesPatternsThatCompileTooLarge) {
  auto times = [](int n, std::string_view s) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // About 8 bytes per compiled instruction: 600 000 instructions fit in
  // 10 MiB, 1 400 000 do not.
  EXPECT_TRUE(version_pattern_matches(times(600, "[a-z]{1000}") + "|10", "10.0"));
  // 1400 pieces of 1000 repetitions at 8 bytes come to about 11.2 million bytes, over the
  // 10,485,760 of 10 MiB. The 600 pieces above need about 4.8 million.
  EXPECT_FALSE(version_pattern_matches(times(1400, "[a-z]{1000}") + "|10", "10.0"));
}

}  // namespace
}  // namespace arvolet
