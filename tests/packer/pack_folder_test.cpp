#include "packer/pack_folder.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/hash/sha1.h"
#include "support/temp_dir.h"
#include "support/links.h"

namespace arvolet::packer {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(PackFolder, ProfileIdsFollowTheToolsRule) {
  const std::string dup = "id профиля «main» встречается дважды";
  auto bad = [](const std::string& id) { return "id профиля «" + id + "»: можно только a-z, 0-9, - и _"; };
  struct Case {
    std::vector<std::string> ids;
    std::string error;  // "" when the ids pass
  } cases[] = {
      {{"Main"}, bad("Main")},
      {{"a.b"}, bad("a.b")},
      {{"мод"}, bad("мод")},
      {{""}, bad("")},
      {{"a+b"}, bad("a+b")},
      {{"main-2_x", "0"}, ""},
      {{"main", "main"}, dup},
      {{"main", "main", "Bad"}, dup},
      {{"main", "Bad", "main"}, bad("Bad")},
  };
  for (const Case& c : cases) {
    std::vector<ProfileConfig> profiles;
    for (const std::string& id : c.ids) profiles.emplace_back().id = id;
    auto r = check_profile_ids(profiles);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << error_chain(r.error());
      EXPECT_EQ(*r, std::set<std::string>(c.ids.begin(), c.ids.end()));
    } else {
      ASSERT_FALSE(r) << c.error;
      EXPECT_EQ(error_chain(r.error()), c.error);
    }
  }
}

TEST(PackFolder, OnlyManifestsAnEarlierIndexListedGoStale) {
  TempDir out;
#ifdef _WIN32
  // Windows names ignore case: "old.JSON" would be old.json itself.
  const std::vector<const char*> names = {"old.json", "new.json", "other.json", "notes.txt", ".json"};
  const std::vector<const char*> kept_names = {"new.json", "other.json", "notes.txt", ".json"};
#else
  const std::vector<const char*> names = {"old.json", "new.json", "other.json", "notes.txt", ".json", "old.JSON"};
  const std::vector<const char*> kept_names = {"new.json", "other.json", "notes.txt", ".json", "old.JSON"};
#endif
  for (const char* name : names) {
    out.write(std::string("profiles/") + name, "{}");
  }
  out.write("index.json", R"({"format":1,"name":"p","profiles":[)"
                          R"({"id":"old","title":"","description":"","minecraft":"","loader":"","manifest":"","sha1":"","mods":0,"optionals":[]},)"
                          R"({"id":"new","title":"","description":"","minecraft":"","loader":"","manifest":"","sha1":"","mods":0,"optionals":[]}]})");
  auto previous = previous_profile_ids(out / "index.json");
  ASSERT_TRUE(previous);
  EXPECT_EQ(*previous, (std::set<std::string>{"new", "old"}));
  EXPECT_FALSE(previous_profile_ids(out / "none.json"));

  // Without an earlier index nothing is ours to delete.
  ASSERT_TRUE(remove_stale_manifests(out / "profiles", {"new"}, std::nullopt));
  EXPECT_TRUE(fs::exists(out / "profiles/old.json"));

  ASSERT_TRUE(remove_stale_manifests(out / "profiles", {"new"}, previous));
  EXPECT_FALSE(fs::exists(out / "profiles/old.json"));
  for (const char* kept : kept_names) {
    EXPECT_TRUE(fs::exists(out / "profiles" / kept)) << kept;
  }
}

TEST(PackFolder, CleanupRemovesOnlyUnusedObjectsOfOurs) {
  ARVOLET_SKIP_WITHOUT_LINKS();
  TempDir out;
  const std::string used = sha1_hex("used"), unused = sha1_hex("unused"), partial = sha1_hex("partial");
  auto object = [](const std::string& sha1) { return "objects/" + sha1.substr(0, 2) + "/" + sha1; };
  out.write(object(used), "used");
  out.write("objects/ab/" + unused, "unused!");     // 7 bytes
  out.write("objects/ab/" + partial + ".part", "pa");  // 2 bytes
  out.write("objects/ab/" + partial + ".tmp-42", "tmp");  // 3 bytes: a copy killed midway
  out.write("objects/cd/" + partial + ".tmp-x", "not a name of ours");
  out.write("objects/gh/deep/" + unused, "x");          // 1 byte: deeper files count too
  out.write("objects/readme.txt", "hello");
  out.write("objects/cd/README", "mine");
  out.write("objects/cd/.git/HEAD", "ref: x");
  out.write("objects/" + unused, "never looked at");
  fs::create_directories(out / "objects/ef");
  test::make_link(out / "objects/readme.txt", out / ("objects/cd/" + unused));

  std::map<std::string, StoredObject> keep{{used, StoredObject{out / "src", 4}}};
  auto removed = clean_objects(out / "objects", keep);
  ASSERT_TRUE(removed) << error_chain(removed.error());
  EXPECT_EQ(removed->files, 4u);
  EXPECT_EQ(removed->bytes, 13u);
  EXPECT_EQ(out.read(object(used)), "used");
  EXPECT_FALSE(fs::exists(out / ("objects/ab/" + unused)));
  EXPECT_FALSE(fs::exists(out / ("objects/ab/" + partial + ".part")));
  EXPECT_FALSE(fs::exists(out / ("objects/ab/" + partial + ".tmp-42")));
  for (const std::string& kept : {std::string("objects/readme.txt"), std::string("objects/cd/README"),
                                  std::string("objects/cd/.git/HEAD"), "objects/" + unused,
                                  "objects/cd/" + partial + ".tmp-x"}) {
    EXPECT_TRUE(fs::exists(out / kept)) << kept;
  }
  EXPECT_TRUE(test::is_link(out / ("objects/cd/" + unused)));
  // Emptied and empty folders go; a deeper empty one stays.
  EXPECT_FALSE(fs::exists(out / "objects/ab"));
  EXPECT_FALSE(fs::exists(out / "objects/ef"));
  EXPECT_TRUE(fs::exists(out / "objects/gh/deep"));

  auto again = clean_objects(out / "objects", keep);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->files, 0u);
  EXPECT_EQ(again->bytes, 0u);

  EXPECT_FALSE(clean_objects(out / "missing", keep));
}

TEST(PackFolder, MebibytesWithOneDecimal) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0.0 МБ"},
      {1023, "0.0 МБ"},
      {kMiB + kMiB / 2, "1.5 МБ"},
      {kMiB / 4, "0.2 МБ"},  // an exact half goes to the even digit
      {kMiB * 3 / 4, "0.8 МБ"},
      {kMiB * 3 / 20 + 1, "0.2 МБ"},
      {std::uint64_t{2048} * kMiB, "2048.0 МБ"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_mib(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace arvolet::packer
