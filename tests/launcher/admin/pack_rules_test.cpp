#include "launcher/admin/pack_rules.h"

#include <gtest/gtest.h>

#include "common/json/record.h"

namespace arvolet {
namespace {

TEST(PackRules, ExcludedNames) {
  struct Case {
    std::string_view name;
    bool excluded;
  };
  const Case cases[] = {
      {"bin", true},           {"assets", true},          {"runtime", true},
      {"versions", true},      {"libraries", true},       {"webcache2", true},
      {".fabric", true},       {".quilt", true},          {".mixin.out", true},
      {".installers", true},   {"usercache.json", true},  {"usernamecache.json", true},
      {"treatment_tags.json", true},
      {"launcher_profiles.json", true}, {"launcher_", true}, {"launcher_log.txt", true},
      {"x.jar.part", true},    {".part", true},
      {"launcher", false},     {"part", false},           {"x.part.jar", false},
      {"Bin", false},          {"mods", false},           {"config", false},
      {"Launcher_profiles.json", false}, {"x.PART", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_excluded_name(c.name), c.excluded) << c.name;
}

TEST(PackRules, DefaultRules) {
  struct Case {
    std::string_view name;
    PackRule rule;
  };
  const Case cases[] = {
      {"mods", PackRule::Strict},           {"Mods", PackRule::Skip},
      {"config", PackRule::Sync},           {"defaultconfigs", PackRule::Sync},
      {"kubejs", PackRule::Sync},           {"openloader", PackRule::Sync},
      {"global_packs", PackRule::Sync},     {"resourcepacks", PackRule::Sync},
      {"shaderpacks", PackRule::Optional},  {"options.txt", PackRule::Once},
      {"optionsof.txt", PackRule::Once},    {"optionsshaders.txt", PackRule::Once},
      {"servers.dat", PackRule::Once},      {"saves", PackRule::Skip},
      {"screenshots", PackRule::Skip},      {"Options.txt", PackRule::Skip},
  };
  for (const auto& c : cases) EXPECT_EQ(default_rule_for(c.name), c.rule) << c.name;
}

TEST(PackRules, TextsReadExactly) {
  for (PackRule rule : {PackRule::Strict, PackRule::Sync, PackRule::Once, PackRule::Optional, PackRule::Skip}) {
    std::string doc = "\"" + std::string(pack_rule_text(rule)) + "\"";
    EXPECT_EQ(json::parse_as<PackRule>(doc).value(), rule) << doc;
  }
  for (std::string_view doc : {R"("Sync")", R"("skipped")", R"("")", "1", "null"}) {
    EXPECT_FALSE(json::parse_as<PackRule>(doc)) << doc;
  }
}

}  // namespace
}  // namespace arvolet
