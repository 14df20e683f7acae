#include "authoring/game_files.h"

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "common/hash/sha1.h"
#include "support/fake_http.h"
#include "support/http_options.h"
#include "support/temp_dir.h"
#include "support/links.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeHttp;
using test::TempDir;

net::HttpClient test_client() { return test::roomy_http_client(); }

// Endpoints whose Modrinth is `server` (nothing else is reached here).
net::Endpoints endpoints_at(const std::string& modrinth) {
  net::Endpoints e = net::endpoints_from_env([](std::string_view) { return std::nullopt; });
  e.modrinth = modrinth;
  return e;
}

ProfileConfig config_with(std::vector<std::string> include) {
  ProfileConfig config;
  config.id = "main";
  config.include = std::move(include);
  return config;
}

// A collection run with its printed lines.
struct Collected {
  Result<std::vector<GameFile>> files = std::vector<GameFile>{};
  std::string out, err;
};

Collected collect(const fs::path& ws, const ProfileConfig& config, BuildOutput& output, bool use_modrinth = false,
            const std::string& modrinth = "http://127.0.0.1:9") {
  std::ostringstream out, err;
  Collected run;
  run.files = collect_game_files(ws, config, output, test_client(), use_modrinth, Console{out, err},
                                 endpoints_at(modrinth));
  run.out = out.str();
  run.err = err.str();
  return run;
}

std::vector<std::string> paths(const std::vector<GameFile>& files) {
  std::vector<std::string> out;
  for (const GameFile& f : files) out.push_back(f.path);
  return out;
}

// "path" with " once" and " [group]" when set: one text per file.
std::vector<std::string> described(const std::vector<GameFile>& files) {
  std::vector<std::string> out;
  for (const GameFile& f : files) {
    std::string text = f.path;
    if (f.once) text += " once";
    if (f.optional) text += " [" + *f.optional + "]";
    out.push_back(text);
  }
  return out;
}

TEST(GameFiles, PrunesGameFoldersAtTheTopOnly) {
  TempDir ws;
  for (const char* rel : {"versions/1.20.1/1.20.1.json", "libraries/a/b.jar", "assets/indexes/x.json",
                          ".installers/forge.jar", "logs/latest.log", "crash-reports/c.txt", "config/logs/x.txt",
                          "config/versions/v.json", "mods/assets/a.png"}) {
    ws.write(rel, rel);
  }
  BuildOutput output;
  Collected run = collect(ws.path(), config_with({"**", "versions", "logs", "assets"}), output);
  ASSERT_TRUE(run.files) << error_chain(run.files.error());
  EXPECT_EQ(paths(*run.files),
            (std::vector<std::string>{"config/logs/x.txt", "config/versions/v.json", "mods/assets/a.png"}));
}

