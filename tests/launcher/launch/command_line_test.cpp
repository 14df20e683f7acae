#include "launcher/launch/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/files.h"
#include "common/formats/version.h"
#include "common/text/white_space.h"
#include "platform/platform.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Args = std::vector<std::string>;

const LaunchPlatform kWindows{{"windows", "x86_64", "10.0"}, "windows", ";", '\\'};

Rule os_rule(std::string name) { return Rule{RuleAction::allow, OsRule{std::move(name), {}, {}}, {}}; }

// A version document as a pack carries it in a profile manifest: legacy
// argument strings split into words, the seven default JVM arguments when the
// document has no class path of its own, natives by operating system.
ProfileManifest manifest_from_version(const VersionJson& v, std::string id) {
  ProfileManifest m;
  m.id = std::move(id);
  m.versionId = v.id;
  m.mainClass = v.mainClass.value_or("");
  m.assetIndex = v.assetIndex.value_or(AssetIndexRef{});
  if (v.arguments) m.arguments = *v.arguments;
  if (m.arguments.game.empty() && v.minecraftArguments) {
    for (std::string_view word : split_white_space(*v.minecraftArguments)) m.arguments.game.push_back({std::string(word)});
  }
  bool has_classpath = std::any_of(m.arguments.jvm.begin(), m.arguments.jvm.end(), [](const Argument& a) {
    const auto* text = std::get_if<std::string>(&a.value);
    return text && text->find("${classpath}") != std::string::npos;
  });
  if (!has_classpath) {
    std::vector<Argument> defaults = {
        {Argument::Conditional{{os_rule("osx")}, {std::string("-XstartOnFirstThread")}}},
        {Argument::Conditional{
            {os_rule("windows")},
            {std::string("-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump")}}},
        {std::string("-Djava.library.path=${natives_directory}")},
        {std::string("-Dminecraft.launcher.brand=${launcher_name}")},
        {std::string("-Dminecraft.launcher.version=${launcher_version}")},
        {std::string("-cp")},
        {std::string("${classpath}")},
    };
    m.arguments.jvm.insert(m.arguments.jvm.begin(), defaults.begin(), defaults.end());
  }
  auto pathed = [](const Download& d) { return PathedFile{d.path.value_or(""), d.sha1.value_or(""), d.size.value_or(0), d.url}; };
  for (const VersionLibrary& vl : v.libraries) {
    Library l;
    l.name = vl.name;
    l.rules = vl.rules.value_or(std::vector<Rule>{});
    if (vl.extract) l.extractExclude = vl.extract->exclude;
    if (vl.downloads && vl.downloads->artifact) l.artifact = pathed(*vl.downloads->artifact);
    if (vl.natives && vl.downloads && vl.downloads->classifiers) {
      for (const auto& [os, classifier] : *vl.natives) {
        auto it = vl.downloads->classifiers->find(classifier);
        if (it != vl.downloads->classifiers->end()) l.natives[os] = pathed(it->second);
      }
    }
    m.libraries.push_back(std::move(l));
  }
  return m;
}

ProfileManifest golden_manifest(const char* fixture, std::string id) {
  Result<VersionJson> v = parse_version_json(test::fixture(fixture));
  if (!v) ADD_FAILURE() << v.error().debug();
  return manifest_from_version(*v, std::move(id));
}

Args with_data(Args args, const fs::path& data) {
  for (std::string& a : args) {
    for (std::size_t at = a.find("<D>"); at != std::string::npos; at = a.find("<D>", at)) a.replace(at, 3, path_utf8(data));
  }
  return args;
}

struct Golden {
  const char* what;
  LaunchPlatform platform;
  Args expected;
};

