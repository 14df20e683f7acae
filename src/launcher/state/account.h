#pragma once
// The signed-in account and its file, account.json in the data folder.

#include <filesystem>
#include <optional>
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
// clear token and is taken as it is). Fails with "{path}" over the system's or
// the reader's message when the file is unreadable or invalid, and with the
// protection's error when a token cannot be unprotected. Any thread.
Result<Account> load_account(const std::filesystem::path& data_dir);

// Why the stored sign-in was dropped, given load_account's failure, as the
// page's notice: "Сохранённый вход сброшен: {cause}. Войди в аккаунт заново."
// None when there was nothing to drop (no account.json, or the empty file a
// sign-out leaves). Any thread.
std::optional<std::string> dropped_sign_in_notice(const std::filesystem::path& data_dir, const Error& failure);

// Writes account.json (owner-only) with the tokens protected, keys in the order
// server, name, uuid, accessToken, clientToken. Fails with "не удалось
// сохранить аккаунт в {path}" over the system's or the protection's message.
// Any thread.
Result<void> save_account_file(const std::filesystem::path& data_dir, const Account& a);

// The page's view of an account: name and uuid, never the tokens.
json::Ordered account_view(const Account& a);

}  // namespace arvolet
