// The packer program as a person runs it: a child process with arguments, a
// working folder and ARVOLET_URL_* pointing at servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <utility>

#include "common/files.h"
#include "common/hash/sha1.h"
#include "packer/config.h"
#include "support/fake_http.h"
#include "support/fake_loaders.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/work_folder.h"
#include "support/links.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using test::Reply;

class PackerProgram : public ::testing::Test {
 protected:
  test::TempDir base;
  test::FakeHttp services;
  // Every outside service on the one fake server.
  std::map<std::string, std::string> env() const {
    std::map<std::string, std::string> e;
    for (const char* name : {"VENDOR_META", "VENDOR_RESOURCES", "VENDOR_LIBRARIES", "MODRINTH", "FABRIC", "QUILT",
                             "FORGE_PROMOTIONS", "FORGE_MAVEN", "NEOFORGE_MAVEN", "INJECTOR"}) {
      e[std::string("ARVOLET_URL_") + name] = services.url();
    }
    return e;
  }
  test::ProgramRun packer(const std::vector<std::string>& args) {
    return test::run_program(ARVOLET_PACKER, args, base.path(), env());
  }
};

TEST_F(PackerProgram, BuildPrintsItsLinesAndTheSwitchDecidesModrinth) {
  services.route("POST", "/v2/version_files", Reply{.body = "{}", .content_type = "application/json"});
  test::write_version(base / "ws", test::vanilla_document("1.20.1", "http://vendor.example"));
  base.write("ws/mods/a.jar", "mod");
  base.write("packer.json", R"({"name":"p","modrinth":true,"profiles":[)"
                            R"({"id":"main","title":"Main","workspace":"ws","version":"1.20.1"}]})");

  test::ProgramRun run = packer({"build"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.starts_with("\n== Main (main)\nMinecraft 1.20.1, Vanilla\n")) << run.out;
  EXPECT_NE(run.out.find("\nГотово: " + path_utf8((base / "out").lexically_normal()) + "\n"), std::string::npos)
      << run.out;
  EXPECT_TRUE(fs::exists(base / "out/index.json"));
  EXPECT_EQ(services.count("/v2/version_files"), 1u);

  for (const std::vector<std::string>& args : {std::vector<std::string>{"build", "--no-modrinth"},
                                               std::vector<std::string>{"build", "--no-modrinth", "packer.json"}}) {
    run = packer(args);
    EXPECT_EQ(run.status, 0) << run.err;
  }
  EXPECT_EQ(services.count("/v2/version_files"), 1u);
}

// Two builds of one folder, from two terminals: while the first is in the
// middle of its profile, the second stops at once and touches nothing.
TEST_F(PackerProgram, ASecondBuildOfTheSameFolderStopsAtOnce) {
  // The handler owns what it waits on: this process sees its end only
  // through the first packer's, so the test's end must free nothing it uses.
  struct Held {
    std::promise<void> inside;
    std::promise<void> go_on;
    std::shared_future<void> going_on = go_on.get_future().share();
    std::atomic<bool> first_request{true};
  };
  auto held = std::make_shared<Held>();
  std::future<void> inside = held->inside.get_future();
  services.route("POST", "/v2/version_files", [held](const test::RecordedRequest&) {
    if (held->first_request.exchange(false)) {
      held->inside.set_value();
      held->going_on.wait();
    }
    return Reply{.body = "{}", .content_type = "application/json"};
  });
  bool gone_on = false;
  auto let_go = [&] {
    if (!std::exchange(gone_on, true)) held->go_on.set_value();
  };

  test::write_version(base / "ws", test::vanilla_document("1.20.1", "http://vendor.example"));
  base.write("ws/mods/a.jar", "mod");
  base.write("packer.json", R"({"name":"p","modrinth":true,"profiles":[)"
                            R"({"id":"main","title":"Main","workspace":"ws","version":"1.20.1"}]})");
  auto first = std::async(std::launch::async, [&] { return packer({"build"}); });
  // However this test ends, the held build goes on before anything waits for it.
  struct AtEnd {
    std::function<void()> run;
    ~AtEnd() { run(); }
  } at_end{let_go};
  inside.wait();

  test::ProgramRun second = packer({"build"});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "Ошибка: папка " + path_utf8(fs::path("./out").make_preferred()) + " уже собирается другим запуском packer\n");
  EXPECT_EQ(services.count("/v2/version_files"), 1u);

  let_go();
  test::ProgramRun run = first.get();
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string mod = sha1_hex("mod");
  EXPECT_EQ(base.read("out/objects/" + mod.substr(0, 2) + "/" + mod), "mod");
  // Ended, the first build lets the folder be built again.
  run = packer({"build"});
  EXPECT_EQ(run.status, 0) << run.err;
}

