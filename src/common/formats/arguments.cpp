#include "common/formats/arguments.h"

#include <string_view>

namespace arvolet {

namespace {

// The one error of a value that fits none of a type's forms. Why the object
// form failed is dropped on purpose: the forms are tried in turn, and the
// last one's complaint would mislead about the others.
Error no_form(const json::Value& v, std::string_view type) {
  std::string m = json::describe(v) + " matches none of the forms of ";
  m += type;
  return Error::msg(json::at(m, v.pos()));
}

Result<void> read_conditional(const json::Value& v, Argument::Conditional& out) {
  json::Record r(v, "struct Conditional");
  r.required("rules", out.rules).required("value", out.value);
  return r.finish();
}

json::Ordered argument_list(const std::vector<Argument>& list) {
  json::Ordered a = json::Ordered::array();
  for (const Argument& arg : list) a.push_back(to_json(arg));
  return a;
}

}  // namespace

Result<void> from_json(const json::Value& v, RuleAction& out) {
  if (v.kind() != json::Kind::String) return json::invalid_type(v, "`allow` or `disallow`");
  const std::string& s = v.as_string();
  if (s == "allow") {
    out = RuleAction::allow;
  } else if (s == "disallow") {
    out = RuleAction::disallow;
  } else {
    return json::invalid_value(v, json::describe(v), "one of `allow`, `disallow`");
  }
  return ok();
}

Result<void> from_json(const json::Value& v, OsRule& out) {
  json::Record r(v, "struct OsRule");
  r.optional("name", out.name).optional("arch", out.arch).optional("version", out.version);
  return r.finish();
}

Result<void> from_json(const json::Value& v, Rule& out) {
  json::Record r(v, "struct Rule");
  r.required("action", out.action).optional("os", out.os).optional("features", out.features);
  return r.finish();
}

Result<void> from_json(const json::Value& v, ArgumentValue& out) {
  if (v.kind() == json::Kind::String) {
    out.value = v.as_string();
    return ok();
  }
  if (v.kind() == json::Kind::Array) {
    std::vector<std::string> list;
    list.reserve(v.items().size());
    for (const json::Value& item : v.items()) {
      if (item.kind() != json::Kind::String) return no_form(v, "ArgumentValue");
      list.push_back(item.as_string());
    }
    out.value = std::move(list);
    return ok();
  }
  return no_form(v, "ArgumentValue");
}

Result<void> from_json(const json::Value& v, Argument& out) {
  if (v.kind() == json::Kind::String) {
    out.value = v.as_string();
    return ok();
  }
  if (v.kind() == json::Kind::Object) {
    Argument::Conditional c;
    if (read_conditional(v, c)) {
      out.value = std::move(c);
      return ok();
    }
  }
  return no_form(v, "Argument");
}

Result<void> from_json(const json::Value& v, Arguments& out) {
  json::Record r(v, "struct Arguments");
  r.optional("game", out.game).optional("jvm", out.jvm);
  return r.finish();
}

Result<void> from_json(const json::Value& v, Extract& out) {
  json::Record r(v, "struct Extract");
  r.optional("exclude", out.exclude);
  return r.finish();
}

json::Ordered to_json(RuleAction action) { return action == RuleAction::allow ? "allow" : "disallow"; }

json::Ordered to_json(const OsRule& r) {
  json::Ordered o = json::Ordered::object();
  if (r.name) o["name"] = *r.name;
  if (r.arch) o["arch"] = *r.arch;
  if (r.version) o["version"] = *r.version;
  return o;
}

json::Ordered to_json(const Rule& r) {
  json::Ordered o = json::Ordered::object();
  o["action"] = to_json(r.action);
  if (r.os) o["os"] = to_json(*r.os);
  if (r.features) {
    json::Ordered f = json::Ordered::object();
    for (const auto& [name, on] : *r.features) f[name] = on;
    o["features"] = std::move(f);
  }
  return o;
}

json::Ordered to_json(const std::vector<Rule>& rules) {
  json::Ordered a = json::Ordered::array();
  for (const Rule& rule : rules) a.push_back(to_json(rule));
  return a;
}

json::Ordered to_json(const ArgumentValue& r) {
  if (const auto* one = std::get_if<std::string>(&r.value)) return *one;
  return json::Ordered(std::get<std::vector<std::string>>(r.value));
}

json::Ordered to_json(const Argument& r) {
  if (const auto* plain = std::get_if<std::string>(&r.value)) return *plain;
  const auto& c = std::get<Argument::Conditional>(r.value);
  json::Ordered o = json::Ordered::object();
  o["rules"] = to_json(c.rules);
  o["value"] = to_json(c.value);
  return o;
}

json::Ordered to_json(const Arguments& r) {
  json::Ordered o = json::Ordered::object();
  o["game"] = argument_list(r.game);
  o["jvm"] = argument_list(r.jvm);
  return o;
}

}  // namespace arvolet