TEST(CommandLine, GoldenModernOffline) {
  const Golden cases[] = {
      {"windows", kWindows,
       {"-Xmx2048M", "-Dfile.encoding=UTF-8", "-Dstdout.encoding=UTF-8", "-Dstderr.encoding=UTF-8",
        "-Dlog4j2.formatMsgNoLookups=true", "-XX:+UseG1GC", "-XX:HeapDumpPath=game.heapdump", "-Dos.name=Windows 10",
        "-Dos.version=10.0", "-Djava.library.path=<D>\\versions\\1.20.1\\natives", "-cp",
        "<D>\\libraries\\com/mojang/authlib/4.0.43/authlib-4.0.43.jar;"
        "<D>\\libraries\\org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar;"
        "<D>\\libraries\\org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar;"
        "<D>\\versions\\1.20.1\\1.20.1.jar",
        "net.minecraft.client.main.Main", "--username", "Steve", "--version", "1.20.1", "--gameDir",
        "<D>\\instances\\main", "--assetsDir", "<D>\\assets", "--assetIndex", "5", "--uuid",
        "5627dd98e6be3c21b8a8e92344183641", "--accessToken", "0", "--quickPlayMultiplayer",
        "play.example.invalid:25565"}},
#ifndef _WIN32  // this machine is the Linux one; Windows is the case above
      {"this machine", this_launch_platform(),
       {"-Xmx2048M", "-Dfile.encoding=UTF-8", "-Dstdout.encoding=UTF-8", "-Dstderr.encoding=UTF-8",
        "-Dlog4j2.formatMsgNoLookups=true", "-XX:+UseG1GC", "-Djava.library.path=<D>/versions/1.20.1/natives", "-cp",
        "<D>/libraries/com/mojang/authlib/4.0.43/authlib-4.0.43.jar:"
        "<D>/libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar:"
        "<D>/libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar:"
        "<D>/versions/1.20.1/1.20.1.jar",
        "net.minecraft.client.main.Main", "--username", "Steve", "--version", "1.20.1", "--gameDir",
        "<D>/instances/main", "--assetsDir", "<D>/assets", "--assetIndex", "5", "--uuid",
        "5627dd98e6be3c21b8a8e92344183641", "--accessToken", "0", "--quickPlayMultiplayer",
        "play.example.invalid:25565"}},
#endif
  };
#ifdef _WIN32
  ASSERT_EQ(this_launch_platform().machine.os_name, "windows");
#else
  ASSERT_EQ(this_launch_platform().machine.os_name, "linux");
  ASSERT_EQ(this_launch_platform().machine.os_arch, "x86_64");
#endif
  ProfileManifest manifest = golden_manifest("formats/version_modern.json", "main");
  manifest.jvmArgs = {"-XX:+UseG1GC"};
  manifest.server = "play.example.invalid:25565";
  Settings settings;
  settings.nickname = "Steve";
  settings.ramMb = 2048;
  settings.autoJoin = true;
  const std::string pack = "Бракмур";
  for (const Golden& c : cases) {
    TempDir data;
    data.write("assets/indexes/5.json", R"({"objects":{}})");
    Result<Args> args = build_launch_command({data.path(), manifest, settings, pack, nullptr}, c.platform);
    ASSERT_TRUE(args) << c.what << ": " << args.error().debug();
    EXPECT_EQ(*args, with_data(c.expected, data.path())) << c.what;
    EXPECT_TRUE(fs::is_directory(data / "instances/main")) << c.what;
    EXPECT_TRUE(fs::is_directory(data / "versions/1.20.1/natives")) << c.what;
  }
}