TEST(GameFiles, PatternsDecideWhatIsKeptAndHow) {
  ARVOLET_SKIP_WITHOUT_LINKS();
  TempDir ws, elsewhere;
  for (const char* rel : {"mods/a.jar", "mods/B.JAR", "mods/opt1.jar", "mods/opt2.jar", "mods/b.jar.part",
                          "config/a.toml", "config/secret.txt", "config/once.cfg", "shaderpacks/a.zip",
                          "shaderpacks/b.zip", "options.txt", "saves/w/level.dat"}) {
    ws.write(rel, std::string("content of ") + rel);
  }
  // Links below the top are never followed, to files or folders.
  fs::path outside = elsewhere.write("cfg/linked.toml", "outside");
  test::make_link(outside, ws / "config/link.toml");
  test::make_link(outside.parent_path(), ws / "config/linked-dir");

  ProfileConfig base = config_with({"mods", "config/", "shaderpacks", "options.txt"});
  const struct {
    const char* name;
    std::vector<std::string> exclude, once;
    std::vector<std::vector<std::string>> groups;  // files of groups g1, g2…
    std::vector<std::string> want;
    std::vector<std::string> include = {"mods", "config/", "shaderpacks", "options.txt"};
  } cases[] = {
      {"include only", {}, {}, {},
       {"config/a.toml", "config/once.cfg", "config/secret.txt", "mods/B.JAR", "mods/a.jar", "mods/opt1.jar",
        "mods/opt2.jar", "options.txt", "shaderpacks/a.zip", "shaderpacks/b.zip"}},
      {"include and exclude", {"config/secret.txt", "shaderpacks"}, {}, {},
       {"config/a.toml", "config/once.cfg", "mods/B.JAR", "mods/a.jar", "mods/opt1.jar", "mods/opt2.jar",
        "options.txt"}},
      {"two groups, the first wins; group and once",
       {"mods", "config"},
       {"options.txt", "shaderpacks/b.zip"},
       {{"shaderpacks", "mods/opt1.jar"}, {"shaderpacks/b.zip", "options.txt"}},
       {"options.txt once [g2]", "shaderpacks/a.zip [g1]", "shaderpacks/b.zip once [g1]"}},
      {"empty include", {}, {}, {{"mods"}}, {}, {}},
  };
  for (const auto& c : cases) {
    ProfileConfig config = base;
    config.include = c.include;
    config.exclude = c.exclude;
    config.once = c.once;
    for (std::size_t g = 0; g < c.groups.size(); ++g) {
      config.optionals.push_back({"g" + std::to_string(g + 1), "Group", "", false, c.groups[g]});
    }
    BuildOutput output;
    Collected run = collect(ws.path(), config, output);
    ASSERT_TRUE(run.files) << c.name << ": " << error_chain(run.files.error());
    EXPECT_EQ(described(*run.files), c.want) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
  }
}

TEST(GameFiles, FilesCarryHashSizeAndObjectUrl) {
  TempDir ws, out;
  ws.write("mods/a.jar", "jar bytes");
  ws.write("config/same.txt", "jar bytes");
  BuildOutput output;
  output.objects_dir = out.path();
  Collected run = collect(ws.path(), config_with({"mods", "config"}), output);
  ASSERT_TRUE(run.files);
  const std::string sha1 = sha1_hex("jar bytes");
  std::vector<GameFile> want = {
      {"config/same.txt", sha1, 9, "objects/" + sha1.substr(0, 2) + "/" + sha1, false, std::nullopt},
      {"mods/a.jar", sha1, 9, "objects/" + sha1.substr(0, 2) + "/" + sha1, false, std::nullopt},
  };
  EXPECT_EQ(*run.files, want);
  // Registered once, from the path walked first.
  ASSERT_EQ(output.objects.size(), 1u);
  EXPECT_EQ(output.objects.at(sha1).source, ws / "config/same.txt");
  EXPECT_EQ(output.new_bytes, 9u);
}

TEST(GameFiles, ManyObjectsAreCopiedOnceEachWithTheirOwnBytes) {
  // More files than are copied at once, every content twice.
  TempDir ws, out;
  std::uint64_t distinct = 0;
  for (int i = 0; i < 30; ++i) {
    const std::string bytes = "content " + std::to_string(i) + std::string(static_cast<std::size_t>(i) * 1000, 'x');
    ws.write("mods/m" + std::to_string(i) + ".jar", bytes);
    ws.write("config/c" + std::to_string(i) + ".txt", bytes);
    distinct += bytes.size();
  }
  BuildOutput output;
  output.objects_dir = out.path();
  Collected run = collect(ws.path(), config_with({"mods", "config"}), output);
  ASSERT_TRUE(run.files) << run.files.error().debug();
  ASSERT_EQ(run.files->size(), 60u);
  for (const GameFile& file : *run.files) {
    EXPECT_EQ(sha1_hex(test::read_file(out / file.url.substr(std::string("objects/").size()))), file.sha1)
        << file.path;
  }
  EXPECT_EQ(output.objects.size(), 30u);
  EXPECT_EQ(output.new_bytes, distinct);
  EXPECT_EQ(output.total_bytes, distinct);
  for (const auto& entry : fs::recursive_directory_iterator(out.path())) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
  }
}

