// Which shell service commands a page may call, fixed at build time: the
// allow-list of window "main", local pages only, and the opener's URL scope.
// The launcher's own commands are never looked up here.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace arvolet::shell {

// One grant of an allowed command.
struct Grant {
  std::vector<std::string> windows;  // glob patterns over window labels
  bool local_only = true;            // only pages of the application's own origin
};

// URL patterns of the opener ("*" is any run of characters).
struct OpenerScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct Permissions {
  // Key "plugin:<service>|<command>" → its grants; keys in byte order.
  std::map<std::string, std::vector<Grant>> allowed;
  std::set<std::string> denied;
  OpenerScope opener;
};

// The tables as the launcher ships them: 100 commands for window "main",
// nothing denied, the opener limited to mailto:, tel:, http:// and https://.
Permissions default_permissions();

// "*" matches any run of characters (none included); everything else itself.
bool glob_match(std::string_view pattern, std::string_view text);

// Checks a service call `key` from window `window` whose page is (or is not)
// of the application's origin. Fails with the not-allowed text naming the
// command: "команда «key» не разрешена окну «window»". Pure; any thread.
Result<void> check_service_call(const Permissions& p, std::string_view key, std::string_view window,
                                bool local_origin);

// True when `url` matches an allow pattern and no deny pattern. Pure.
bool opener_allows(const OpenerScope& scope, std::string_view url);

}  // namespace arvolet::shell
