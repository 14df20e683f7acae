/*
 * Reads the game vendor's version list and version documents into structs, keeping what was absent
 * visible mostly through std::optional. The two parse functions start from raw text, and the
 * nested records are read by the from_json overloads for their types. Only AssetIndexRef has a
 * writer, because profile manifests carry it too.
 */
#include "common/formats/version.h"

namespace arvolet {

Result<void> from_json(const json::Value& v, VersionManifestEntry& out) {
  json::Record r(v, "struct VersionManifestEntry");
  r.required("id", out.id).optional("type", out.type).required("url", out.url).required("sha1", out.sha1);
  return r.finish();
}

Result<void> from_json(const json::Value& v, VersionManifest& out) {
  json::Record r(v, "struct VersionManifest");
  r.required("versions", out.versions);
  return r.finish();
}

Result<void> from_json(const json::Value& v, Download& out) {
  json::Record r(v, "struct Download");
  // No key is required, so {} reads as a Download with no path, hash or size and a url of "".
  // Users have to test each field before relying on it.
  r.optional("path", out.path).optional("sha1", out.sha1).optional("size", out.size).optional("url", out.url);
  return r.finish();
}

Result<void> from_json(const json::Value& v, AssetIndexRef& out) {
  json::Record r(v, "struct AssetIndexRef");
  r.required("id", out.id)
      .required("sha1", out.sha1)
      .required("size", out.size)
      .optional("totalSize", out.totalSize)
      .required("url", out.url);
  return r.finish();
}

Result<void> from_json(const json::Value& v, JavaVersion& out) {
  json::Record r(v, "struct JavaVersion");
  r.required("component", out.component).required("majorVersion", out.majorVersion);
  return r.finish();
}

Result<void> from_json(const json::Value& v, LibraryDownloads& out) {
  json::Record r(v, "struct LibraryDownloads");
  r.optional("artifact", out.artifact).optional("classifiers", out.classifiers);
  return r.finish();
}

Result<void> from_json(const json::Value& v, VersionLibrary& out) {
  json::Record r(v, "struct VersionLibrary");
  // A library may describe its files under "downloads" or with a flat url, sha1 and size. Both
  // sets are kept as found, and choosing between them is left to the user of the record.
  r.required("name", out.name)
      .optional("downloads", out.downloads)
      .optional("url", out.url)
      .optional("sha1", out.sha1)
      .optional("size", out.size)
      .optional("natives", out.natives)
      .optional("extract", out.extract)
      .optional("rules", out.rules);
  return r.finish();
}

Result<void> from_json(const json::Value& v, VersionJson& out) {
  json::Record r(v, "struct VersionJson");
  // Only the id is required, so a document that names a parent in "inheritsFrom" can omit the
  // rest. Missing libraries become an empty list, whereas the other optional fields stay unset.
  r.required("id", out.id)
      .optional("inheritsFrom", out.inheritsFrom)
      .optional("type", out.type)
      .optional("mainClass", out.mainClass)
      .optional("minecraftArguments", out.minecraftArguments)
      .optional("arguments", out.arguments)
      .optional("assetIndex", out.assetIndex)
      .optional("downloads", out.downloads)
      .optional("javaVersion", out.javaVersion)
      .optional("libraries", out.libraries);
  return r.finish();
}

json::Ordered to_json(const AssetIndexRef& r) {
  json::Ordered o = json::Ordered::object();
  o["id"] = r.id;
  o["sha1"] = r.sha1;
  o["size"] = r.size;
  // Both branches are wrapped in json::Ordered to give the conditional one type. A totalSize of 0
  // is written as 0, and only an unset one becomes null.
  o["totalSize"] = r.totalSize ? json::Ordered(*r.totalSize) : json::Ordered(nullptr);
  o["url"] = r.url;
  return o;
}

Result<VersionJson> parse_version_json(std::string_view bytes) { return json::parse_as<VersionJson>(bytes); }

Result<VersionManifest> parse_version_manifest(std::string_view bytes) {
  return json::parse_as<VersionManifest>(bytes);
}

}  // namespace arvolet
