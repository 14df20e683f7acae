#include "launcher/admin/pack_store.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "common/files.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;

std::string meta_text(std::string_view id, std::string_view title) {
  return R"({"id":")" + std::string(id) + R"(","title":")" + std::string(title) +
         R"(","minecraft":"1.20.1","loader":"fabric"})";
}

AdminPack sample_pack(std::string id) {
  AdminPack p;
  p.id = std::move(id);
  p.title = "Сборка";
  p.minecraft = "1.20.1";
  p.loader = Loader::Forge;
  p.rules = {{"mods", PackRule::Strict}};
  return p;
}

TEST(PackStore, PackDirRefusesIdsThatFailTheIdRule) {
  test::TempDir data;
  EXPECT_EQ(admin_pack_dir(data.path(), "pack-1.20+fabric").value(), data.path() / "admin" / "pack-1.20+fabric");
  for (std::string_view id : {"..", ".", "", "a/b", "a\\b", "my pack", "сборка"}) {
    auto dir = admin_pack_dir(data.path(), id);
    ASSERT_FALSE(dir) << id;
    EXPECT_EQ(error_chain(dir.error()), "недопустимый id сборки: " + std::string(id));
    auto saved = save_pack_meta(data.path(), sample_pack(std::string(id)));
    ASSERT_FALSE(saved);
    EXPECT_EQ(error_chain(saved.error()), "недопустимый id сборки: " + std::string(id));
  }
  EXPECT_FALSE(fs::exists(data / "admin"));
}

TEST(PackStore, ReadMissingOrDamagedMeta) {
  test::TempDir data;
  auto missing = read_pack_meta(data.path(), "nope");
  ASSERT_FALSE(missing);
  ASSERT_EQ(missing.error().links().size(), 3u);
  EXPECT_EQ(missing.error().message(), "нет сборки nope");
  EXPECT_EQ(missing.error().links()[1].message, path_utf8((data / "admin/nope/meta.json").make_preferred()));

  // Both name the file.
  data.write("admin/bad/meta.json", R"({"id":"bad","minecraft":"1.20.1","loader":"fabric"})");
  auto damaged = read_pack_meta(data.path(), "bad");
  ASSERT_FALSE(damaged);
  EXPECT_EQ(error_chain(damaged.error()),
            "ошибка в " + path_utf8((data / "admin/bad/meta.json").make_preferred()) + ": missing field `title` at line 1 column 51");

  data.write("admin/ok/meta.json", meta_text("ok", "Хорошая") + "\n\t ");
  auto good = read_pack_meta(data.path(), "ok");
  ASSERT_TRUE(good) << good.error().debug();
  EXPECT_EQ(good->title, "Хорошая");
}

TEST(PackStore, ReadGivesTheFolderIdWhateverTheFileNames) {
  test::TempDir data;
  data.write("admin/original/meta.json", meta_text("original", "Оригинал"));
  data.write("admin/copy/meta.json", meta_text("original", "Копия"));
  const std::string original = data.read("admin/original/meta.json");
  auto copy = read_pack_meta(data.path(), "copy");
  ASSERT_TRUE(copy) << copy.error().debug();
  EXPECT_EQ(copy->id, "copy");
  copy->title = "Копия 2";
  ASSERT_TRUE(save_pack_meta(data.path(), *copy));
  EXPECT_EQ(data.read("admin/original/meta.json"), original);
  EXPECT_EQ(read_pack_meta(data.path(), "copy")->title, "Копия 2");
}

// An import killed between moving the old entry aside and renaming its copy
// in: the next read puts the old entry back. Where the entry stands again,
// the aside copy is left for the next import of it to clear.
TEST(PackStore, ReadPutsBackAnEntryAKilledImportLeftAside) {
  test::TempDir data;
  data.write("admin/p/meta.json", meta_text("p", "Сборка"));
  data.write("admin/p/ws/config.old.part/mod.toml", "old config");
  data.write("admin/p/ws/options.txt.old.part", "old options");
  data.write("admin/p/ws/options.txt", "new options");
  data.write("admin/p/ws/config.import.part/mod.toml", "half a copy");
  auto pack = read_pack_meta(data.path(), "p");
  ASSERT_TRUE(pack) << pack.error().debug();
  const fs::path ws = data.path() / "admin/p/ws";
  EXPECT_EQ(data.read("admin/p/ws/config/mod.toml"), "old config");
  EXPECT_FALSE(fs::exists(ws / "config.old.part"));
  EXPECT_EQ(data.read("admin/p/ws/options.txt"), "new options");
  EXPECT_TRUE(fs::exists(ws / "options.txt.old.part"));
  EXPECT_TRUE(fs::exists(ws / "config.import.part"));
}

TEST(PackStore, SaveWritesTheFileFormThroughTheTemporaryName) {
  test::TempDir data;
  AdminPack pack = sample_pack("new");
  ASSERT_TRUE(save_pack_meta(data.path(), pack));
  EXPECT_EQ(data.read("admin/new/meta.json"), admin_pack_file_text(pack));
  EXPECT_FALSE(fs::exists(data / "admin/new/meta.json.tmp"));
  EXPECT_EQ(read_pack_meta(data.path(), "new").value(), pack);

  pack.title = "Другая";
  ASSERT_TRUE(save_pack_meta(data.path(), pack));
  EXPECT_EQ(read_pack_meta(data.path(), "new").value(), pack);
}