TEST_F(PackerProgram, OutcomesBecomeExitStatuses) {
  base.write("broken.json", R"({"name":"p",})");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // the start of standard output
    std::string err;  // the start of standard error
    bool link = false;  // the case needs the dangling link
  } cases[] = {
      {{"build", "broken.json"}, 1, "", "Ошибка: ошибка в broken.json: "},
      {{"build", "missing.json"}, 1, "", "Ошибка: нет missing.json: создай его командой `packer init`: "},
      {{"build"}, 1, "", "Ошибка: нет packer.json: "},
      {{}, 2, "", "Сборщик клиента для brakmoorarvolet"},
      {{"--version"}, 0, "packer 0.2.1\n", ""},
      {{"build", "--bogus"}, 2, "", ""},
      {{"build", "a.json", "b.json"}, 2, "", ""},
      {{"build", "--help"}, 0, "Собрать сборку для заливки на хостинг", ""},
      {{"build", "--no-modrinth", "--no-modrinth"}, 2, "", "--no-modrinth: "},
      // A flag takes no value: "=false" would have Modrinth asked after all.
      {{"build", "--no-modrinth=false"}, 2, "", R"(--no-modrinth: a flag takes no value, got "false")" "\n"},
      {{"build", "--no-modrinth=0", "a.json"}, 2, "", R"(--no-modrinth: a flag takes no value, got "0")" "\n"},
      {{"build", "--no-modrinth=true"}, 2, "", R"(--no-modrinth: a flag takes no value, got "true")" "\n"},
      {{"build", "--no-modrinth="}, 2, "", R"(--no-modrinth: a flag takes no value, got "")" "\n"},
      {{"build", "--", "--no-modrinth=false"}, 1, "", "Ошибка: нет --no-modrinth=false: создай его командой"},
      {{"init", "--version"}, 2, "", "The following argument was not expected: --version\n"},
      {{"init"}, 0, "Создан packer.json. Дальше: packer install, затем впиши id версии в профиль.\n", ""},
      {{"init"}, 1, "", "Ошибка: packer.json уже существует\n"},
      {{"init", "ws"}, 1, "", "Ошибка: ws уже существует\n"},
      {{"init", "dangling"}, 1, "", "Ошибка: dangling уже существует\n", true},
      {{"init", "sub/missing/my.json"}, 1, "", "Ошибка: No such file or directory (os error 2)\n"},
      {{"init", "my.json"}, 0, "Создан my.json. Дальше: packer install, затем впиши id версии в профиль.\n", ""},
      {{"install", "--mc", "1.20.1"}, 2, "", "--workspace is required\n"},
      {{"install", "--workspace", "w", "--mc", "1.20.1", "--loader", "Fabric"},
       2, "", "--loader: Fabric not in {vanilla,fabric,quilt,forge,neoforge}\n"},
      {{"install", "--workspace=w", "--mc", "1", "--mc=2"}, 2, "", "--mc: "},
      {{"install", "--workspace", "w", "--mc"}, 2, "", ""},
      {{"help"}, 0, "Сборщик клиента для brakmoorarvolet", ""},
      {{"help", "install"}, 0, "Установить Minecraft и загрузчик модов в рабочую папку", ""},
      {{"help", "nope"}, 2, "", ""},
      {{"nope"}, 2, "", ""},
  };
  fs::create_directories(base / "ws");
  const bool links = test::link_rows_run();
  if (links) test::make_link("nowhere", base / "dangling");
  for (const Case& c : cases) {
    if (c.link && !links) continue;
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    test::ProgramRun run = packer(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(run.out.starts_with(c.out)) << run.out;
    EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
    if (c.status == 1) {
      EXPECT_TRUE(run.err.ends_with("\n"));
    }
    if (c.status == 2) {
      EXPECT_FALSE(run.err.empty());
    }
  }
  EXPECT_TRUE(services.requests().empty());
  // The sample whole, in a folder that the failed init did not make.
  EXPECT_EQ(base.read("my.json"), packer::kSampleConfig);
  EXPECT_EQ(packer::kSampleConfig.size(), 1079u);
  EXPECT_FALSE(fs::exists(base / "sub"));
  EXPECT_FALSE(fs::exists(base / "w"));
}

