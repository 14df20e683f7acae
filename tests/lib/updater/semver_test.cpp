#include "lib/updater/semver.h"

#include <gtest/gtest.h>

namespace arvolet::updater {
namespace {

int order(const char* a, const char* b) {
  auto x = parse_semver(a), y = parse_semver(b);
  EXPECT_TRUE(x && y) << a << " / " << b;
  if (!x || !y) return 99;
  int c = compare_semver(*x, *y);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

TEST(Semver, OrdersByPrecedence) {
  struct Case {
    const char *a, *b;
    int expected;
  } cases[] = {
      {"0.2.1", "0.2.1", 0},
      {"0.2.2", "0.2.1", 1},
      {"0.10.0", "0.2.1", 1},  // numbers, not text
      {"0.2.0", "0.2.1", -1},
      {"1.0.0", "0.99.99", 1},
      {"0.2.1-rc.1", "0.2.1", -1},  // a pre-release comes before its release
      {"0.2.2-rc.1", "0.2.1", 1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric identifiers sort first
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"0.2.1+build.7", "0.2.1", 0},  // build metadata has no place in the order
      {"0.2.1-rc.1+b", "0.2.1-rc.1+c", 0},
      {"18446744073709551615.0.0", "18446744073709551614.9.9", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(Semver, RefusesWhatIsNoSemanticVersion) {
  for (const char* text : {"", "0.2", "0.2.1.0", "v0.2.2", "01.2.3", "0.02.3", "0.2.03", "0.2.1-", "0.2.1-rc..1",
                           "0.2.1-01", "0.2.1+", "0.2.1+a..b", "0.2.1-rc_1", " 0.2.1", "0.2.1 ", "-1.0.0", "a.b.c",
                           "18446744073709551616.0.0"})
    EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
  auto v = parse_semver("1.2.3-rc.1.x-y+build.5");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 2u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(v->build, "build.5");
}

}  // namespace
}  // namespace arvolet::updater
