#include "support/profile_fixture.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "common/hash/sha1.h"
#include "common/java/runtime.h"
#include "common/json/write.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace arvolet::test {

namespace fs = std::filesystem;
using json::Ordered;

namespace {

constexpr const char* kRuntimeManifest = "vendor/runtime/manifest.json";

std::string runtime_file_path(const std::string& manifest_path) { return "vendor/runtime/files/" + manifest_path; }

std::string object_path(const std::string& hash) { return "resources/" + hash.substr(0, 2) + "/" + hash; }

PathedFile pathed(const FixtureBlob& blob) {
  return PathedFile{blob.path, fixture_sha1(blob.bytes), blob.bytes.size(), "libraries/" + blob.path};
}

Ordered runtime_manifest_json(const ProfileFixture& f, const std::string& base) {
  Ordered files = Ordered::object();
  for (const auto& [path, entry] : f.runtime) {
    if (entry.link_target) {
      files[path] = {{"type", "link"}, {"target", *entry.link_target}};
      continue;
    }
    files[path] = {{"type", "file"},
                   {"executable", entry.executable},
                   {"downloads",
                    {{"raw",
                      {{"sha1", fixture_sha1(entry.bytes)},
                       {"size", entry.bytes.size()},
                       {"url", base + runtime_file_path(path)}}}}}};
  }
  return {{"files", std::move(files)}};
}

std::string asset_index_text(const ProfileFixture& f) {
  Ordered objects = Ordered::object();
  for (const auto& [name, bytes] : f.assets) objects[name] = {{"hash", fixture_sha1(bytes)}, {"size", bytes.size()}};
  return json::to_compact_text(Ordered{{"objects", std::move(objects)}});
}

}  // namespace

std::string fixture_sha1(const std::string& bytes) { return sha1_hex(bytes); }

std::string system_java() {
#ifdef ARVOLET_JAVA_STANDIN
  return ARVOLET_JAVA_STANDIN;
#else
  const fs::path debian = "/usr/lib/jvm/java-17-openjdk-amd64/bin/java";
  if (fs::exists(debian)) return debian.string();
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest = path;
    while (!rest.empty()) {
      std::size_t colon = rest.find(':');
      fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / "java";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return "java";
#endif
}

ProfileFixture::ProfileFixture() {
  client_jar = zip_bytes({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}, {"fixture.txt", "client"}});
  libraries = {
      {"org.example:plain:1.0", FixtureBlob{"org/example/plain/1.0/plain-1.0.jar", "plain library"}, std::nullopt, {}, {}},
      {"org.example:native:1.0", FixtureBlob{"org/example/native/1.0/native-1.0.jar", "native library"},
       FixtureBlob{"org/example/native/1.0/native-1.0-natives.jar",
                   zip_bytes({{"libfixture.so", "not really a shared object"}, {"META-INF/MANIFEST.MF", "x"}})},
       {"META-INF/"},
       {}},
  };
  runtime = {
#ifdef _WIN32
      {kJavaEntry, {read_file(system_java()), false, std::nullopt}},
#else
      {kJavaEntry, {"#!/bin/sh\nexec " + system_java() + " \"$@\"\n", true, std::nullopt}},
#endif
      {"lib/release", {"JAVA_VERSION=\"17\"\n", false, std::nullopt}},
      {"release", {"", false, std::string("lib/release")}},
  };
  assets = {
      {"minecraft/lang/ru_ru.json", "{\"язык\":\"русский\"}"},
      {"minecraft/sounds/a.ogg", "same sound"},
      {"minecraft/sounds/b.ogg", "same sound"},
  };
}

void ProfileFixture::play_with(const std::string& game_jar) {
  client_jar = game_jar;
  main_class = "FakeGame";
  for (auto& lib : libraries)
    if (lib.artifact) lib.artifact->bytes = zip_bytes({{"lib.txt", lib.artifact->bytes}});
}

