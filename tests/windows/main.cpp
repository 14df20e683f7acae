// The Windows platform tests' program; also its own child process.
#include <gtest/gtest.h>

#include "child_mode.h"

int main(int argc, char** argv) {
  if (auto code = arvolet::test::run_child_mode(argc, argv)) return *code;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
