/*
 * Turns the pack index and its parts from JSON into structs and back. Each reader opens a
 * json::Record on the value, names its keys in one chain and returns what finish() reports; a
 * field that is itself a record goes through the overload for its own type, so reading runs from
 * CachedIndex or PackIndex down to FileRef. The writers follow the same nesting with to_json and
 * build ordered objects, so the order of assignment is the order of the keys. A key added to a
 * reader has to be added to its writer by hand.
 */
#include "common/formats/pack_index.h"

namespace arvolet {

Result<void> from_json(const json::Value& v, FileRef& out) {
  json::Record r(v, "struct FileRef");
  r.required("sha1", out.sha1).required("size", out.size).required("url", out.url);
  return r.finish();
}

Result<void> from_json(const json::Value& v, OptionalGroup& out) {
  json::Record r(v, "struct OptionalGroup");
  r.required("id", out.id)
      .required("name", out.name)
      .optional("description", out.description)
      .optional("default", out.defaultOn);
  return r.finish();
}

Result<void> from_json(const json::Value& v, LauncherRelease& out) {
  json::Record r(v, "struct LauncherRelease");
  r.required("version", out.version).required("url", out.url);
  return r.finish();
}

Result<void> from_json(const json::Value& v, AuthConfig& out) {
  json::Record r(v, "struct AuthConfig");
  r.required("url", out.url).required("injector", out.injector);
  return r.finish();
}

Result<void> from_json(const json::Value& v, ProfileSummary& out) {
  json::Record r(v, "struct ProfileSummary");
  // Absence survives only in the std::optional fields. The plain ones (description, mods,
  // optionals) hold "", 0 or an empty list, so a summary without "mods" cannot be told from one
  // with "mods": 0.
  r.required("id", out.id)
      .required("title", out.title)
      .optional("description", out.description)
      .required("minecraft", out.minecraft)
      .required("loader", out.loader)
      .required("manifest", out.manifest)
      .required("sha1", out.sha1)
      .optional("server", out.server)
      .optional("recommendedRamMb", out.recommendedRamMb)
      .optional("mods", out.mods)
      .optional("optionals", out.optionals)
      .optional("background", out.background);
  return r.finish();
}

Result<void> from_json(const json::Value& v, PackIndex& out) {
  json::Record r(v, "struct PackIndex");
  r.required("format", out.format)
      .required("name", out.name)
      .optional("message", out.message)
      .optional("launcher", out.launcher)
      .optional("auth", out.auth)
      .required("profiles", out.profiles);
  return r.finish();
}

Result<void> from_json(const json::Value& v, CachedIndex& out) {
  json::Record r(v, "struct CachedIndex");
  r.required("packUrl", out.packUrl).required("index", out.index);
  return r.finish();
}

json::Ordered to_json(const FileRef& r) {
  return {{"sha1", r.sha1}, {"size", r.size}, {"url", r.url}};
}

json::Ordered to_json(const OptionalGroup& r) {
  // Both optional keys are written even at their defaults: a group read without them comes back
  // with "description":"" and "default":false.
  return {{"id", r.id}, {"name", r.name}, {"description", r.description}, {"default", r.defaultOn}};
}

json::Ordered to_json(const LauncherRelease& r) { return {{"version", r.version}, {"url", r.url}}; }

json::Ordered to_json(const AuthConfig& r) { return {{"url", r.url}, {"injector", to_json(r.injector)}}; }

json::Ordered to_json(const ProfileSummary& r) {
  // Built key by key because a braced list, as used for the smaller records, could not leave out
  // the unset ones.
  json::Ordered o = json::Ordered::object();
  o["id"] = r.id;
  o["title"] = r.title;
  o["description"] = r.description;
  o["minecraft"] = r.minecraft;
  o["loader"] = r.loader;
  o["manifest"] = r.manifest;
  o["sha1"] = r.sha1;
  // Tests presence, not value: a server of "" and a recommendedRamMb of 0 are still written.
  if (r.server) o["server"] = *r.server;
  if (r.recommendedRamMb) o["recommendedRamMb"] = *r.recommendedRamMb;
  o["mods"] = r.mods;
  // Starting from array() makes a profile without groups write [] here.
  json::Ordered groups = json::Ordered::array();
  for (const OptionalGroup& g : r.optionals) groups.push_back(to_json(g));
  o["optionals"] = std::move(groups);
  if (r.background) o["background"] = *r.background;
  return o;
}

json::Ordered to_json(const PackIndex& r) {
  json::Ordered o = json::Ordered::object();
  o["format"] = r.format;
  o["name"] = r.name;
  if (r.message) o["message"] = *r.message;
  if (r.launcher) o["launcher"] = to_json(*r.launcher);
  if (r.auth) o["auth"] = to_json(*r.auth);
  json::Ordered profiles = json::Ordered::array();
  for (const ProfileSummary& p : r.profiles) profiles.push_back(to_json(p));
  o["profiles"] = std::move(profiles);
  return o;
}

json::Ordered to_json(const CachedIndex& r) {
  // The index is nested as an object, not as quoted text, which is the shape the CachedIndex
  // reader expects.
  return {{"packUrl", r.packUrl}, {"index", to_json(r.index)}};
}

// Takes a value that is already parsed, whereas parse_cached_index starts from text.
Result<PackIndex> parse_pack_index(const json::Value& v) { return json::read<PackIndex>(v); }

void write_pack_index(const PackIndex& index, std::string& out) { out += json::to_compact_text(to_json(index)); }

std::string write_cached_index(const CachedIndex& cached) { return json::to_compact_text(to_json(cached)); }

Result<CachedIndex> parse_cached_index(std::string_view text) { return json::parse_as<CachedIndex>(text); }

}  // namespace arvolet