TEST(PackStore, FailedRenameIsTheSystemMessageAndKeepsTheTemporaryFile) {
  test::TempDir data;
  data.write("admin/p/meta.json/occupied", "x");  // a folder where the file belongs
  auto saved = save_pack_meta(data.path(), sample_pack("p"));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().links().size(), 1u);
  EXPECT_NE(saved.error().message().find("(os error "), std::string::npos) << saved.error().message();
  EXPECT_EQ(data.read("admin/p/meta.json.tmp"), admin_pack_file_text(sample_pack("p")));
}

// A pack whose meta.json does not read is still the author's local work:
// listed, marked damaged, naming the file. Only what is no pack folder at all
// is passed over.
TEST(PackStore, ListMarksDamagedPacksAndPassesOverWhatIsNoPack) {
  test::TempDir data;
  EXPECT_TRUE(list_admin_packs(data.path()).empty());  // no admin folder yet

  data.write("admin/good/meta.json", meta_text("good", "Good"));
  data.write("admin/empty/ws/mods/a.jar", "jar");            // no meta.json
  data.write("admin/broken/meta.json", R"({"id":"broken",)");  // cut short
  data.write("admin/untitled/meta.json", R"({"id":"untitled","minecraft":"1","loader":"fabric"})");
  data.write("admin/wrongloader/meta.json", R"({"id":"w","title":"W","minecraft":"1","loader":"Fabric"})");
  data.write("admin/stray.txt", meta_text("stray", "Stray"));  // a plain file
  data.write("admin/making/creating.lock", "");               // a creation under way
  // A folder named unlike its record (copied by hand) is listed under its
  // own name, the id that opens it; a folder name that is no id is left out.
  data.write("admin/renamed/meta.json", meta_text("original", "Original"));
  data.write("admin/Bad Name/meta.json", meta_text("bad", "Bad"));

  struct Row {
    std::string id, title;
    std::string damage_start;  // "" for a pack that reads
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> got;
  for (const ListedPack& p : list_admin_packs(data.path())) {
    std::string damage = p.damaged ? p.damaged->substr(0, p.damaged->find(':', p.damaged->find("meta.json")) + 1) : "";
    got.push_back({p.pack.id, p.pack.title, damage});
  }
  const auto meta = [&](const char* id) { return path_utf8(data / "admin" / id / "meta.json"); };
  EXPECT_EQ(got, (std::vector<Row>{
                     {"broken", "broken", "ошибка в " + meta("broken") + ":"},
                     {"empty", "empty", "нет сборки empty: " + meta("empty") + ":"},
                     {"good", "Good", ""},
                     {"renamed", "Original", ""},
                     {"untitled", "untitled", "ошибка в " + meta("untitled") + ":"},
                     {"wrongloader", "wrongloader", "ошибка в " + meta("wrongloader") + ":"},
                 }));
}

TEST(PackStore, ListSortsByUnicodeLowerCasedTitles) {
  // Lower-casing ASCII letters only would give Ёлка, Яблоко, ель (by the
  // capitals' bytes) and Été before éclair.
  test::TempDir data;
  const char* titles[] = {"Яблоко", "ель", "Ёлка", "Été", "éclair", "b", "A", "c"};
  int n = 0;
  for (const char* title : titles) {
    std::string id = "p" + std::to_string(n++);
    data.write("admin/" + id + "/meta.json", meta_text(id, title));
  }
  std::vector<std::string> got;
  for (const ListedPack& p : list_admin_packs(data.path())) got.push_back(p.pack.title);
  EXPECT_EQ(got, (std::vector<std::string>{"A", "b", "c", "éclair", "Été", "ель", "Яблоко", "Ёлка"}));
}

TEST(PackStore, ConcurrentSavesOfOnePackLeaveAValidMeta) {
  if (test::under_wine())
    GTEST_SKIP() << "Wine 8 has no POSIX renames: a file that a reader holds is not replaced, and this "
                    "case's reader holds meta.json nearly all the time";
  test::TempDir data;
  constexpr int kThreads = 6;
  constexpr int kSaves = 20;
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::atomic<int> bad_reads{0};
  // A reader alongside the writers: meta.json, once there, always parses.
  std::thread reader([&] {
    while (!done) {
      auto bytes = read_file(data / "admin/shared/meta.json");
      if (bytes && !json::parse_as<AdminPack>(*bytes)) ++bad_reads;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      AdminPack pack = sample_pack("shared");
      // Records of different lengths, long enough to need several writes.
      pack.description = std::string(20000 + 7919 * t, static_cast<char>('a' + t));
      for (int i = 0; i < kSaves; ++i) {
        pack.title = "writer " + std::to_string(t) + " save " + std::to_string(i);
        if (!save_pack_meta(data.path(), pack)) ++failures;
      }
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(bad_reads, 0);
  auto last = read_pack_meta(data.path(), "shared");
  ASSERT_TRUE(last) << last.error().debug();
  EXPECT_EQ(last->title.substr(last->title.size() - 7), "save 19");
  EXPECT_FALSE(fs::exists(data / "admin/shared/meta.json.tmp"));
}

}  // namespace
}  // namespace arvolet
