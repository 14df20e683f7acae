// The fake authentication server in a process of its own, for tests that
// drive the real launcher window. Usage: fake_auth_server [port] [admin-name
// admin-password]; prints the port on the first line of standard output and
// serves until standard input closes or it is killed.
#include <cstdio>
#include <iostream>
#include <string>

#include "support/fake_auth.h"

int main(int argc, char** argv) {
  int port = argc > 1 ? std::stoi(argv[1]) : 0;
  try {
    arvolet::test::FakeAuth auth(port);
    if (argc > 3) auth.add_user(argv[2], argv[3], /*admin=*/true);
    std::cout << auth.http().port() << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake_auth_server: %s\n", e.what());
    return 1;
  }
  return 0;
}
