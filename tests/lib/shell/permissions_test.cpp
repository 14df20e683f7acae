#include "lib/shell/permissions.h"

#include <gtest/gtest.h>

namespace arvolet::shell {
namespace {

TEST(Permissions, ShipsOneHundredCommandsForMainOnly) {
  Permissions p = default_permissions();
  EXPECT_EQ(p.allowed.size(), 100u);
  EXPECT_TRUE(p.denied.empty());
  for (const auto& [key, grants] : p.allowed) {
    EXPECT_EQ(key.rfind("plugin:", 0), 0u) << key;
    ASSERT_EQ(grants.size(), 1u) << key;
    EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(grants[0].local_only) << key;
  }
}

TEST(Permissions, ChecksServiceCalls) {
  Permissions p = default_permissions();
  struct Case {
    const char* key;
    const char* window;
    bool local;
    bool allowed;
  } cases[] = {
      {"plugin:dialog|open", "main", true, true},
      {"plugin:process|restart", "main", true, true},
      {"plugin:window|start_dragging", "main", true, true},
      {"plugin:window|internal_toggle_maximize", "main", true, true},
      {"plugin:updater|download_and_install", "main", true, true},
      {"plugin:opener|open_url", "main", true, true},
      {"plugin:event|listen", "main", true, true},
      {"plugin:dialog|save", "main", true, false},
      {"plugin:dialog|message", "main", true, false},
      {"plugin:dialog|ask", "main", true, false},
      {"plugin:process|exit", "main", true, false},
      {"plugin:window|set_fullscreen", "main", true, false},
      {"plugin:fs|read_file", "main", true, false},
      {"plugin:Dialog|open", "main", true, false},
      {"plugin:dialog|open", "other", true, false},
      {"plugin:dialog|open", "main", false, false},
      {"get_settings", "main", true, false},
  };
  for (const auto& c : cases) {
    Result<void> r = check_service_call(p, c.key, c.window, c.local);
    EXPECT_EQ(static_cast<bool>(r), c.allowed) << c.key << " " << c.window << " " << c.local;
    if (!r) {
      EXPECT_EQ(r.error().message(),
                std::string("команда «") + c.key + "» не разрешена окну «" + c.window + "»");
    }
  }
  // A denied entry wins over the allow-list.
  p.denied.insert("plugin:dialog|open");
  EXPECT_FALSE(check_service_call(p, "plugin:dialog|open", "main", true));
}

TEST(Permissions, GlobMatching) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"main", "main", true},   {"main", "main2", false}, {"m*", "main", true},  {"*", "", true},
      {"*n", "main", true},     {"*x*", "main", false},   {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false},
      {"https://*", "https://", true}, {"http://*", "https://x", false}, {"**", "x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

TEST(Permissions, OpenerScope) {
  OpenerScope scope = default_permissions().opener;
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.org/download", true},
      {"http://example.org", true},
      {"mailto:admin@example.org", true},
      {"tel:+70000000000", true},
      {"file:///etc/passwd", false},
      {"ftp://example.org/file", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.org", false},
      {"app://localhost/index.html", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opener_allows(scope, c.url), c.allowed) << c.url;
  scope.deny = {"https://blocked.example/*"};
  EXPECT_FALSE(opener_allows(scope, "https://blocked.example/x"));
  EXPECT_TRUE(opener_allows(scope, "https://open.example/x"));
}

}  // namespace
}  // namespace arvolet::shell
