#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace arvolet::platform {
namespace {

#ifdef _WIN32
// Windows has no such memory: the spool is refused and callers keep the bytes.
TEST(Spool, RangesReadBackAsWritten) {
  EXPECT_FALSE(open_spool());
  GTEST_SKIP() << "no spool on Windows";
}
#else
// Ranges read back as written, also past a released one and after a move.
TEST(Spool, RangesReadBackAsWritten) {
  auto opened = open_spool();
  ASSERT_TRUE(opened) << error_chain(opened.error());
  Spool spool = std::move(*opened);
  const std::string big(300000, 'b');
  ASSERT_TRUE(spool.write_at(0, "first\n"));
  ASSERT_TRUE(spool.write_at(6, big));
  ASSERT_TRUE(spool.write_at(6 + big.size(), std::string("nul\0end", 7)));
  std::string out = "kept:";
  ASSERT_TRUE(spool.read_at(0, 6, out));
  EXPECT_EQ(out, "kept:first\n");
  spool.release(0, 6);
  Spool moved = std::move(spool);
  out.clear();
  ASSERT_TRUE(moved.read_at(6, big.size() + 7, out));
  EXPECT_EQ(out, big + std::string("nul\0end", 7));
  // Past the end there is nothing to read, and `out` stays as it was.
  out = "x";
  EXPECT_FALSE(moved.read_at(6 + big.size() + 7, 1, out));
  EXPECT_EQ(out, "x");
}
#endif

}  // namespace
}  // namespace arvolet::platform