TEST(GameFiles, EmptyGroupIsWarnedAboutInOrder) {
  TempDir ws;
  ws.write("shaderpacks/a.zip", "a");
  ProfileConfig config = config_with({"shaderpacks"});
  config.optionals = {{"empty-1", "E", "", false, {"nothing"}},
                      {"shaders", "S", "", true, {"shaderpacks"}},
                      {"empty-2", "E", "", false, {}}};
  BuildOutput output;
  Collected run = collect(ws.path(), config, output);
  ASSERT_TRUE(run.files);
  EXPECT_EQ(run.err,
            "  внимание: в опциональную группу «empty-1» не попал ни один файл\n"
            "  внимание: в опциональную группу «empty-2» не попал ни один файл\n");
}

TEST(GameFiles, SameTreeInAnyCreationOrderGivesSameList) {
  // Byte order puts "C.txt" before every lower-case name.
  const std::vector<std::pair<std::string, std::string>> tree = {
      {"b.txt", "twin"}, {"a/z.txt", "twin"}, {"a.txt", "1"}, {"a/b/c.txt", "2"}, {"C.txt", "3"}, {"a-b/x", "4"}};
  const std::vector<std::string> want = {"C.txt", "a/b/c.txt", "a/z.txt", "a-b/x", "a.txt", "b.txt"};
  std::vector<std::vector<std::pair<std::string, std::string>>> orders = {tree, tree};
  std::reverse(orders[1].begin(), orders[1].end());
  for (const auto& order : orders) {
    TempDir ws;
    for (const auto& [rel, content] : order) ws.write(rel, content);
    BuildOutput output;
    Collected run = collect(ws.path(), config_with({"**"}), output);
    ASSERT_TRUE(run.files);
    EXPECT_EQ(paths(*run.files), want);
    // The twin content is registered from the path met first.
    EXPECT_EQ(output.objects.at(sha1_hex("twin")).source, ws / "a/z.txt");
  }
}

// The players on Windows get these files too: a name Windows cannot hold
// as written, or two names that are one file there, stop the build before
// anything is hashed, naming the file. Only a kept file counts.
TEST(GameFiles, NamesWindowsCannotHoldStopTheBuild) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows makes none of these names through a plain path: the work folder cannot hold them";
#else
  const std::string why =
      "»: такого имени не может быть у файла на Windows (имя устройства, точка или пробел в конце, знак из "
      "<>:\"\\|?* или управляющий символ) — переименуй его";
  struct Case {
    std::vector<std::string> names;
    std::string error;
  } cases[] = {
      {{"config/nul.txt"}, "«config/nul.txt" + why},
      {{"config/Aux/a.toml"}, "«config/Aux/a.toml" + why},
      {{"config/notes."}, "«config/notes." + why},
      {{"config/dir /a.txt"}, "«config/dir /a.txt" + why},
      {{"mods/a\\b.jar"}, "«mods/a\\b.jar" + why},
      {{"mods/what?.jar"}, "«mods/what?.jar" + why},
      {{"mods/A.jar", "mods/a.jar"},
       "пути «mods/A.jar» и «mods/a.jar» на Windows называют один и тот же файл (регистр букв там не "
       "различается)"},
      // Left out by the patterns: not the pack's.
      {{"logs/nul.txt", "mods/a.jar", "notes/x."}, ""},
  };
  for (const Case& c : cases) {
    TempDir ws;
    for (const std::string& name : c.names) ws.write(name, name);
    BuildOutput output;
    Collected run = collect(ws.path(), config_with({"mods/**", "config/**"}), output);
    EXPECT_EQ(run.files ? std::string() : error_chain(run.files.error()), c.error) << c.names.front();
    if (!c.error.empty()) {
      EXPECT_TRUE(output.objects.empty()) << "nothing is registered";
    }
  }
