/*
 * Reads and writes the profile manifest, the document that lists what one profile installs and how
 * it starts. Parsing goes from the text through json::parse_as to the ProfileManifest reader,
 * which relies on the from_json overloads for its parts, some declared here and others with the
 * pack index, version and argument formats. Writing runs the other way through to_json and ends in
 * the indented file text. The same to_json also feeds the publishing form, so a change to a key or
 * to when it is left out shows in both.
 */
#include "common/formats/profile_manifest.h"

namespace arvolet {

namespace {

// Serves element types that have their own to_json, such as Library, PathedFile, GameFile and
// OptionalGroup. Lists of plain strings have none and are converted by json::Ordered directly. An
// empty list gives [].
template <class T>
json::Ordered array_of(const std::vector<T>& list) {
  json::Ordered a = json::Ordered::array();
  for (const T& item : list) a.push_back(to_json(item));
  return a;
}

}  // namespace

Result<void> from_json(const json::Value& v, JavaSpec& out) {
  json::Record r(v, "struct JavaSpec");
  r.required("component", out.component).required("major", out.major);
  return r.finish();
}

Result<void> from_json(const json::Value& v, PathedFile& out) {
  json::Record r(v, "struct PathedFile");
  r.required("path", out.path).required("sha1", out.sha1).required("size", out.size).required("url", out.url);
  return r.finish();
}

Result<void> from_json(const json::Value& v, Library& out) {
  json::Record r(v, "struct Library");
  // The three collections are plain containers, so a missing key and an empty one read the same;
  // the writer then omits both.
  r.required("name", out.name)
      .optional("artifact", out.artifact)
      .optional("natives", out.natives)
      .optional("extractExclude", out.extractExclude)
      .optional("rules", out.rules);
  return r.finish();
}

Result<void> from_json(const json::Value& v, GameFile& out) {
  json::Record r(v, "struct GameFile");
  r.required("path", out.path)
      .required("sha1", out.sha1)
      .required("size", out.size)
      .required("url", out.url)
      .optional("once", out.once)
      .optional("optional", out.optional);
  return r.finish();
}

Result<void> from_json(const json::Value& v, ProfileManifest& out) {
  json::Record r(v, "struct ProfileManifest");
  // "libraries" and "files" must be present even when they hold nothing, while the other lists may
  // be missing and then stay empty.
  r.required("format", out.format)
      .required("id", out.id)
      .required("title", out.title)
      .required("minecraft", out.minecraft)
      .required("loader", out.loader)
      .required("versionId", out.versionId)
      .required("mainClass", out.mainClass)
      .required("java", out.java)
      .required("assetIndex", out.assetIndex)
      .required("client", out.client)
      .required("libraries", out.libraries)
      .optional("extraLibraries", out.extraLibraries)
      .required("arguments", out.arguments)
      .required("files", out.files)
      .optional("strict", out.strict)
      .optional("optionals", out.optionals)
      .optional("jvmArgs", out.jvmArgs)
      .optional("server", out.server);
  return r.finish();
}

json::Ordered to_json(const JavaSpec& r) {
  json::Ordered o = json::Ordered::object();
  o["component"] = r.component;
  o["major"] = r.major;
  return o;
}

json::Ordered to_json(const PathedFile& r) {
  json::Ordered o = json::Ordered::object();
  o["path"] = r.path;
  o["sha1"] = r.sha1;
  o["size"] = r.size;
  o["url"] = r.url;
  return o;
}

json::Ordered to_json(const Library& r) {
  json::Ordered o = json::Ordered::object();
  o["name"] = r.name;
  if (r.artifact) o["artifact"] = to_json(*r.artifact);
  if (!r.natives.empty()) {
    json::Ordered natives = json::Ordered::object();
    // natives is a std::map, so the os names come out sorted whatever their order in the source
    // document.
    for (const auto& [os, file] : r.natives) natives[os] = to_json(file);
    o["natives"] = std::move(natives);
  }
  if (!r.extractExclude.empty()) o["extractExclude"] = json::Ordered(r.extractExclude);
  // Leaving the key out loses nothing, since rules_allow treats an empty list as allowed.
  if (!r.rules.empty()) o["rules"] = to_json(r.rules);
  return o;
}

json::Ordered to_json(const GameFile& r) {
  json::Ordered o = json::Ordered::object();
  o["path"] = r.path;
  o["sha1"] = r.sha1;
  o["size"] = r.size;
  o["url"] = r.url;
  // False is the field's default, so a missing key reads back the same. The next key goes by
  // presence instead: an id of "" would still be written.
  if (r.once) o["once"] = true;
  if (r.optional) o["optional"] = *r.optional;
  return o;
}

// The order of these assignments is part of the output: the summary's sha1 covers the written
// bytes, so moving a key changes the hash of an otherwise equal manifest.
json::Ordered to_json(const ProfileManifest& r) {
  json::Ordered o = json::Ordered::object();
  o["format"] = r.format;
  o["id"] = r.id;
  o["title"] = r.title;
  o["minecraft"] = r.minecraft;
  o["loader"] = r.loader;
  o["versionId"] = r.versionId;
  o["mainClass"] = r.mainClass;
  o["java"] = to_json(r.java);
  o["assetIndex"] = to_json(r.assetIndex);
  o["client"] = to_json(r.client);
  o["libraries"] = array_of(r.libraries);
  o["extraLibraries"] = array_of(r.extraLibraries);
  o["arguments"] = to_json(r.arguments);
  o["files"] = array_of(r.files);
  o["strict"] = json::Ordered(r.strict);
  o["optionals"] = array_of(r.optionals);
  o["jvmArgs"] = json::Ordered(r.jvmArgs);
  if (r.server) o["server"] = *r.server;
  return o;
}

Result<ProfileManifest> parse_profile_manifest(std::string_view bytes) {
  return json::parse_as<ProfileManifest>(bytes);
}

std::string write_profile_manifest(const ProfileManifest& manifest) {
  // Uses the indented form, unlike the compact one of the pack index; the white space counts
  // towards the hash, so the text must be stored exactly as returned.
  return json::to_file_text(to_json(manifest));
}

}  // namespace arvolet
