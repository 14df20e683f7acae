#pragma once
// A Fabric profile the stand-in game can play from a work folder: the vendor
// (the stand-in game as the client jar, the asset index, the loader's library
// on a Maven route), the vanilla and Fabric documents an installation leaves
// in versions/, five files of the game folder, and a Modrinth that knows one
// of its jars. For the tests that carry a pack from its author to a player.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_http.h"
#include "support/files.h"
#include "support/profile_fixture.h"
#include "support/recording_app.h"
#include "support/work_folder.h"
#include "support/zip_fixture.h"

namespace arvolet::test {

// Serves the road's vendor and Modrinth, and writes its work folder. Any
// thread may read it once serve() has returned; serve() and write_work_folder()
// belong to the test's own thread.
class FabricRoad {
 public:
  // The Fabric version the profile plays.
  static constexpr const char* kFabricId = "fabric-loader-0.16.5-1.20.1";
  // The work folder's files, as the stand-in game is asked to report them.
  static const std::vector<std::string> kReported;

  // Routes the vendor (client jar: `game_jar`, the stand-in game's bytes) and
  // Modrinth, and builds the two documents; `leading_game_args` go before
  // "--gameDir ${game_directory}".
  void serve(const std::string& game_jar, const Doc& leading_game_args = Doc::array());
  // Writes both documents and the five files into `ws`.
  void write_work_folder(const std::filesystem::path& ws) const;

  ProfileFixture fixture;
  FakeHttp vendor, modrinth;
  std::string vendor_base;  // the vendor's base URL, ends with "/"
  Doc vanilla, fabric;      // the documents an installation leaves in versions/
  const std::string known_jar = zip_bytes({{"known.txt", "from Modrinth"}});
};

// Waits until the events of `app` from index `mark` on show the game ended
// and `count` files reported by the stand-in game ("file:<path>=<SHA-1 or
// missing>" lines of game-log). Fills `files` with what was reported by then;
// false when `timeout` passes first.
bool wait_reported(const RecordingApp& app, std::size_t mark, std::size_t count,
                   std::map<std::string, std::string>& files,
                   std::chrono::milliseconds timeout = std::chrono::seconds(120));

}  // namespace arvolet::test
