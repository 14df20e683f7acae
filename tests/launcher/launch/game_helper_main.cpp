// Plays a launcher that starts a game and then goes away at once.
// Usage: arvolet_game_helper JAVA JAR DATA_DIR GAME_DIR PID_FILE
// The game writes its pid to PID_FILE, prints once its pipes are gone, and
// then runs until it is killed. Exits 0 once start_game returned, else 1.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "launcher/launch/game.h"
#include "support/recording_app.h"

int main(int argc, char** argv) {
  using namespace arvolet;
  if (argc != 6) return 2;
  auto state = AppState::create(argv[3]);
  if (!state) return 1;
  auto app = std::make_shared<test::RecordingApp>(argv[3]);
  std::string pid_file = std::string("fg:pid-file=") + argv[5];
  auto started = start_game(app, *state, argv[1],
                            {"-jar", argv[2], pid_file, "fg:sleep=500", "fg:out=late\\n", "fg:hang"}, argv[4],
                            false);
  if (!started) {
    std::fprintf(stderr, "%s\n", error_chain(started.error()).c_str());
    return 1;
  }
  // Gone without any clean-up, as a launcher that is closed or killed.
  std::_Exit(0);
}
