#include "common/java/runtime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "common/download/download.h"
#include "common/hash/sha1.h"
#include "common/json/write.h"
#include "platform/platform.h"
#include "support/fake_http.h"
#include "support/http_options.h"
#include "support/temp_dir.h"
#include "support/links.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using json::Ordered;
using test::FakeHttp;
using test::Reply;
using test::TempDir;

// The index key this system asks for, and one it never does.
#ifdef _WIN32
const std::string kHere = "windows-x64";
#else
const std::string kHere = "linux";
#endif
const std::string kElsewhere = kHere == "linux" ? "windows-x64" : "linux";

// `text` with each quoted "linux" key read as this system's key.
std::string here(std::string text) {
  for (std::size_t at = 0; (at = text.find("\"linux\"", at)) != std::string::npos; at += kHere.size() + 2) {
    text.replace(at, 7, "\"" + kHere + "\"");
  }
  return text;
}

constexpr const char* kIndexPath = "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";

const char* kJavaScript =
    "#!/bin/sh\n"
    "here=$(dirname \"$0\")\n"
    "[ \"$1\" = -version ] || exit 2\n"
    "cat \"$here/../conf/version\" >&2\n";
const char* kVersionText = "openjdk version \"17.0.8\" 2023-07-18\n";

net::HttpClient client() {
  return test::roomy_http_client(std::chrono::milliseconds(1));
}

Reply body(std::string text) {
  Reply r;
  r.body = std::move(text);
  return r;
}

net::Endpoints at(const std::string& base) {
  net::Endpoints e = net::endpoints_from_env([](std::string_view) { return std::nullopt; });
  e.vendor_meta = base;
  return e;
}

// An index entry; `sha1` empty: the index gives no digest.
Ordered entry(const std::string& url, const std::string& sha1) {
  Ordered manifest = {{"size", 100}, {"url", url}};
  if (!sha1.empty()) manifest["sha1"] = sha1;
  return {{"availability", {{"group", 1}, {"progress", 100}}},
          {"manifest", std::move(manifest)},
          {"version", {{"name", "17.0.8"}, {"released", "2023-07-18T00:00:00+00:00"}}}};
}

Ordered raw_file(const std::string& url, std::string_view content, bool executable) {
  return {{"type", "file"},
          {"executable", executable},
          {"downloads",
           {{"lzma", {{"sha1", "0"}, {"size", 1}, {"url", url + ".lzma"}}},
            {"raw", {{"sha1", sha1_hex(content)}, {"size", content.size()}, {"url", url}}}}}};
}

Ordered link(const std::string& target) { return {{"type", "link"}, {"target", target}}; }

// A vendor server holding one runtime: the index names `manifest` for
// "java-runtime-gamma" on Linux with its SHA-1.
struct Vendor {
  FakeHttp server;
  void serve(const std::string& manifest) {
    server.route("GET", "/manifest.json", body(manifest));
    Ordered index = {{kHere, {{"java-runtime-gamma", {entry(server.url("/manifest.json"), sha1_hex(manifest))}}}}};
    server.route("GET", kIndexPath, body(json::to_compact_text(index)));
  }
  Result<JavaRuntimeFiles> resolve(const fs::path& dir, std::string_view component = "java-runtime-gamma") {
    return resolve_java_runtime(client(), component, dir, at(server.url()));
  }
};

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return "popen failed";
  char buf[256];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int status = pclose(p);
  if (status != 0) out += "[exit status " + std::to_string(status) + "]";
  return out;
}

