// The game vendor's version list and version documents (`versions/<id>/<id>.json`,
// also what a mod loader adds). Only read, by the common JSON record rules
// (json/record.h): the readers report what a document holds and check nothing
// beyond JSON types and required keys; `inheritsFrom` is not followed.
// AssetIndexRef is also written, as a profile manifest's `assetIndex`.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/formats/arguments.h"
#include "common/json/record.h"
#include "common/json/write.h"

namespace arvolet {

// One published version of the vendor's list.
struct VersionManifestEntry {
  std::string id;
  std::string type;  // "release" marks a full release; "" when absent
  std::string url;   // of the version document
  std::string sha1;  // of the version document's bytes
  bool operator==(const VersionManifestEntry&) const = default;
};

// The vendor's version list, in the vendor's order.
struct VersionManifest {
  std::vector<VersionManifestEntry> versions;
  bool operator==(const VersionManifest&) const = default;
};

// One downloadable file (of a version, a library, or a Java runtime).
struct Download {
  std::optional<std::string> path;  // relative to the libraries folder
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;
  std::string url;  // "" when absent
  bool operator==(const Download&) const = default;
};

// The asset index a version (or a profile manifest) uses.
struct AssetIndexRef {
  std::string id;
  std::string sha1;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> totalSize;
  std::string url;
  bool operator==(const AssetIndexRef&) const = default;
};

// The Java runtime a version needs.
struct JavaVersion {
  std::string component;  // the key in the vendor's Java runtime index
  std::uint32_t majorVersion = 0;
  bool operator==(const JavaVersion&) const = default;
};

// Where the files of one library lie.
struct LibraryDownloads {
  std::optional<Download> artifact;
  std::optional<std::map<std::string, Download>> classifiers;  // natives among them
  bool operator==(const LibraryDownloads&) const = default;
};

// One library of a version document.
struct VersionLibrary {
  std::string name;  // Maven coordinates
  std::optional<LibraryDownloads> downloads;
  std::optional<std::string> url;  // base of the Maven repository
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;
  std::optional<std::map<std::string, std::string>> natives;  // os name to classifier
  std::optional<Extract> extract;
  std::optional<std::vector<Rule>> rules;
  bool operator==(const VersionLibrary&) const = default;
};

// One version document.
struct VersionJson {
  std::string id;
  std::optional<std::string> inheritsFrom;
  std::optional<std::string> type;
  std::optional<std::string> mainClass;
  std::optional<std::string> minecraftArguments;  // split at white space by its users
  std::optional<Arguments> arguments;
  std::optional<AssetIndexRef> assetIndex;
  std::optional<std::map<std::string, Download>> downloads;  // "client" is the client jar
  std::optional<JavaVersion> javaVersion;
  std::vector<VersionLibrary> libraries;
  bool operator==(const VersionJson&) const = default;
};

// Readers by the record rules; type errors name "struct VersionJson" and so
// on. Pure; any thread.
Result<void> from_json(const json::Value& v, VersionManifestEntry& out);
Result<void> from_json(const json::Value& v, VersionManifest& out);
Result<void> from_json(const json::Value& v, Download& out);
Result<void> from_json(const json::Value& v, AssetIndexRef& out);
Result<void> from_json(const json::Value& v, JavaVersion& out);
Result<void> from_json(const json::Value& v, LibraryDownloads& out);
Result<void> from_json(const json::Value& v, VersionLibrary& out);
Result<void> from_json(const json::Value& v, VersionJson& out);

// All five keys in their order, `totalSize` as null when absent. Pure.
json::Ordered to_json(const AssetIndexRef& r);

// Reads a whole version document: exactly one JSON value, only white space
// after it. Fails with the JSON reader's error (line and column) and adds no
// context of its own. Pure; any thread.
Result<VersionJson> parse_version_json(std::string_view bytes);

// Reads a whole version list, as parse_version_json does. (Fetched lists go
// through net::get_json<VersionManifest>, which reads them the same way.)
Result<VersionManifest> parse_version_manifest(std::string_view bytes);

}  // namespace arvolet
