// The fake authentication server in a process of its own, for tests that
// drive the real launcher window. Usage: fake_auth_server [--pack [--dir
// FOLDER]] [port] [admin-name admin-password]; prints the port on the first
// line of standard output and serves until standard input closes or it is
// killed. With --pack it is the whole fake pack server: the administration
// interface under the same base, and the pack it keeps at /pack/index.json
// (in FOLDER when given, whose objects it then already holds).
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "support/fake_auth.h"
#include "support/fake_pack_server.h"

int main(int argc, char** argv) {
  bool pack = argc > 1 && std::strcmp(argv[1], "--pack") == 0;
  if (pack) {
    --argc;
    ++argv;
  }
  std::string folder;
  if (pack && argc > 2 && std::strcmp(argv[1], "--dir") == 0) {
    folder = argv[2];
    argc -= 2;
    argv += 2;
  }
  int port = argc > 1 ? std::stoi(argv[1]) : 0;
  try {
    std::unique_ptr<arvolet::test::FakePackServer> pack_server;
    std::unique_ptr<arvolet::test::FakeAuth> auth_server;
    arvolet::test::FakeAuth* auth = nullptr;
    if (pack) {
      pack_server = std::make_unique<arvolet::test::FakePackServer>(port, /*auth_in_index=*/true, folder);
      auth = &pack_server->auth();
    } else {
      auth_server = std::make_unique<arvolet::test::FakeAuth>(port);
      auth = auth_server.get();
    }
    if (argc > 3) auth->add_user(argv[2], argv[3], /*admin=*/true);
    std::cout << auth->http().port() << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake_auth_server: %s\n", e.what());
    return 1;
  }
  return 0;
}
