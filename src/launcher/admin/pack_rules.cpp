#include "launcher/admin/pack_rules.h"

#include <array>

#include "common/json/record.h"

namespace arvolet {

namespace {

constexpr std::array<std::string_view, 5> kRuleTexts{"strict", "sync", "once", "optional", "skip"};

constexpr std::array<std::string_view, 13> kExcluded{
    "bin",       "assets",      "runtime",     "versions",       "libraries",
    "webcache2", ".fabric",     ".quilt",      ".mixin.out",     ".installers",
    "usercache.json", "usernamecache.json", "treatment_tags.json",
};

struct DefaultRule {
  std::string_view name;
  PackRule rule;
};

constexpr std::array<DefaultRule, 12> kDefaults{{
    {"mods", PackRule::Strict},
    {"config", PackRule::Sync},
    {"defaultconfigs", PackRule::Sync},
    {"kubejs", PackRule::Sync},
    {"openloader", PackRule::Sync},
    {"global_packs", PackRule::Sync},
    {"resourcepacks", PackRule::Sync},
    {"shaderpacks", PackRule::Optional},
    {"options.txt", PackRule::Once},
    {"optionsof.txt", PackRule::Once},
    {"optionsshaders.txt", PackRule::Once},
    {"servers.dat", PackRule::Once},
}};

}  // namespace

std::string_view pack_rule_text(PackRule rule) { return kRuleTexts[static_cast<std::size_t>(rule)]; }

Result<void> from_json(const json::Value& v, PackRule& out) {
  if (v.kind() != json::Kind::String) return json::invalid_type(v, "enum PackRule");
  for (std::size_t i = 0; i < kRuleTexts.size(); ++i) {
    if (kRuleTexts[i] == v.as_string()) {
      out = static_cast<PackRule>(i);
      return ok();
    }
  }
  return json::invalid_value(v, json::describe(v),
                             "one of `strict`, `sync`, `once`, `optional`, `skip`");
}

bool is_excluded_name(std::string_view name) {
  for (std::string_view excluded : kExcluded) {
    if (name == excluded) return true;
  }
  return name.starts_with("launcher_") || name.ends_with(".part");
}

PackRule default_rule_for(std::string_view name) {
  for (const DefaultRule& d : kDefaults) {
    if (d.name == name) return d.rule;
  }
  return PackRule::Skip;
}

}  // namespace arvolet