TEST(CommandLine, GoldenLegacyOnline) {
  const Golden cases[] = {
      {"windows", kWindows,
       {"-Xmx3000M", "-Dfile.encoding=UTF-8", "-Dstdout.encoding=UTF-8", "-Dstderr.encoding=UTF-8",
        "-Dlog4j2.formatMsgNoLookups=true",
        "-javaagent:<D>/authlib-injector/0123456789abcdef0123456789abcdef01234567.jar="
        "https://auth.example.invalid/api/yggdrasil",
        "-Dauthlibinjector.yggdrasil.prefetched=eyJtZXRhIjp7fX0=", "-Dauthlibinjector.noShowServerName",
        "-Dkeep=${auth_uuid}", "-Da=1", "-Db=\"x", "y\"",
        "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump",
        "-Djava.library.path=<D>\\versions\\1.12.2\\natives", "-Dminecraft.launcher.brand=brakmoorarvolet",
        "-Dminecraft.launcher.version=0.2.1", "-cp",
        "<D>\\libraries\\com/mojang/patchy/1.3.9/patchy-1.3.9.jar;"
        "<D>\\libraries\\org/lwjgl/lwjgl/lwjgl-platform/2.9.2-nightly-20140822/"
        "lwjgl-platform-2.9.2-nightly-20140822.jar;"
        "<D>\\versions\\1.12.2\\1.12.2.jar",
        "net.minecraft.client.main.Main", "--username", "Алиса", "--version", "1.12.2", "--gameDir",
        "<D>\\instances\\legacy", "--assetsDir", "<D>\\assets", "--assetIndex", "1.12", "--uuid",
        "0123456789abcdef0123456789abcdef", "--accessToken", "tok-123", "--userType", "legacy", "--versionType",
        "Бракмур", "--server", "mc.example.invalid", "--port", "25565"}},
#ifndef _WIN32  // this machine is the Linux one; Windows is the case above
      {"this machine", this_launch_platform(),
       {"-Xmx3000M", "-Dfile.encoding=UTF-8", "-Dstdout.encoding=UTF-8", "-Dstderr.encoding=UTF-8",
        "-Dlog4j2.formatMsgNoLookups=true",
        "-javaagent:<D>/authlib-injector/0123456789abcdef0123456789abcdef01234567.jar="
        "https://auth.example.invalid/api/yggdrasil",
        "-Dauthlibinjector.yggdrasil.prefetched=eyJtZXRhIjp7fX0=", "-Dauthlibinjector.noShowServerName",
        "-Dkeep=${auth_uuid}", "-Da=1", "-Db=\"x", "y\"", "-Djava.library.path=<D>/versions/1.12.2/natives",
        "-Dminecraft.launcher.brand=brakmoorarvolet", "-Dminecraft.launcher.version=0.2.1", "-cp",
        "<D>/libraries/com/mojang/patchy/1.3.9/patchy-1.3.9.jar:"
        "<D>/libraries/org/lwjgl/lwjgl/lwjgl-platform/2.9.2-nightly-20140822/"
        "lwjgl-platform-2.9.2-nightly-20140822.jar:"
        "<D>/versions/1.12.2/1.12.2.jar",
        "net.minecraft.client.main.Main", "--username", "Алиса", "--version", "1.12.2", "--gameDir",
        "<D>/instances/legacy", "--assetsDir", "<D>/assets", "--assetIndex", "1.12", "--uuid",
        "0123456789abcdef0123456789abcdef", "--accessToken", "tok-123", "--userType", "legacy", "--versionType",
        "Бракмур", "--server", "mc.example.invalid", "--port", "25565"}},
#endif
  };
  ProfileManifest manifest = golden_manifest("formats/version_legacy.json", "legacy");
  manifest.jvmArgs = {"-Dkeep=${auth_uuid}"};
  manifest.server = "mc.example.invalid";
  Settings settings;
  settings.nickname = "ignored-online";
  settings.ramMb = 3000;
  settings.jvmArgs = " -Da=1\t\t-Db=\"x y\"  ";
  settings.autoJoin = true;
  const std::string pack = "Бракмур";
  const std::string natives = "libraries/org/lwjgl/lwjgl/lwjgl-platform/2.9.2-nightly-20140822/"
                              "lwjgl-platform-2.9.2-nightly-20140822-natives-";
  for (const Golden& c : cases) {
    TempDir data;
    // Written as the goldens write it on either system.
    LaunchAccount account{utf8_path(path_utf8(data.path()) + "/authlib-injector/0123456789abcdef0123456789abcdef01234567.jar"),
                          "https://auth.example.invalid/api/yggdrasil", "Алиса", "0123456789abcdef0123456789abcdef",
                          "tok-123", "eyJtZXRhIjp7fX0="};
    data.write("assets/indexes/1.12.json", test::fixture("formats/assets_legacy.json"));
    data.write("assets/objects/bd/bdf48ef6b5d0d23bbb02e17d04865216179f510a", "icon");
    test::write_zip(data / (natives + "windows.jar"), {{"META-INF/MANIFEST.MF", "m"}, {"lwjgl64.dll", "dll", true}});
    test::write_zip(data / (natives + "linux.jar"), {{"META-INF/MANIFEST.MF", "m"}, {"liblwjgl64.so", "so", true}});
    // The other objects are in place already, so only the icon is copied.
    data.write("assets/virtual/1.12/minecraft/lang/ru_RU.lang", "kept");
    data.write("assets/virtual/1.12/minecraft/sounds/ambient/cave/cave1.ogg", "kept");
    data.write("assets/virtual/1.12/minecraft/sounds/ambient/cave/cave2.ogg", "kept");

    Result<Args> args = build_launch_command({data.path(), manifest, settings, pack, &account}, c.platform);
    ASSERT_TRUE(args) << c.what << ": " << args.error().debug();
    EXPECT_EQ(*args, with_data(c.expected, data.path())) << c.what;
    const bool windows = c.platform.natives_key == "windows";
    EXPECT_EQ(test::files_below(data / "versions/1.12.2/natives"),
              Args{windows ? "lwjgl64.dll" : "liblwjgl64.so"}) << c.what;
    EXPECT_EQ(data.read("assets/virtual/1.12/icons/icon_16x16.png"), "icon") << c.what;
  }
}

