// packer on Linux and packer.exe under Wine, each run as a pack author runs
// it (init, install against the fakes, build) on the same small folder: the
// two output folders must be the same, byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/hash/sha1.h"
#include "support/fake_http.h"
#include "support/fake_loaders.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/work_folder.h"
#include "support/zip_fixture.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;

// Every file below `root` by its path, with its bytes.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const std::string& rel : test::files_below(root)) out[rel] = test::read_file(root / rel);
  return out;
}

TEST(PackerOnWindows, BuildsTheSameFolderAsOnLinux) {
  test::FakeHttp services;
  test::FakeLoaders loaders(services);
  test::Doc doc = test::vanilla_document("1.20.1", services.url());
  doc["downloads"]["client"] = {
      {"sha1", sha1_hex("client")}, {"size", 6}, {"url", services.url("/vendor/client/1.20.1.jar")}};
  loaders.add_game("1.20.1", "client", doc.dump());
  const std::map<std::string, std::string> env = {{"ARVOLET_URL_VENDOR_META", loaders.endpoints().vendor_meta}};
  test::TempDir linux_side, windows_side;

  struct Side {
    const test::TempDir& dir;
    std::vector<std::string> program;  // what starts packer there
  } sides[] = {
      {linux_side, {ARVOLET_PACKER}},
      {windows_side, {"/bin/bash", ARVOLET_WINE_RUN, ARVOLET_WINE_WORK, ARVOLET_WINDOWS_PACKER}},
  };
  std::map<std::string, std::string> built[2];
  for (int i = 0; i < 2; ++i) {
    const Side& side = sides[i];
    SCOPED_TRACE(i == 0 ? "Linux" : "Windows");
    auto packer = [&](std::vector<std::string> args) {
      std::vector<std::string> line(side.program.begin() + 1, side.program.end());
      line.insert(line.end(), args.begin(), args.end());
      return test::run_program(side.program.front(), line, side.dir.path(), env);
    };
    test::ProgramRun run = packer({"init"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    run = packer({"install", "--workspace", "workspaces/main", "--mc", "1.20.1"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The author's own files: a mod, a nested config with a Cyrillic name.
    side.dir.write("workspaces/main/mods/a.jar", "mod bytes");
    side.dir.write("workspaces/main/config/мод/настройки.toml", "key = \"значение\"\r\n");
    side.dir.write("packer.json", R"({"name":"Сборка","modrinth":false,"profiles":[)"
                                  R"({"id":"main","title":"Основной","workspace":"workspaces/main","version":"1.20.1"}]})");
    run = packer({"build"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    built[i] = tree_of(side.dir / "out");
  }
  ASSERT_FALSE(built[0].empty());
  // Nothing is meant to differ: paths inside are the pack's own, with "/".
  EXPECT_EQ(built[1], built[0]);
}

// A path that begins with "/" is a path to packer.exe as to packer, never a
// Windows-style option: Wine takes it on the current drive, this machine's
// root, so it names the same file on both sides.
TEST(PackerOnWindows, APathBeginningWithASlashIsAPath) {
  test::TempDir dir;
  const std::string config = path_utf8(dir / "sub" / "packer.json");
  ASSERT_EQ(config.front(), '/');
  std::filesystem::create_directories(dir / "sub");
  auto packer = [&](std::vector<std::string> args) {
    std::vector<std::string> line = {ARVOLET_WINE_RUN, ARVOLET_WINE_WORK, ARVOLET_WINDOWS_PACKER};
    line.insert(line.end(), args.begin(), args.end());
    return test::run_program("/bin/bash", line, dir.path());
  };
  test::ProgramRun run = packer({"init", config});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "sub" / "packer.json"));
  // The build reads that file: its profile's work folder is not installed yet.
  run = packer({"build", config, "--no-modrinth"});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("сначала выполни `packer install`"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("argument"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace arvolet