TEST_F(PackerProgram, InstallPrintsTheIdToWriteDown) {
  test::FakeLoaders loaders(services);
  loaders.add_game("1.20.1", "client");
  const net::Endpoints e = loaders.endpoints();
  const std::map<std::string, std::string> env = {
      {"ARVOLET_URL_VENDOR_META", e.vendor_meta}, {"ARVOLET_URL_FABRIC", e.fabric}, {"ARVOLET_URL_QUILT", e.quilt}};

  test::ProgramRun run = test::run_program(ARVOLET_PACKER, {"install", "--workspace", "workspaces/main", "--mc", "1.20.1"},
                                           base.path(), env);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Скачиваю Minecraft 1.20.1…\n\nГотово! id версии: 1.20.1\n"
            "Впиши его в packer.json → \"version\", положи моды в workspaces/main/mods и запусти `packer build`.\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(base.read("workspaces/main/versions/1.20.1/1.20.1.jar"), "client");

  loaders.loader_list("quilt", "1.20.1", R"([{"loader":{"version":"0.27.0-beta.1"}}])");
  run = test::run_program(ARVOLET_PACKER, {"install", "--loader=quilt", "--mc=1.20.1", "--workspace=workspaces/main"},
                          base.path(), env);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Скачиваю Minecraft 1.20.1…\n");
  EXPECT_EQ(run.err, "Ошибка: нет стабильного загрузчика для Minecraft 1.20.1\n");
}

TEST_F(PackerProgram, AVendorIdWithBlanksInstallsAndBuilds) {
  const std::string mc = "1.14 Pre-Release 5";
  test::FakeLoaders loaders(services);
  test::Doc doc = test::vanilla_document(mc, services.url());
  doc["downloads"]["client"] = {
      {"sha1", sha1_hex("client")}, {"size", 6}, {"url", services.url("/vendor/client/1.14%20Pre-Release%205.jar")}};
  loaders.add_game(mc, "client", doc.dump());
  const std::map<std::string, std::string> env = {{"ARVOLET_URL_VENDOR_META", loaders.endpoints().vendor_meta}};

  test::ProgramRun run = test::run_program(ARVOLET_PACKER, {"install", "--workspace", "ws", "--mc", mc}, base.path(), env);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Готово! id версии: 1.14 Pre-Release 5\n"), std::string::npos) << run.out;
  EXPECT_EQ(base.read("ws/versions/1.14 Pre-Release 5/1.14 Pre-Release 5.jar"), "client");

  base.write("packer.json", R"({"name":"p","modrinth":false,"profiles":[)"
                            R"({"id":"main","title":"Main","workspace":"ws","version":"1.14 Pre-Release 5"}]})");
  run = test::run_program(ARVOLET_PACKER, {"build"}, base.path(), env);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Minecraft 1.14 Pre-Release 5, Vanilla\n"), std::string::npos) << run.out;
  const auto manifest = nlohmann::json::parse(base.read("out/profiles/main.json"));
  EXPECT_EQ(manifest["versionId"], mc);
  EXPECT_EQ(manifest["minecraft"], mc);
}

TEST_F(PackerProgram, TheUntouchedSampleAsksForTheInstall) {
  services.route("GET", "/mc/game/version_manifest_v2.json",
                 Reply{.body = R"({"latest":{},"versions":[]})", .content_type = "application/json"});
  ASSERT_EQ(packer({"init"}).status, 0);
  fs::create_directories(base / "workspaces/main");
  test::ProgramRun run = packer({"build"});
  EXPECT_EQ(run.status, 1);
  const std::string id = "ВПИШИ_СЮДА_ID_ВЕРСИИ_ИЗ_packer_install";
  EXPECT_TRUE(run.err.starts_with("Ошибка: профиль main: нет ")) << run.err;
  const std::string document = path_utf8(utf8_path("workspaces/main/versions/" + id + "/" + id + ".json").make_preferred());
  EXPECT_TRUE(run.err.ends_with(document + " (выполни `packer install`)\n"))
      << run.err;
}

}  // namespace
}  // namespace arvolet
