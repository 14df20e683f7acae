#include "launcher/admin/pack_id.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>
#include <vector>

#include "common/ids.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;

TEST(PackId, SlugsOfTitles) {
  const std::string letters31(31, 'x');
  struct Case {
    std::string title;
    std::string id;
  } cases[] = {
      {"Моя сборка", "moya-sborka"},
      {"Объявление", "obyavlenie"},
      {"Щука", "schuka"},
      {"Ёлка 2024!!", "elka-2024"},
      {"Съешь же ещё этих мягких французских булок", "sesh-zhe-esche-etih-myagkih-fran"},
      {"Über", "ber"},
      {"!!! ???", "pack"},
      {"Ελληνικά", "pack"},
      {"a -- b", "a-b"},
      {"a _ b", "a-b"},
      {"Survival PLUS", "survival-plus"},
      {"survival plus", "survival-plus"},
      {"\u212Aelvin", "kelvin"},  // KELVIN SIGN lower-cases to an ASCII k
      {letters31 + " tail", letters31},  // the cut at 32 ends on a dash
      {std::string(40, 'z'), std::string(32, 'z')},
      {"-x-", "x"},
  };
  for (const Case& c : cases) {
    const std::string id = make_pack_id(c.title, {});
    EXPECT_EQ(id, c.id) << c.title;
    EXPECT_TRUE(validate_id(id)) << id;
  }
}

TEST(PackId, TakenIdsMoveOnToTheNextSuffix) {
  EXPECT_EQ(make_pack_id("Моя сборка", {"moya-sborka", "moya-sborka-2"}), "moya-sborka-3");
  EXPECT_EQ(make_pack_id("Моя сборка", {"moya-sborka-2"}), "moya-sborka");
  EXPECT_EQ(make_pack_id("Моя сборка", {"Moya-Sborka"}), "moya-sborka");  // exact comparison
  EXPECT_EQ(make_pack_id("!!", {"pack"}), "pack-2");
}

TEST(PackId, ReservationCountsEveryFolderAndThePublishedIds) {
  test::TempDir data;
  // A pack whose meta.json is damaged is still a pack: never chosen, never wiped.
  data.write("admin/moya-sborka/meta.json", "{\"id\":");
  data.write("admin/moya-sborka/ws/mods/a.jar", "jar");
  // A record naming another id than its folder takes only its folder's
  // name: that is the id it opens and publishes under.
  data.write("admin/moya-sborka-2/ws/config/x.txt", "x");  // no meta.json yet
  data.write("admin/copy/meta.json",
             R"({"id":"moya-sborka-4","title":"Моя сборка","minecraft":"1.20.1","loader":"fabric"})");
  auto reserved = reserve_pack_id(data.path(), "Моя сборка", {"moya-sborka-3"});
  ASSERT_TRUE(reserved) << reserved.error().debug();
  EXPECT_EQ(reserved->id, "moya-sborka-4");
  EXPECT_EQ(reserved->dir, data / "admin/moya-sborka-4");
  EXPECT_TRUE(fs::is_directory(reserved->dir));
  EXPECT_EQ(test::files_below(reserved->dir), std::vector<std::string>{std::string(kCreatingMark)});
  EXPECT_EQ(data.read("admin/moya-sborka/meta.json"), "{\"id\":");
  EXPECT_EQ(data.read("admin/moya-sborka/ws/mods/a.jar"), "jar");

  // The folder is the reservation: the next creation with this title moves on.
  auto third = reserve_pack_id(data.path(), "Моя сборка", {});
  EXPECT_EQ(third->id, "moya-sborka-3");
  EXPECT_EQ(reserve_pack_id(data.path(), "Моя сборка", {})->id, "moya-sborka-5");
}

// The folders a creation may leave when it is killed, and one it is still
// filling: only a marked folder without meta.json whose creation no longer
// runs is cleared.
TEST(PackId, ReservationClearsTheFolderOfAKilledCreationOnly) {
  test::TempDir data;
  const std::string mark(kCreatingMark);
  data.write("admin/moya-sborka/" + mark, "");  // killed mid-install
  data.write("admin/moya-sborka/ws/versions/big.jar", "hundreds of MB");
  data.write("admin/moya-sborka-2/ws/mods/a.jar", "put there by hand");
  data.write("admin/moya-sborka-3/" + mark, "");  // killed after its meta.json
  data.write("admin/moya-sborka-3/meta.json", "{}");

  auto first = reserve_pack_id(data.path(), "Моя сборка", {});
  ASSERT_TRUE(first) << first.error().debug();
  EXPECT_EQ(first->id, "moya-sborka");
  EXPECT_EQ(test::files_below(first->dir), std::vector<std::string>{mark});
  EXPECT_EQ(data.read("admin/moya-sborka-2/ws/mods/a.jar"), "put there by hand");
  EXPECT_EQ(data.read("admin/moya-sborka-3/meta.json"), "{}");

  // While the first creation runs, its folder is its own.
  data.write("admin/moya-sborka/ws/versions/new.jar", "installing");
  auto second = reserve_pack_id(data.path(), "Моя сборка", {});
  ASSERT_TRUE(second) << second.error().debug();
  EXPECT_EQ(second->id, "moya-sborka-4");
  EXPECT_EQ(data.read("admin/moya-sborka/ws/versions/new.jar"), "installing");

  // Finished, the second one is a plain folder; the first one dies.
  finish_reservation(*second);
  EXPECT_EQ(test::files_below(second->dir), std::vector<std::string>{});
  first = Error::msg("killed");
  auto third = reserve_pack_id(data.path(), "Моя сборка", {});
  ASSERT_TRUE(third) << third.error().debug();
  EXPECT_EQ(third->id, "moya-sborka");
  EXPECT_FALSE(fs::exists(data / "admin/moya-sborka/ws"));
  EXPECT_TRUE(fs::exists(data / "admin/moya-sborka-4"));
}

TEST(PackId, ARemovedReservationLeavesNothing) {
  test::TempDir data;
  auto reserved = reserve_pack_id(data.path(), "Pack", {});
  ASSERT_TRUE(reserved) << reserved.error().debug();
  data.write("admin/pack/ws/mods/a.jar", "jar");
  ASSERT_TRUE(remove_reservation(*reserved));
  EXPECT_FALSE(fs::exists(data / "admin/pack"));
}

TEST(PackId, ConcurrentReservationsGetDifferentIds) {
  test::TempDir data;
  constexpr int kRuns = 8;
  std::vector<std::future<Result<ReservedPack>>> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.push_back(std::async(std::launch::async, [&] { return reserve_pack_id(data.path(), "Pack", {}); }));
  }
  // Every reservation is kept until all have ended: one dropped unfinished
  // is a killed creation, whose folder a later reservation may clear.
  std::vector<Result<ReservedPack>> reserved;
  for (auto& run : runs) reserved.push_back(run.get());
  std::set<std::string> ids;
  for (const auto& r : reserved) {
    ASSERT_TRUE(r) << r.error().debug();
    ids.insert(r->id);
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kRuns));
  EXPECT_TRUE(ids.contains("pack"));
  EXPECT_TRUE(ids.contains("pack-8"));
}

TEST(PackId, ReservationFailsWithTheSystemMessage) {
  test::TempDir data;
  data.write("admin", "a file where the folder belongs");
  auto reserved = reserve_pack_id(data.path(), "Pack", {});
  ASSERT_FALSE(reserved);
  EXPECT_EQ(reserved.error().links().size(), 1u);
  EXPECT_NE(reserved.error().message().find("(os error "), std::string::npos) << reserved.error().message();
}

}  // namespace
}  // namespace arvolet
