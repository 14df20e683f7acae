#include "launcher/admin/pack_id.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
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
  // Windows makes no folder of a device's name.
  EXPECT_EQ(make_pack_id("CON", {}), "con-2");
  EXPECT_EQ(make_pack_id("Nul", {"nul-2"}), "nul-3");
  EXPECT_EQ(make_pack_id("LPT1", {}), "lpt1-2");
  EXPECT_EQ(make_pack_id("Con Air", {}), "con-air");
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

// Only the exact names a reservation or removal makes are its leftovers; a
// pack copied by hand under a name that merely begins like one is a pack.
TEST(PackId, ReservationClearsOnlyTheAsideFoldersItMakes) {
  test::TempDir data;
  const std::vector<std::string> packs = {".creating-copy", ".removing-old", ".creating-12x", ".removing-",
                                          ".creating-"};
  for (const std::string& id : packs) {
    data.write("admin/" + id + "/meta.json", R"({"title":")" + id + "\"}");
    data.write("admin/" + id + "/ws/mods/a.jar", "jar");
  }
  data.write("admin/.creating-123/" + std::string(kCreatingMark), "");
  data.write("admin/.removing-4567/meta.json", "{}");
  data.write("admin/.removing-4567/ws/mods/b.jar", "half removed");

  auto reserved = reserve_pack_id(data.path(), "Pack", {});
  ASSERT_TRUE(reserved) << reserved.error().debug();
  for (const std::string& id : packs) {
    EXPECT_EQ(data.read("admin/" + id + "/meta.json"), R"({"title":")" + id + "\"}") << id;
    EXPECT_EQ(data.read("admin/" + id + "/ws/mods/a.jar"), "jar") << id;
  }
  EXPECT_FALSE(fs::exists(data / "admin/.creating-123"));
  EXPECT_FALSE(fs::exists(data / "admin/.removing-4567"));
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