// A small manifest whose JVM and game arguments show the values under test.
ProfileManifest probe_manifest() {
  ProfileManifest m;
  m.id = "p";
  m.versionId = "v1";
  m.mainClass = "Main";
  m.assetIndex.id = "a";
  m.arguments.jvm = {{std::string("-cp")}, {std::string("${classpath}")}};
  m.arguments.game = {{std::string("${user_type}")}, {std::string("[${quickPlayMultiplayer}]")}};
  return m;
}

struct Build {
  TempDir data;
  Result<Args> args = Error::msg("not run");
  Build(const ProfileManifest& m, const Settings& s, const LaunchAccount* account = nullptr,
      const LaunchPlatform& platform = kWindows) {
    data.write("assets/indexes/a.json", R"({"objects":{}})");
    args = build_launch_command({data.path(), m, s, "pack", account}, platform);
  }
  // The arguments after the main class.
  Args game() const {
    auto it = std::find(args->begin(), args->end(), "Main");
    return Args(it + 1, args->end());
  }
};

Library jar(std::string path, std::vector<Rule> rules = {}) {
  Library l;
  l.name = path;
  l.artifact = PathedFile{std::move(path), "", 0, ""};
  l.rules = std::move(rules);
  return l;
}

TEST(CommandLine, ClassPathKeepsTheFirstOfEachPathAndTheClientLast) {
  struct Case {
    const char* what;
    std::vector<Library> libraries;
    std::string classpath;  // "" for a refused path
    std::string refused = "../versions/v1/v1.jar";
  };
  Library no_artifact;
  no_artifact.name = "x:natives-only";
  const Case cases[] = {
      {"no libraries", {}, "<D>\\versions\\v1\\v1.jar"},
      {"dedup by component",
       {jar("a/b.jar"), jar("c.jar"), jar("a//b.jar"), jar("a/./b.jar"), jar("a\\b.jar")},
       "<D>\\libraries\\a/b.jar;<D>\\libraries\\c.jar;<D>\\versions\\v1\\v1.jar"},
      {"refused and artifact-less libraries are left out",
       {jar("osx.jar", {os_rule("osx")}), no_artifact, jar("win.jar", {os_rule("windows")})},
       "<D>\\libraries\\win.jar;<D>\\versions\\v1\\v1.jar"},
      {"the client jar is not deduplicated", {jar("../versions/v1/v1.jar")}, ""},
      {"a library at the client's place", {jar("v1.jar")}, "<D>\\libraries\\v1.jar;<D>\\versions\\v1\\v1.jar"},
      {"a leading dot component", {jar("c.jar"), jar("./a.jar")}, "", "./a.jar"},
  };
  Settings settings;
  for (const Case& c : cases) {
    ProfileManifest m = probe_manifest();
    m.libraries = c.libraries;
    m.extraLibraries = {PathedFile{"extra.jar", "", 0, ""}};
    Build run(m, settings);
    if (c.classpath.empty()) {
      ASSERT_FALSE(run.args) << c.what;
      EXPECT_EQ(run.args.error().message(), "недопустимый путь в сборке: " + c.refused) << c.what;
      continue;
    }
    ASSERT_TRUE(run.args) << c.what << ": " << run.args.error().debug();
    auto cp = std::find(run.args->begin(), run.args->end(), "-cp");
    ASSERT_NE(cp, run.args->end());
    EXPECT_EQ(*(cp + 1), with_data({c.classpath}, run.data.path())[0]) << c.what;
  }
}

TEST(CommandLine, JoinServerAndQuickPlay) {
  struct Case {
    const char* what;
    bool auto_join;
    std::optional<std::string> server;
    bool quick_play;
    Args game;
  };
  const Case cases[] = {
      {"no colon", true, "mc.example.invalid", false,
       {"legacy", "[mc.example.invalid]", "--server", "mc.example.invalid", "--port", "25565"}},
      {"host and port", true, "mc.example.invalid:25570", false,
       {"legacy", "[mc.example.invalid:25570]", "--server", "mc.example.invalid", "--port", "25570"}},
      {"two colons", true, "a:b:1", false, {"legacy", "[a:b:1]", "--server", "a:b", "--port", "1"}},
      {"empty server is a server", true, "", false, {"legacy", "[]", "--server", "", "--port", "25565"}},
      {"auto-join off", false, "mc.example.invalid", false, {"legacy", "[]"}},
      {"no server", true, std::nullopt, false, {"legacy", "[]"}},
      {"quick play", true, "mc.example.invalid:1", true, {"msa", "[mc.example.invalid:1]", "--qp"}},
      {"quick play, auto-join off", false, "mc.example.invalid:1", true, {"msa", "[]"}},
  };
  for (const Case& c : cases) {
    ProfileManifest m = probe_manifest();
    m.server = c.server;
    if (c.quick_play) {
      Rule qp{RuleAction::allow, std::nullopt, Features{{"is_quick_play_multiplayer", true}}};
      m.arguments.game.push_back({Argument::Conditional{{qp}, {std::string("--qp")}}});
    }
    Settings settings;
    settings.autoJoin = c.auto_join;
    Build run(m, settings);
    ASSERT_TRUE(run.args) << c.what << ": " << run.args.error().debug();
    EXPECT_EQ(run.game(), c.game) << c.what;
  }
}

