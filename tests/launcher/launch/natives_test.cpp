#include "launcher/launch/natives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/files.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::ZipEntry;

const platform::Machine kWindows{"windows", "x86_64", "10.0"};

Library natives_library(std::string jar, std::vector<std::string> exclude = {}, std::vector<Rule> rules = {}) {
  Library library;
  library.name = "org.example:natives:" + jar;
  library.natives["windows"] = PathedFile{"org/example/" + jar, "", 0, ""};
  library.extractExclude = std::move(exclude);
  library.rules = std::move(rules);
  return library;
}

ProfileManifest manifest_with(std::vector<Library> libraries) {
  ProfileManifest manifest;
  manifest.versionId = "1.12.2";
  manifest.libraries = std::move(libraries);
  return manifest;
}

TEST(Natives, EntryNameSafety) {
  struct Case {
    std::string name;
    bool safe;
  };
  const Case cases[] = {
      {"lwjgl.dll", true},          {"deep/p/q.so", true},    {"a/../ok.so", true},
      {"a\\b.so", true},            {"./x.so", true},         {"../evil", false},
      {"a/../../evil", false},      {"a\\..\\..\\evil", false}, {"/abs", false},
      {"\\abs", false},             {"\\\\host\\share\\x", false}, {"C:x", false},
      {"c:\\x.dll", false},         {"a/b:stream", false},    {"a/..", false},
      {".", false},                 {"", false},              {std::string("a\0b", 3), false},
      {"tab\there", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_safe_entry_name(c.name), c.safe) << c.name;
}

TEST(Natives, UnpacksOnlySafeAllowedEntriesInsideTheFolder) {
  TempDir data;
  fs::path libs = data / "libraries/org/example";
  test::write_zip(libs / "one.jar", {
                                        {"META-INF/x", "no"},
                                        {"meta-inf/y", "lower"},
                                        {"excl/a", "no"},
                                        {"dir/", ""},
                                        {"../evil", "no"},
                                        {"/abs", "no"},
                                        {"C:x", "no"},
                                        {"up\\..\\..\\evil2", "no"},
                                        {"a/../ok.so", "ok", true},
                                        {"deep/p/q.so", "q", true},
                                        {"back\\slash.so", "b"},
                                        {"shared.so", "first"},
                                    });
  test::write_zip(libs / "two.jar", {{"shared.so", "second"}});
  test::write_zip(libs / "refused.jar", {{"refused.so", "no"}});
  Rule only_osx{RuleAction::allow, OsRule{"osx", {}, {}}, {}};
  ProfileManifest manifest = manifest_with({
      natives_library("one.jar", {"excl/"}),
      natives_library("refused.jar", {}, {only_osx}),
      natives_library("two.jar"),
  });
  // Files of an earlier launch go.
  data.write("versions/1.12.2/natives/old/stale.dll", "old");

  Result<fs::path> folder = extract_natives(data.path(), manifest, kWindows, "windows");
  ASSERT_TRUE(folder) << folder.error().debug();
  EXPECT_EQ(*folder, data / "versions/1.12.2/natives");
  EXPECT_EQ(test::files_below(*folder),
            (std::vector<std::string>{"back/slash.so", "deep/p/q.so", "meta-inf/y", "ok.so", "shared.so"}));
  EXPECT_EQ(data.read("versions/1.12.2/natives/shared.so"), "second");
  EXPECT_EQ(data.read("versions/1.12.2/natives/ok.so"), "ok");
  EXPECT_FALSE(fs::exists(*folder / "dir"));
  EXPECT_FALSE(fs::exists(*folder / "old"));
  // Nothing landed anywhere else in the data folder.
  EXPECT_EQ(test::files_below(data / "versions"),
            (std::vector<std::string>{"1.12.2/natives/back/slash.so", "1.12.2/natives/deep/p/q.so",
                                      "1.12.2/natives/meta-inf/y", "1.12.2/natives/ok.so",
                                      "1.12.2/natives/shared.so"}));
  EXPECT_EQ(test::files_below(data / "libraries").size(), 3u);
  EXPECT_EQ(test::files_below(data.path()).size(), 8u);
}

TEST(Natives, EmptyExcludeSkipsEverything) {
  TempDir data;
  test::write_zip(data / "libraries/org/example/one.jar", {{"a.dll", "a"}});
  Result<fs::path> folder =
      extract_natives(data.path(), manifest_with({natives_library("one.jar", {""})}), kWindows, "windows");
  ASSERT_TRUE(folder) << folder.error().debug();
  EXPECT_TRUE(fs::is_directory(*folder));
  EXPECT_TRUE(test::files_below(*folder).empty());
}

TEST(Natives, WithoutNativesTheFolderIsEmptied) {
  TempDir data;
  data.write("versions/1.12.2/natives/stale.dll", "old");
  Library linux_only = natives_library("one.jar");
  linux_only.natives = {{"linux", PathedFile{"org/example/one.jar", "", 0, ""}}};
  Result<fs::path> folder = extract_natives(data.path(), manifest_with({linux_only}), kWindows, "windows");
  ASSERT_TRUE(folder) << folder.error().debug();
  EXPECT_TRUE(fs::is_directory(*folder));
  EXPECT_TRUE(test::files_below(*folder).empty());
}

TEST(Natives, NulInANameNeverCutsItShort) {
  TempDir data;
  fs::path jar = data / "libraries/org/example/one.jar";
  test::write_zip(jar, {{"lib.soX.txt", "x"}, {"fine.so", "f"}});
  // The reader hands out a name with a NUL as a C string: "lib.so" must
  // never be what lands.
  std::string bytes = test::read_file(jar);
  for (std::size_t at = bytes.find("lib.soX"); at != std::string::npos; at = bytes.find("lib.soX", at)) {
    bytes[at + 6] = '\0';
  }
  { std::ofstream(jar, std::ios::binary | std::ios::trunc) << bytes; }
  Result<fs::path> folder =
      extract_natives(data.path(), manifest_with({natives_library("one.jar")}), kWindows, "windows");
  ASSERT_TRUE(folder) << folder.error().debug();
  EXPECT_FALSE(fs::exists(*folder / "lib.so"));
  EXPECT_EQ(data.read("versions/1.12.2/natives/fine.so"), "f");
  EXPECT_EQ(test::files_below(data / "versions").size(), test::files_below(*folder).size());
}

TEST(Natives, BrokenArchives) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  TempDir scratch;
  test::write_zip(scratch / "good.jar", {{"a.dll", std::string(4000, 'a'), true}});
  const std::string good = test::read_file(scratch / "good.jar");
  const Case cases[] = {
      {"empty", ""},
      {"truncated", good.substr(0, good.size() - 30)},
      {"not a zip", "just text, not an archive at all"},
  };
  for (const Case& c : cases) {
    TempDir data;
    fs::path jar = data.write("libraries/org/example/one.jar", c.bytes);
    Result<fs::path> folder =
        extract_natives(data.path(), manifest_with({natives_library("one.jar")}), kWindows, "windows");
    ASSERT_FALSE(folder) << c.what;
    ASSERT_EQ(folder.error().links().size(), 2u) << c.what << ": " << folder.error().debug();
    EXPECT_EQ(folder.error().message(), "битый архив нативок " + path_utf8(jar.make_preferred())) << c.what;
  }
}