// The folders directly under `admin`, by name.
[[maybe_unused]] std::vector<std::string> folders_in(const fs::path& admin) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(admin)) {
    if (e.is_directory()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A launcher killed at any step of a reservation, or of the removal of a
// failed creation, leaves nothing that keeps its id from the next creation.
#ifdef _WIN32
TEST(PackId, AReservationOrRemovalKilledAtAnyStepLeavesNothingInTheWay) { GTEST_SKIP() << "a second launcher made by fork"; }
#else
TEST(PackId, AReservationOrRemovalKilledAtAnyStepLeavesNothingInTheWay) {
  const struct {
    const char* step;
    bool removing;  // killed while removing its reserved folder
  } cases[] = {
      {"stage made", false}, {"stage marked", false}, {"in place", false},
      {"let go", true},      {"moved aside", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    test::TempDir data;
    EXPECT_EXIT(
        {
          set_reservation_steps([&](std::string_view step) {
            if (step == c.step) std::raise(SIGKILL);
          });
          auto reserved = reserve_pack_id(data.path(), "Pack", {});
          if (reserved && c.removing) {
            data.write("admin/pack/ws/versions/big.jar", "installing");
            (void)remove_reservation(*reserved);
          }
          std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    auto next = reserve_pack_id(data.path(), "Pack", {});
    ASSERT_TRUE(next) << next.error().debug();
    EXPECT_EQ(next->id, "pack");
    EXPECT_EQ(folders_in(data / "admin"), std::vector<std::string>{"pack"});
    EXPECT_EQ(test::files_below(next->dir), std::vector<std::string>{std::string(kCreatingMark)});
  }
}
#endif

#ifndef _WIN32
// Writes one line to a pipe.
void put(int fd, std::string line) {
  line += '\n';
  for (std::size_t done = 0; done < line.size();) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Reads one line from a pipe; "" at its end.
std::string take(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// Another launcher on the same data folder: a child process that runs
// `ready` at once, and `action` once told to go, reporting each step of it
// and then "done {what it answered}". It keeps what it made until it is
// dropped.
class OtherLauncher {
 public:
  OtherLauncher(const std::function<void()>& ready, const std::function<std::string()>& action) {
    EXPECT_EQ(::pipe2(to_, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(from_, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(to_[1]);
      ::close(from_[0]);
      ready();
      put(from_[1], "ready");
      if (take(to_[0]) != "go") std::_Exit(1);
      set_reservation_steps([fd = from_[1]](std::string_view step) { put(fd, std::string(step)); });
      put(from_[1], "done " + action());
      take(to_[0]);
      std::_Exit(0);
    }
    ::close(to_[0]);
    ::close(from_[1]);
    EXPECT_EQ(take(from_[0]), "ready");
  }
  ~OtherLauncher() {
    ::close(to_[1]);
    ::close(from_[0]);
    int status = -1;
    ::waitpid(pid_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  void go() { put(to_[1], "go"); }
  // The next line it reported; "" once it has ended.
  std::string report() { return take(from_[0]); }

 private:
  int to_[2] = {-1, -1};
  int from_[2] = {-1, -1};
  pid_t pid_ = -1;
};
#endif

// Two launchers at once. While one clears the folder of a killed creation,
// the other's reservation or removal waits for it to end: otherwise the
// other one could remove its own failed creation and reserve that id again
// under the clearing's hands, which would then empty the new folder.
#ifdef _WIN32
TEST(PackId, WhileOneLauncherClearsAFolderNoOtherReservesOrRemoves) { GTEST_SKIP() << "a second launcher made by fork"; }
#else
TEST(PackId, WhileOneLauncherClearsAFolderNoOtherReservesOrRemoves) {
  const std::string mark(kCreatingMark);
  const struct {
    const char* name;
    bool removes;  // the other one removes a failed creation of its own, else it reserves
    std::string answer;
    std::vector<std::string> folders;  // under admin at the end
  } cases[] = {
      {"a reservation", false, "pack-2", {"pack", "pack-2"}},
      {"a removal", true, "removed", {"pack"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir data;
    std::optional<ReservedPack> its;  // the other launcher's, in its own memory
    OtherLauncher other(
        [&] {
          if (c.removes) its.emplace(reserve_pack_id(data.path(), "Other", {}).value());
        },
        [&]() -> std::string {
          if (c.removes) {
            auto removed = remove_reservation(*its);
            return removed ? "removed" : removed.error().debug();
          }
          auto reserved = reserve_pack_id(data.path(), "Pack", {});
          if (!reserved) return reserved.error().debug();
          its.emplace(std::move(*reserved));
          return its->id;
        });
    data.write("admin/pack/" + mark, "");  // a creation killed mid-install
    data.write("admin/pack/ws/versions/half.jar", "half");

    std::vector<std::string> seen;  // what the other one did while this one cleared
    set_reservation_steps([&](std::string_view step) {
      if (step != "clearing") return;
      other.go();
      for (;;) {
        seen.push_back(other.report());
        if (seen.back() == "waits" || seen.back().starts_with("done ") || seen.back().empty()) break;
      }
    });
    auto mine = reserve_pack_id(data.path(), "Pack", {});
    set_reservation_steps({});
    ASSERT_TRUE(mine) << mine.error().debug();
    EXPECT_EQ(mine->id, "pack");
    EXPECT_EQ(seen, std::vector<std::string>{"waits"});

    std::string done = seen.empty() ? "" : seen.back();
    while (!done.empty() && !done.starts_with("done ")) done = other.report();
    EXPECT_EQ(done, "done " + c.answer);
    EXPECT_EQ(test::files_below(mine->dir), std::vector<std::string>{mark});
    EXPECT_EQ(folders_in(data / "admin"), c.folders);
    if (!c.removes) {
      EXPECT_EQ(test::files_below(data / "admin/pack-2"), std::vector<std::string>{mark});
    }
  }
}
#endif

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
