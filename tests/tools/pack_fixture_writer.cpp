// Writes a whole offline pack into a folder, for tests that run the real
// launcher against a static server on 127.0.0.1. Usage:
//   pack_fixture_writer <folder> <base URL ending in "/"> <client jar> <main class> [extra bytes]
// The client jar is the game's stand-in; "extra bytes" adds one pack file of
// that size, so a download lasts long enough to be watched. Prints the
// ARVOLET_URL_* variables the launcher needs, one NAME=VALUE a line.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "support/profile_fixture.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: pack_fixture_writer <folder> <base URL> <client jar> <main class> [extra bytes]\n");
    return 2;
  }
  try {
    arvolet::test::ProfileFixture fixture;
    std::ifstream jar(argv[3], std::ios::binary);
    std::ostringstream bytes;
    bytes << jar.rdbuf();
    if (!jar || bytes.str().empty()) throw std::runtime_error(std::string("cannot read ") + argv[3]);
    fixture.client_jar = bytes.str();
    fixture.main_class = argv[4];
    // What a vendor version document passes: the class path and the natives
    // folder to the JVM, the player's name to the game.
    fixture.customize = [](arvolet::ProfileManifest& m) {
      m.arguments.jvm = {{"-Djava.library.path=${natives_directory}"}, {"-cp"}, {"${classpath}"}};
      m.arguments.game = {{"--username"}, {"${auth_player_name}"}, {"--version"}, {"${version_name}"}};
    };
    if (argc > 5) {
      // Not compressible, so that a transfer encoding cannot shrink it.
      std::string extra(std::stoull(argv[5]), '\0');
      std::uint32_t x = 2463534242u;
      for (char& c : extra) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
      }
      fixture.files.push_back({"mods/extra.jar", std::move(extra), false, std::nullopt});
    }
    fixture.write_to(argv[1], argv[2]);
    for (const auto& [name, value] : arvolet::test::ProfileFixture::environment(argv[2])) {
      std::cout << name << '=' << value << '\n';
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pack_fixture_writer: %s\n", e.what());
    return 1;
  }
  return 0;
}
