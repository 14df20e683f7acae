// Whether the tests can make symbolic links here: Linux can; Windows can
// with the right granted, and Wine 8 cannot at all.
#pragma once

namespace arvolet::test {

// True once a symbolic link to a file and to a folder could be made in a
// temporary folder (asked once, then remembered). Any thread.
bool links_work();

}  // namespace arvolet::test

// Skips the running case where no symbolic link can be made (the case's file
// includes gtest; the support library has none).
#define ARVOLET_SKIP_WITHOUT_LINKS()                                           \
  if (!::arvolet::test::links_work())                                          \
  GTEST_SKIP() << "no symbolic links can be made here (Wine makes none)"