ProfileManifest ProfileFixture::manifest(const std::string& base) const {
  ProfileManifest m;
  m.format = 1;
  m.id = id;
  m.title = "Профиль " + id;
  m.minecraft = minecraft;
  m.loader = "vanilla";
  m.versionId = version_id;
  m.mainClass = main_class;
  m.java = JavaSpec{java_component, java_major};
  const std::string index_text = asset_index_text(*this);
  m.assetIndex.id = asset_index_id;
  m.assetIndex.sha1 = fixture_sha1(index_text);
  m.assetIndex.size = index_text.size();
  m.assetIndex.url = base + "vendor/indexes/" + asset_index_id + ".json";
  m.client = FileRef{fixture_sha1(client_jar), client_jar.size(), "versions/" + version_id + "/client.jar"};
  for (const FixtureLibrary& lib : libraries) {
    Library l;
    l.name = lib.name;
    if (lib.artifact) l.artifact = pathed(*lib.artifact);
    if (lib.natives) l.natives[platform::natives_key()] = pathed(*lib.natives);
    l.extractExclude = lib.extract_exclude;
    l.rules = lib.rules;
    m.libraries.push_back(std::move(l));
  }
  for (const FixtureBlob& extra : extra_libraries) m.extraLibraries.push_back(pathed(extra));
  for (const FixturePackFile& file : files) {
    m.files.push_back(GameFile{file.path, fixture_sha1(file.bytes), file.bytes.size(), "files/" + file.path, file.once,
                               file.optional});
  }
  m.strict = strict;
  m.optionals = optionals;
  if (customize) customize(m);
  return m;
}

std::map<std::string, std::string> ProfileFixture::tree(const std::string& base) const {
  std::map<std::string, std::string> out;
  const ProfileManifest m = manifest(base);
  const std::string manifest_text = write_profile_manifest(m);
  out["profiles/" + id + ".json"] = manifest_text;

  PackIndex index;
  index.format = 1;
  index.name = pack_name;
  index.auth = auth;
  ProfileSummary summary;
  summary.id = id;
  summary.title = m.title;
  summary.minecraft = minecraft;
  summary.loader = m.loader;
  summary.manifest = "profiles/" + id + ".json";
  summary.sha1 = fixture_sha1(manifest_text);
  summary.mods = static_cast<std::uint32_t>(files.size());
  summary.optionals = optionals;
  index.profiles.push_back(std::move(summary));
  write_pack_index(index, out["index.json"]);

  const std::string runtime_text = json::to_compact_text(runtime_manifest_json(*this, base));
  out[kRuntimeManifest] = runtime_text;
  const Ordered entry = {{"manifest",
                          {{"sha1", fixture_sha1(runtime_text)},
                           {"size", runtime_text.size()},
                           {"url", base + kRuntimeManifest}}}};
  const Ordered runtime_index = {{kRuntimeKey, {{java_component, Ordered::array({entry})}}}};
  // The index's address comes from the same function the launcher uses.
  std::string index_url = java_runtime_index_url(endpoints(base));
  out[index_url.substr(base.size())] = json::to_compact_text(runtime_index);
  for (const auto& [path, entry] : runtime) {
    if (!entry.link_target) out[runtime_file_path(path)] = entry.bytes;
  }

  out["vendor/indexes/" + asset_index_id + ".json"] = asset_index_text(*this);
  for (const auto& [name, bytes] : assets) out[object_path(fixture_sha1(bytes))] = bytes;

  out["versions/" + version_id + "/client.jar"] = client_jar;
  for (const FixtureLibrary& lib : libraries) {
    if (lib.artifact) out["libraries/" + lib.artifact->path] = lib.artifact->bytes;
    if (lib.natives) out["libraries/" + lib.natives->path] = lib.natives->bytes;
  }
  for (const FixtureBlob& extra : extra_libraries) out["libraries/" + extra.path] = extra.bytes;
  for (const FixturePackFile& file : files) out["files/" + file.path] = file.bytes;
  return out;
}

std::string ProfileFixture::serve(FakeHttp& server) const {
  const std::string base = server.url("/");
  for (auto& [path, bytes] : tree(base)) {
    Reply reply;
    reply.body = bytes;
    server.route("GET", "/" + path, std::move(reply));
  }
  return base;
}

void ProfileFixture::write_to(const fs::path& root, const std::string& base) const {
  for (const auto& [path, bytes] : tree(base)) {
    const fs::path file = root / path;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
  }
}

net::Endpoints ProfileFixture::endpoints(const std::string& base) {
  net::Endpoints e = net::endpoints_from_env([](std::string_view) { return std::nullopt; });
  std::string trimmed = base;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  e.vendor_meta = trimmed + "/vendor";
  e.vendor_resources = trimmed + "/resources";
  return e;
}

std::map<std::string, std::string> ProfileFixture::environment(const std::string& base) {
  const net::Endpoints e = endpoints(base);
  return {{"ARVOLET_URL_VENDOR_META", e.vendor_meta}, {"ARVOLET_URL_VENDOR_RESOURCES", e.vendor_resources}};
}

}  // namespace arvolet::test
