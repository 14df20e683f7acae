#include "launcher/launch/launch_args.h"

#include <gtest/gtest.h>

namespace arvolet {
namespace {

const platform::Machine kWindows{"windows", "x86_64", "10.0"};

Argument plain(std::string text) { return Argument{std::move(text)}; }

Argument conditional(std::vector<Rule> rules, ArgumentValue value) {
  return Argument{Argument::Conditional{std::move(rules), std::move(value)}};
}

Rule feature_rule(std::string feature, bool value) {
  return Rule{RuleAction::allow, std::nullopt, Features{{std::move(feature), value}}};
}

TEST(LaunchArgs, MemoryOptionHasAFloorOf512) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "-Xmx512M"}, {256, "-Xmx512M"}, {512, "-Xmx512M"}, {513, "-Xmx513M"}, {4096, "-Xmx4096M"},
  };
  for (const auto& [ram, option] : cases) EXPECT_EQ(memory_option(ram), option) << ram;
}

TEST(LaunchArgs, SubstitutePlaceholders) {
  const Placeholders values = {
      {"name", "Steve"}, {"dir", "C:\\games"}, {"evil", "${name}"}, {"", "EMPTY"}, {"a${b", "NESTED"},
  };
  const Placeholders real = {{"name", "Steve"}, {"evil", "${name}"}};
  struct Case {
    const char* in;
    const Placeholders* map;
    const char* out;
  };
  const Case cases[] = {
      {"--user ${name}", &real, "--user Steve"},
      {"${unknown}-${name}", &real, "${unknown}-Steve"},         // unknown key stays as written
      {"a ${name", &real, "a ${name"},                            // no closing brace
      {"x${}y", &real, "x${}y"},                                  // empty key, not in the map
      {"${a${name}}", &real, "${a${name}}"},                      // key "a${name", unknown; "}" follows
      {"${evil}", &real, "${name}"},                              // inserted values are not scanned again
      {"${name}${name}}", &real, "SteveSteve}"},
      {"no placeholders", &real, "no placeholders"},
      {"${}", &values, "EMPTY"},                                  // an empty key is an ordinary key
      {"${a${b}", &values, "NESTED"},                             // the key runs to the first "}"
      {"-D=${dir}\\x", &values, "-D=C:\\games\\x"},
  };
  for (const Case& c : cases) EXPECT_EQ(substitute_placeholders(c.in, *c.map), c.out) << c.in;
}

TEST(LaunchArgs, FlattenKeepsPlainAndAllowedConditionals) {
  const std::vector<Argument> arguments = {
      plain("--username"),
      plain("${auth_player_name}"),
      conditional({feature_rule("has_custom_resolution", true)}, {std::vector<std::string>{"--width", "1"}}),
      conditional({feature_rule("is_quick_play_multiplayer", true)},
                  {std::vector<std::string>{"--quickPlayMultiplayer", "${quickPlayMultiplayer}"}}),
      conditional({Rule{RuleAction::allow, OsRule{"windows", {}, {}}, {}}}, {std::string("-Dwin")}),
      conditional({Rule{RuleAction::allow, OsRule{"osx", {}, {}}, {}}}, {std::string("-Dmac")}),
      conditional({}, {std::string("--always")}),
  };
  EXPECT_EQ(flatten_arguments(arguments, launch_features(false), kWindows),
            (std::vector<std::string>{"--username", "${auth_player_name}", "-Dwin", "--always"}));
  EXPECT_EQ(flatten_arguments(arguments, launch_features(true), kWindows),
            (std::vector<std::string>{"--username", "${auth_player_name}", "--quickPlayMultiplayer",
                                      "${quickPlayMultiplayer}", "-Dwin", "--always"}));
}

TEST(LaunchArgs, LaunchFeaturesAreExactlySix) {
  const Features expected = {
      {"has_custom_resolution", false},      {"has_quick_plays_support", false},
      {"is_demo_user", false},               {"is_quick_play_multiplayer", true},
      {"is_quick_play_realms", false},       {"is_quick_play_singleplayer", false},
  };
  EXPECT_EQ(launch_features(true), expected);
}

TEST(LaunchArgs, QuickPlaySupportIsAGameRuleNamingTheFeature) {
  Arguments none;
  none.game = {plain("--quickPlayMultiplayer")};
  none.jvm = {conditional({feature_rule("is_quick_play_multiplayer", true)}, {std::string("x")})};
  EXPECT_FALSE(has_quick_play_support(none));

  Arguments some;
  some.game = {conditional({Rule{}, feature_rule("is_quick_play_multiplayer", false)}, {std::string("x")})};
  EXPECT_TRUE(has_quick_play_support(some));
}

TEST(LaunchArgs, OfflineUuid) {
  EXPECT_EQ(offline_uuid("abc"), "3d5cec06bd1531fa982f5dac8c06f1c7");
  EXPECT_EQ(offline_uuid("Алиса"), "a372cf36003e3e1390b0fcd17bf51b0d");
}

TEST(LaunchArgs, ServerArgumentsSplitAtTheLastColon) {
  struct Case {
    const char* server;
    const char* host;
    const char* port;
  };
  const Case cases[] = {
      {"play.example.invalid", "play.example.invalid", "25565"},
      {"play.example.invalid:25570", "play.example.invalid", "25570"},
      {"a:b:c", "a:b", "c"},
      {" h : p ", " h ", " p "},
      {"", "", "25565"},
      {"host:", "host", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(server_arguments(c.server), (std::vector<std::string>{"--server", c.host, "--port", c.port})) << c.server;
  }
}

}  // namespace
}  // namespace arvolet