#endif
}

TEST(GameFiles, TopLevelLinkIsWalkedAsWhatItNames) {
  ARVOLET_SKIP_WITHOUT_LINKS();
  TempDir ws, other, out;
  other.write("mods/a.jar", "a");
  other.write("mods/sub/b.jar", "b");
  other.write("deeper/c.jar", "c");
  other.write("versions/v.json", "{}");
  test::make_link(other / "deeper", other / "mods/link");
  test::make_link(other / "deeper/c.jar", other / "mods/file-link.jar");
  test::make_link(other / "mods", ws / "mods");
  test::make_link(other / "versions", ws / "versions");
  test::make_link(other / "deeper/c.jar", ws / "options.txt");
  test::make_link(other / "gone", ws / "servers.dat");
  test::make_link(other / "deeper/c.jar", ws / "x.jar.part");
  BuildOutput output;
  output.objects_dir = out.path();
  Collected run =
      collect(ws.path(), config_with({"mods", "versions", "options.txt", "servers.dat", "x.jar.part"}), output);
  ASSERT_TRUE(run.files) << error_chain(run.files.error());
  EXPECT_EQ(paths(*run.files), (std::vector<std::string>{"mods/a.jar", "mods/sub/b.jar", "options.txt"}));
  EXPECT_EQ(output.objects.at(sha1_hex("a")).source, ws / "mods/a.jar");
  // The file the link names, hashed and copied through the link.
  const GameFile& options = run.files->back();
  EXPECT_EQ(options.sha1, sha1_hex("c"));
  EXPECT_EQ(options.size, 1u);
  EXPECT_EQ(output.objects.at(sha1_hex("c")).source, ws / "options.txt");
  EXPECT_EQ(test::read_file(out / options.url.substr(std::string("objects/").size())), "c");
}

TEST(GameFiles, BadPatternFailsFirstInCompileOrder) {
  TempDir ws;
  ws.write("mods/a.jar", "a");
  ProfileConfig config = config_with({"mods"});
  config.exclude = {"{a"};
  config.once = {"[b"};
  config.optionals = {{"g", "G", "", false, {"[z-a]"}}};
  BuildOutput output;
  Collected run = collect(ws.path(), config, output);
  ASSERT_FALSE(run.files);
  EXPECT_EQ(error_chain(run.files.error()), "неверный шаблон «{a»: не закрыта фигурная скобка «{»");
  config.exclude.clear();
  config.once.clear();
  run = collect(ws.path(), config, output);
  ASSERT_FALSE(run.files);
  EXPECT_EQ(error_chain(run.files.error()), "неверный шаблон «[z-a]»: обратный диапазон «z-a»");
  EXPECT_TRUE(output.objects.empty());
}

TEST(GameFiles, MissingWorkFolderGivesTheSystemMessage) {
  TempDir ws;
  BuildOutput output;
  Collected run = collect(ws / "absent", config_with({"mods"}), output);
  ASSERT_FALSE(run.files);
  EXPECT_EQ(run.files.error().links().size(), 1u);
}

TEST(GameFiles, SelectsArchivesByExactSuffixWithRepeats) {
  std::vector<CollectedFile> files = {
      {"mods/a.jar", "/w/mods/a.jar", "aa", 1},      {"mods/B.JAR", "/w/mods/A.JAR", "bb", 1},
      {"resourcepacks/r.zip", "/w/r.zip", "cc", 1}, {"config/c.toml", "/w/c.toml", "dd", 1},
      {"mods/copy.jar", "/w/mods/copy.jar", "aa", 1}, {"mods/x.jar.disabled", "/w/x", "ee", 1},
      {"mods/x.Zip", "/w/x.Zip", "ff", 1},
  };
  EXPECT_EQ(select_modrinth_candidates(files), (std::vector<std::string>{"aa", "cc", "aa"}));
}

}  // namespace
}  // namespace arvolet