TEST(CommandLine, TheAgentFollowsTheFixedOptionsOnlyOnline) {
  ProfileManifest m = probe_manifest();
  Settings settings;
  settings.ramMb = 0;
  LaunchAccount account{"/x/injector.jar", "http://127.0.0.1:9/auth", "N", "U", "T", std::nullopt};
  Build online(m, settings, &account);
  ASSERT_TRUE(online.args) << online.args.error().debug();
  EXPECT_EQ(Args(online.args->begin(), online.args->begin() + 7),
            (Args{"-Xmx512M", "-Dfile.encoding=UTF-8", "-Dstdout.encoding=UTF-8", "-Dstderr.encoding=UTF-8",
                  "-Dlog4j2.formatMsgNoLookups=true", "-javaagent:/x/injector.jar=http://127.0.0.1:9/auth",
                  "-Dauthlibinjector.noShowServerName"}));

  Build offline(m, settings);
  ASSERT_TRUE(offline.args) << offline.args.error().debug();
  for (const std::string& a : *offline.args) {
    EXPECT_EQ(a.find("javaagent"), std::string::npos) << a;
    EXPECT_EQ(a.find("authlibinjector"), std::string::npos) << a;
  }
}

TEST(CommandLine, OfflineIdentityPlaceholders) {
  ProfileManifest m = probe_manifest();
  m.arguments.game = {{std::string("${auth_player_name}")}, {std::string("${auth_uuid}")},
                      {std::string("${auth_access_token}")}, {std::string("${classpath_separator}")}};
  Settings settings;
  settings.nickname = "abc";
  Build run(m, settings, nullptr, this_launch_platform());
  ASSERT_TRUE(run.args) << run.args.error().debug();
  EXPECT_EQ(run.game(), (Args{"abc", "3d5cec06bd1531fa982f5dac8c06f1c7", "0", platform::class_path_separator()}));
}

TEST(CommandLine, AVersionIdWithBlanksNamesItsFolders) {
  ProfileManifest m = probe_manifest();
  m.versionId = "1.14 Pre-Release 5";
  m.arguments.game = {{std::string("${version_name}")}};
  Build run(m, Settings{});
  ASSERT_TRUE(run.args) << run.args.error().debug();
  EXPECT_EQ(run.game(), Args{"1.14 Pre-Release 5"});
  auto cp = std::find(run.args->begin(), run.args->end(), "-cp");
  ASSERT_NE(cp, run.args->end());
  EXPECT_EQ(*(cp + 1), with_data({"<D>\\versions\\1.14 Pre-Release 5\\1.14 Pre-Release 5.jar"}, run.data.path())[0]);
}

TEST(CommandLine, IdsThatCannotBeFolderNamesAreRefused) {
  const std::pair<const char*, std::string ProfileManifest::*> fields[] = {
      {"id", &ProfileManifest::id}, {"versionId", &ProfileManifest::versionId}};
  for (const auto& [what, field] : fields) {
    ProfileManifest m = probe_manifest();
    m.*field = "../../x";
    Build run(m, Settings{});
    ASSERT_FALSE(run.args) << what;
    EXPECT_EQ(run.args.error().message(), "недопустимое имя в сборке: ../../x") << what;
    EXPECT_FALSE(fs::exists(run.data.path().parent_path() / "x")) << what;
  }
  ProfileManifest m = probe_manifest();
  m.assetIndex.id = "../a";
  Build run(m, Settings{});
  ASSERT_FALSE(run.args);
  EXPECT_EQ(run.args.error().message(), "недопустимое имя в сборке: ../a");
}

}  // namespace
}  // namespace arvolet
