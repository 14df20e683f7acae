// The launcher's entry. The window and its commands are not wired yet; until
// then the program states what it is and ends.
#include <cstdio>

int main() {
  std::puts("Brakmoor Arvolet 0.2.1: окно лаунчера ещё не собрано, готовы только общие службы.");
  return 0;
}
