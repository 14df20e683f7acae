#pragma once
// The signed-in account and its file, account.json in the data folder.

#include <filesystem>
#include <string>

#include "common/error.h"
#include "common/json/write.h"

namespace arvolet {

struct Account {
  std::string server;  // the pack's authentication server at sign-in
  std::string name;
  std::string uuid;
  std::string accessToken;  // secret
  std::string clientToken;  // secret
  bool operator==(const Account&) const = default;
};

// Reads account.json of `data_dir`: all five keys required, unknown keys
// skipped, tokens unprotected (a token without the protected prefix is an older
// clear token and is taken as it is). Fails on any unreadable, invalid or
// unprotectable content. Any thread.
Result<Account> load_account(const std::filesystem::path& data_dir);

// Writes account.json (owner-only) with the tokens protected, keys in the order
// server, name, uuid, accessToken, clientToken. Fails with the system's or the
// protection's message. Any thread.
Result<void> save_account_file(const std::filesystem::path& data_dir, const Account& a);

// The page's view of an account: name and uuid, never the tokens.
json::Ordered account_view(const Account& a);

}  // namespace arvolet
