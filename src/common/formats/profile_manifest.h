// The profile manifest (`profiles/<id>.json` beside the pack index): how one
// profile's game is installed and started. Every record reads by the common
// JSON record rules (json/record.h) and checks JSON types only; hashes, paths,
// ids and references between records are the users' to check. Writers keep
// each record's key order and leave out keys that are only written when set.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/formats/arguments.h"
#include "common/formats/pack_index.h"
#include "common/formats/version.h"
#include "common/json/record.h"
#include "common/json/write.h"

namespace arvolet {

// The Java runtime the game needs.
struct JavaSpec {
  std::string component;  // the runtime's name in the vendor's index; runtime/<component>/
  std::uint32_t major = 0;
  bool operator==(const JavaSpec&) const = default;
};

// A file with its place under the launcher's libraries folder.
struct PathedFile {
  std::string path;  // relative, "/" between folders
  std::string sha1;
  std::uint64_t size = 0;
  std::string url;  // absolute, or relative to the pack base
  bool operator==(const PathedFile&) const = default;
};

// One library of the game or the mod loader.
struct Library {
  std::string name;  // Maven coordinate
  std::optional<PathedFile> artifact;         // goes on the class path
  std::map<std::string, PathedFile> natives;  // os name to natives archive
  std::vector<std::string> extractExclude;    // archive entry prefixes not unpacked
  std::vector<Rule> rules;                    // empty: always applies
  bool operator==(const Library&) const = default;
};

// One file of the pack's own in the profile's game folder.
struct GameFile {
  std::string path;  // relative to instances/<id>/, "/" between folders
  std::string sha1;
  std::uint64_t size = 0;
  std::string url;
  bool once = false;                    // installed only when missing
  std::optional<std::string> optional;  // id of its OptionalGroup
  bool operator==(const GameFile&) const = default;
};

// The whole manifest, fields in the file's key order.
struct ProfileManifest {
  std::uint32_t format = 0;  // writers put 1; judging it is the caller's
  std::string id;
  std::string title;
  std::string minecraft;
  std::string loader;
  std::string versionId;
  std::string mainClass;
  JavaSpec java;
  AssetIndexRef assetIndex;
  FileRef client;
  std::vector<Library> libraries;
  std::vector<PathedFile> extraLibraries;  // installed, not on the class path
  Arguments arguments;
  std::vector<GameFile> files;
  std::vector<std::string> strict;  // folders the pack owns wholly
  std::vector<OptionalGroup> optionals;
  std::vector<std::string> jvmArgs;
  std::optional<std::string> server;  // "host" or "host:port"; "" is a present address
  bool operator==(const ProfileManifest&) const = default;
};

// Readers by the record rules; type errors name "struct ProfileManifest" and
// so on. Pure; any thread.
Result<void> from_json(const json::Value& v, JavaSpec& out);
Result<void> from_json(const json::Value& v, PathedFile& out);
Result<void> from_json(const json::Value& v, Library& out);
Result<void> from_json(const json::Value& v, GameFile& out);
Result<void> from_json(const json::Value& v, ProfileManifest& out);

// The records as JSON values in their key order. A Library writes `artifact`
// only when set and `natives`, `extractExclude`, `rules` only when not empty;
// a GameFile writes `once` only when true and `optional` only when set; the
// manifest writes `server` only when set and every list always. Cannot fail.
// Pure; any thread.
json::Ordered to_json(const JavaSpec& r);
json::Ordered to_json(const PathedFile& r);
json::Ordered to_json(const Library& r);
json::Ordered to_json(const GameFile& r);
json::Ordered to_json(const ProfileManifest& r);

// Reads a whole manifest file: exactly one JSON value, only white space after
// it ("trailing characters" otherwise). Fails with the JSON reader's error
// (line and column) and nothing of its own; a `format` of 2 or more is not an
// error here. Pure; any thread.
Result<ProfileManifest> parse_profile_manifest(std::string_view bytes);

// The file form: two-space indentation, no line break after the last brace.
// The summary's `sha1` is taken over exactly these bytes. Cannot fail. Pure.
std::string write_profile_manifest(const ProfileManifest& manifest);

}  // namespace arvolet