TEST(JavaRuntime, InstalledRuntimeStarts) {
  Vendor vendor;
  vendor.server.route("GET", "/files/java", body(kJavaScript));
  vendor.server.route("GET", "/files/version", body(kVersionText));
  Ordered version_file = {{"type", "file"}, {"downloads", {{"raw", {{"url", vendor.server.url("/files/version")}}}}}};
  Ordered manifest = {{"files",
                       {{"bin", {{"type", "directory"}}},
                        {"bin/java", raw_file(vendor.server.url("/files/java"), kJavaScript, true)},
                        {"conf", {{"type", "directory"}}},
                        {"conf/version", link("../lib/version.txt")},
                        {"legal/java.base/LICENSE", link("../../lib/version.txt")},
                        // A link may end on another link.
                        {"legal/java.desktop/LICENSE", link("../java.base/LICENSE")},
                        {"lib/version.txt", version_file}}}};
  const std::string manifest_text = json::to_file_text(manifest);
  // A second entry is never fetched; the digest is compared without regard to case.
  std::string upper = sha1_hex(manifest_text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  vendor.server.route("GET", "/manifest.json", body(manifest_text));
  Ordered index = {{kElsewhere, {{"java-runtime-gamma", {entry(vendor.server.url("/other.json"), "")}}}},
                   {kHere,
                    {{"java-runtime-gamma",
                      {entry(vendor.server.url("/manifest.json"), upper), entry(vendor.server.url("/later.json"), "")}}}}};
  vendor.server.route("GET", kIndexPath, body(json::to_compact_text(index)));

  TempDir data;
  const fs::path dir = data / "runtime/java-runtime-gamma";
  auto runtime = vendor.resolve(dir);
  ASSERT_TRUE(runtime) << error_chain(runtime.error());
  EXPECT_EQ(vendor.server.count("/later.json") + vendor.server.count("/other.json"), 0u);
  EXPECT_FALSE(fs::exists(dir));  // resolving writes nothing

  ASSERT_EQ(runtime->files.size(), 2u);
  const JavaRuntimeFile& java = runtime->files[0];
  EXPECT_EQ(java.dest, dir / "bin/java");
  EXPECT_EQ(java.sha1, sha1_hex(kJavaScript));
  EXPECT_EQ(java.size, std::string_view(kJavaScript).size());
  EXPECT_TRUE(java.executable);
  const JavaRuntimeFile& version = runtime->files[1];
  EXPECT_EQ(version.dest, dir / "lib/version.txt");
  EXPECT_EQ(version.sha1, "");
  EXPECT_EQ(version.size, 0u);
  EXPECT_FALSE(version.executable);
  ASSERT_EQ(runtime->links.size(), 3u);
  EXPECT_EQ(runtime->links[0].path, "conf/version");
  EXPECT_EQ(runtime->links[0].target, "../lib/version.txt");

  // The install makes links and starts a shell script.
  ARVOLET_SKIP_WITHOUT_LINKS();
#ifdef _WIN32
  GTEST_SKIP() << "the runtime's java here is a shell script";
#endif

  std::vector<DownloadItem> items;
  for (const JavaRuntimeFile& f : runtime->files) {
    items.push_back({f.url, f.dest, f.sha1.empty() ? std::nullopt : std::optional(f.sha1), f.size});
  }
  ProgressCounters counters;
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(download_all(items, client(), counters, cancel));
  auto finished = finish_java_runtime(*runtime, dir);
  ASSERT_TRUE(finished) << error_chain(finished.error());

  EXPECT_EQ(fs::status(dir / "bin/java").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_EQ(fs::status(dir / "lib/version.txt").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(fs::read_symlink(dir / "conf/version"), "../lib/version.txt");
  EXPECT_EQ(test::read_file(dir / "legal/java.base/LICENSE"), kVersionText);
  EXPECT_EQ(test::read_file(dir / "legal/java.desktop/LICENSE"), kVersionText);
  EXPECT_EQ(run("'" + (dir / "bin/java").string() + "' -version 2>&1"), kVersionText);

  // A second install over the first (a full check) replaces the links.
  EXPECT_TRUE(finish_java_runtime(*runtime, dir));
  EXPECT_EQ(test::read_file(dir / "conf/version"), kVersionText);
}

TEST(JavaRuntime, ManifestMustMatchTheIndexDigest) {
  Vendor vendor;
  const std::string manifest = R"({"files":{}})";
  vendor.server.route("GET", "/manifest.json", body(manifest));
  const std::string wrong = sha1_hex("another manifest");
  Ordered index = {{kHere, {{"java-runtime-gamma", {entry(vendor.server.url("/manifest.json"), wrong)}}}}};
  vendor.server.route("GET", kIndexPath, body(json::to_compact_text(index)));
  TempDir data;
  auto r = vendor.resolve(data.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(error_chain(r.error()), "битый манифест Java " + vendor.server.url("/manifest.json") +
                                        ": контрольная сумма не совпала (ожидалась " + wrong + ", получена " +
                                        sha1_hex(manifest) + ")");
}

TEST(JavaRuntime, PathsAndLinksStayInsideTheRuntimeFolder) {
  const std::string url = "http://127.0.0.1:1/f";
  const std::string nul_x("x\0/y/z", 6), nul_java("bin/java\0", 9), nul_up("a\0/../..", 8);
  struct Case {
    Ordered files;
    std::string error;
  } cases[] = {
      {{{"../evil", raw_file(url, "x", false)}}, "недопустимый путь в манифесте Java: ../evil"},
      {{{"/etc/evil", raw_file(url, "x", false)}}, "недопустимый путь в манифесте Java: /etc/evil"},
      {{{"C:/evil", {{"type", "directory"}}}}, "недопустимый путь в манифесте Java: C:/evil"},
      {{{"lib/passwd", link("/etc/passwd")}}, "недопустимая ссылка в манифесте Java: lib/passwd -> /etc/passwd"},
      {{{"out", link("../outside")}}, "недопустимая ссылка в манифесте Java: out -> ../outside"},
      {{{"a/b/out", link("../../../x")}}, "недопустимая ссылка в манифесте Java: a/b/out -> ../../../x"},
      {{{"a/out", link("")}}, "недопустимая ссылка в манифесте Java: a/out -> "},
      // A path through a link would carry its ".." from wherever the link points.
      {{{"root", link(".")}, {"root/up", link("../x")}}, "недопустимый путь в манифесте Java: root/up"},
      {{{"lib", link("real")}, {"lib/evil", raw_file(url, "x", false)}}, "недопустимый путь в манифесте Java: lib/evil"},
      // A target is followed as the system does: past a link, ".." counts from
      // wherever that link points.
      {{{"d/x", link("..")}, {"y", link("d/x/../..")}}, "недопустимая ссылка в манифесте Java: y -> d/x/../.."},
      {{{"a", link(".")}, {"b", link("a/..")}}, "недопустимая ссылка в манифесте Java: b -> a/.."},
      {{{"lib/x", link("..\\..")}}, "недопустимая ссылка в манифесте Java: lib/x -> ..\\.."},
      // Two texts for one place would be two downloads into one file.
      {{{"bin/java", raw_file(url, "x", true)}, {"bin//java", raw_file(url, "y", true)}},
       "недопустимый путь в манифесте Java: bin/java"},
      {{{"bin/java", raw_file(url, "x", true)}, {"bin\\java", link("x")}}, "недопустимый путь в манифесте Java: bin\\java"},
      {{{"./bin/java", raw_file(url, "x", true)}}, "недопустимый путь в манифесте Java: ./bin/java"},
      // The system cuts a name at NUL: "x\0/y/z" is "x", the link to ".",
      // so its "../.." would climb two levels above the runtime folder.
      {{{"x", link(".")}, {nul_x, link("../..")}}, "недопустимый путь в манифесте Java: " + nul_x},
      // ... and "bin/java\0" is "bin/java": two downloads into one file.
      {{{"bin/java", raw_file(url, "x", true)}, {nul_java, raw_file(url, "y", true)}},
       "недопустимый путь в манифесте Java: " + nul_java},
      {{{"lib/x", link(nul_up)}}, "недопустимая ссылка в манифесте Java: lib/x -> " + nul_up},
      // Joined on Windows, a component with a drive replaces the whole path.
      {{{"a/C:/x", raw_file(url, "x", false)}}, "недопустимый путь в манифесте Java: a/C:/x"},
      {{{"lib/x", link("C:x")}}, "недопустимая ссылка в манифесте Java: lib/x -> C:x"},
      {{{"bin/./java", raw_file(url, "x", true)}}, "недопустимый путь в манифесте Java: bin/./java"},
  };
  for (const Case& c : cases) {
    Vendor vendor;
    vendor.serve(json::to_compact_text(Ordered{{"files", c.files}}));
    TempDir data;
    auto r = vendor.resolve(data.path());
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(error_chain(r.error()), c.error);
  }

  // The links are checked again where they are made, as a whole, before any is made.
  struct Made {
    std::vector<JavaRuntimeLink> links;
    const char* error;
  } made[] = {
      {{{"bin/java", "../../../../bin/sh"}}, "недопустимая ссылка в манифесте Java: bin/java -> ../../../../bin/sh"},
      {{{"d/x", ".."}, {"y", "d/x/../.."}}, "недопустимая ссылка в манифесте Java: y -> d/x/../.."},
      {{{"root", "."}, {"root/up", "../x"}}, "недопустимая ссылка в манифесте Java: root/up -> ../x"},
      {{{"bin/java", "a"}, {"bin//java", "b"}}, "недопустимая ссылка в манифесте Java: bin//java -> b"},
  };
  for (const Made& m : made) {
    TempDir data;
    JavaRuntimeFiles runtime;
    runtime.links = m.links;
    auto r = finish_java_runtime(runtime, data.path());
    ASSERT_FALSE(r) << m.error;
    EXPECT_EQ(error_chain(r.error()), m.error);
    EXPECT_TRUE(fs::is_empty(data.path())) << m.error;
  }
}

// Links an earlier install made (by an older, laxer check, or for files that
// have since moved) must not carry this install's writes outside the folder.
TEST(JavaRuntime, StaleLinksGiveWay) {
  ARVOLET_SKIP_WITHOUT_LINKS();
  struct Case {
    const char* stale;   // a link of the earlier install, to the folder "outside"
    const char* target;  // as the earlier manifest wrote it
    Ordered files;       // the new manifest; `url` is its one file's source
  };
  Vendor vendor;
  const std::string url = vendor.server.url("/f");
  vendor.server.route("GET", "/f", body("new"));
  const Case cases[] = {
      {"y", "../outside", {{"y/evil", raw_file(url, "new", false)}}},
      {"bin/java", "../../outside/java", {{"bin/java", raw_file(url, "new", true)}}},
      {"bin/java.part", "../../outside/java", {{"bin/java", raw_file(url, "new", true)}}},
      // On the way of a new link's target, or of where it is made.
      {"d", "../outside/deep", {{"f", raw_file(url, "new", false)}, {"y", link("d/..")}}},
      {"lib", "../outside", {{"f", raw_file(url, "new", false)}, {"lib/x", link("..")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stale);
    TempDir data;
    const fs::path dir = data / "runtime";
    fs::create_directories(data / "outside/deep");
    const fs::path outside_java = data.write("outside/java", "old");
    fs::create_directories((dir / c.stale).parent_path());
    test::make_link(c.target, dir / c.stale);
    vendor.serve(json::to_compact_text(Ordered{{"files", c.files}}));

    auto runtime = vendor.resolve(dir);
    ASSERT_TRUE(runtime) << error_chain(runtime.error());
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / c.stale)));
    std::vector<DownloadItem> items;
    for (const JavaRuntimeFile& f : runtime->files) items.push_back({f.url, f.dest, f.sha1, f.size});
    ProgressCounters counters;
    std::atomic<bool> cancel{false};
    ASSERT_TRUE(download_all(items, client(), counters, cancel));
    auto finished = finish_java_runtime(*runtime, dir);
    ASSERT_TRUE(finished) << error_chain(finished.error());

    for (const JavaRuntimeFile& f : runtime->files) EXPECT_EQ(test::read_file(f.dest), "new");
    for (const JavaRuntimeLink& l : runtime->links) {
      std::error_code ec;
      fs::path real = fs::weakly_canonical(dir / l.path, ec);
      EXPECT_EQ(real.string().rfind(fs::canonical(dir).string(), 0), 0u) << l.path << " -> " << real;
    }
    EXPECT_EQ(test::read_file(outside_java), "old");
    EXPECT_EQ(fs::status(outside_java).permissions() & fs::perms::owner_exec, fs::perms::none);
    std::size_t outside_entries = 0;
    for (auto it = fs::recursive_directory_iterator(data / "outside"); it != fs::recursive_directory_iterator(); ++it) {
      ++outside_entries;
    }
    EXPECT_EQ(outside_entries, 2u);  // "deep" and "java"
  }

  // Without a file of the new install on its way, an earlier link stays.
  TempDir data;
  const fs::path dir = data / "runtime";
  fs::create_directories(dir);
  test::make_link("elsewhere", dir / "keep");
  vendor.serve(json::to_compact_text(Ordered{{"files", {{"bin/java", raw_file(url, "new", true)}}}}));
  ASSERT_TRUE(vendor.resolve(dir));
  EXPECT_TRUE(test::is_link(dir / "keep"));
}

TEST(JavaRuntime, ServerRepliesMayOnlyNameHttpLocations) {
  Vendor vendor;
  Ordered index = {{kHere, {{"java-runtime-gamma", {entry("file:///etc/hostname", "")}}}}};
  vendor.server.route("GET", kIndexPath, body(json::to_compact_text(index)));
  TempDir data;
  auto r = vendor.resolve(data.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(error_chain(r.error()), "недопустимый адрес в ответе сервера: file:///etc/hostname");

  vendor.serve(json::to_compact_text(Ordered{{"files", {{"bin/java", raw_file("/bin/sh", "x", true)}}}}));
  r = vendor.resolve(data.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(error_chain(r.error()), "недопустимый адрес в ответе сервера: /bin/sh");

  // A mirror on disk may name files on disk.
  TempDir mirror;
  const std::string file = "file://" + mirror.write("java", kJavaScript).string();
  const fs::path manifest_path =
      mirror.write("manifest.json", json::to_compact_text(Ordered{{"files", {{"bin/java", raw_file(file, kJavaScript, true)}}}}));
  mirror.write(std::string(kIndexPath).substr(1),
               json::to_compact_text(Ordered{{kHere, {{"java-runtime-gamma", {entry(manifest_path.string(), "")}}}}}));
  auto local = resolve_java_runtime(client(), "java-runtime-gamma", data.path(), at("file://" + mirror.path().string()));
  ASSERT_TRUE(local) << error_chain(local.error());
  ASSERT_EQ(local->files.size(), 1u);
  EXPECT_EQ(local->files[0].url, file);
}

TEST(JavaRuntime, UnknownComponentOrPlatform) {
  Vendor vendor;
  Ordered index = {{kElsewhere, {{"java-runtime-alpha", {entry(vendor.server.url("/m.json"), "")}}}},
                   {kHere,
                    {{"java-runtime-gamma", {entry(vendor.server.url("/m.json"), "")}},
                     {"jre-legacy", Ordered::array()}}}};
  vendor.server.route("GET", kIndexPath, body(json::to_compact_text(index)));
  TempDir data;
  for (const char* component : {"java-runtime-delta", "Java-Runtime-Gamma", "jre-legacy", "java-runtime-alpha"}) {
    auto r = vendor.resolve(data.path(), component);
    ASSERT_FALSE(r) << component;
    ASSERT_EQ(r.error().links().size(), 1u) << component;
    EXPECT_EQ(r.error().message(),
              std::string("Mojang не раздаёт Java «") + component + "» для " + kHere + "; укажи свою Java в настройках");
  }
  EXPECT_EQ(vendor.server.count("/m.json"), 0u);
}

TEST(JavaRuntime, MalformedDocumentsNameTheirUrl) {
  struct Case {
    const char* index;     // null: a good index naming `manifest`
    const char* manifest;
    const char* cause;
  } cases[] = {
      // A bad entry for a platform nobody asked for still spoils the index.
      {R"({"linux":{"java-runtime-gamma":[]},"mac-os":{"jre-legacy":[{"version":{}}]}})", nullptr,
       "missing field `manifest`"},
      {R"({"linux":{"java-runtime-gamma":[{"manifest":{"url":null}}]}})", nullptr, "invalid type: null"},
      {nullptr, R"({"files":{"bin/java":{"type":"socket"}}})", "unknown variant `socket`"},
      {nullptr, R"({"files":{"bin/java":{"type":1}}})", "invalid type: integer `1`, expected a string"},
      {nullptr, R"({"files":{"bin/java":{"target":"x"}}})", "missing field `type`"},
      {nullptr, R"({"files":{"bin/java":{"type":"link"}}})", "missing field `target`"},
      {nullptr, R"({"files":{"bin/java":{"type":"file","executable":"yes","downloads":{"raw":{}}}}})",
       "invalid type: string \"yes\", expected a boolean"},
      {nullptr, R"({"files":{"bin/java":{"type":"file","downloads":{"lzma":{}}}}})", "missing field `raw`"},
      {nullptr, R"({"files":{"bin/java":{"type":"file","downloads":{"raw":{"size":-1}}}}})", "integer `-1`"},
      {nullptr, R"({"files":{}} x)", "trailing characters"},
  };
  for (const Case& c : cases) {
    Vendor vendor;
    std::string failing = vendor.server.url(kIndexPath);
    if (c.index) {
      vendor.server.route("GET", kIndexPath, body(here(c.index)));
    } else {
      vendor.serve(c.manifest);
      failing = vendor.server.url("/manifest.json");
    }
    TempDir data;
    auto r = vendor.resolve(data.path());
    ASSERT_FALSE(r) << c.cause;
    ASSERT_EQ(r.error().links().size(), 2u) << error_chain(r.error());
    EXPECT_EQ(r.error().message(), "некорректный JSON: " + failing);
    EXPECT_NE(r.error().links()[1].message.find(c.cause), std::string::npos) << error_chain(r.error());
  }
}

}  // namespace
}  // namespace arvolet