TEST(Natives, AMissingJarIsTheSystemsError) {
  TempDir data;
  Result<fs::path> folder =
      extract_natives(data.path(), manifest_with({natives_library("gone.jar")}), kWindows, "windows");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().links().size(), 1u);
  EXPECT_EQ(folder.error().message().find("битый"), std::string::npos) << folder.error().debug();
}

TEST(Natives, ABadArchivePathFailsTheLaunch) {
  for (std::string path : {"../outside.jar", "/abs.jar", "C:x.jar", "", "./x.jar", ".\\x.jar"}) {
    TempDir data;
    Library library = natives_library("x");
    library.natives["windows"].path = path;
    Result<fs::path> folder = extract_natives(data.path(), manifest_with({library}), kWindows, "windows");
    ASSERT_FALSE(folder) << path;
    EXPECT_EQ(folder.error().message(), "недопустимый путь в сборке: " + path);
  }
}

// A damaged entry stops the launch with the reader's error, and neither the
// entry's name nor a temporary file is left in the folder.
TEST(Natives, ADamagedEntryLeavesNoHalfFile) {
  TempDir data;
  fs::path jar = data / "libraries/org/example/one.jar";
  std::string big;
  for (int i = 0; i < 200000; ++i) big += std::to_string(i * 7919 % 104729);
  test::write_zip(jar, {{"first.so", "1"}, {"big.so", big, true}});
  std::string bytes = test::read_file(jar);
  std::size_t data_start = bytes.find("big.so") + 6;
  for (std::size_t i = data_start + 2000; i < data_start + 2400; ++i) bytes[i] = static_cast<char>(~bytes[i]);
  { std::ofstream(jar, std::ios::binary | std::ios::trunc) << bytes; }

  Result<fs::path> folder =
      extract_natives(data.path(), manifest_with({natives_library("one.jar")}), kWindows, "windows");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().links().size(), 1u) << folder.error().debug();
  EXPECT_EQ(test::files_below(data / "versions/1.12.2/natives"), (std::vector<std::string>{"first.so"}));
}

TEST(Natives, OnlyStoredAndDeflatedEntriesAreRead) {
  TempDir data;
  fs::path jar = data / "libraries/org/example/one.jar";
  test::write_zip(jar, {{"m.so", "stored"}});
  // Method 12 (bzip2) in both headers.
  std::string bytes = test::read_file(jar);
  const std::string local("PK\x03\x04", 4), central("PK\x01\x02", 4);
  bytes[bytes.find(local) + 8] = 12;
  bytes[bytes.find(central) + 10] = 12;
  { std::ofstream(jar, std::ios::binary | std::ios::trunc) << bytes; }

  Result<fs::path> folder =
      extract_natives(data.path(), manifest_with({natives_library("one.jar")}), kWindows, "windows");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "Compression method not supported");
  EXPECT_TRUE(test::files_below(data / "versions").empty());
}

}  // namespace
}  // namespace arvolet
