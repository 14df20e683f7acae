#include "launcher/state/account.h"

#include <system_error>

#include "common/files.h"
#include "common/json/record.h"
#include "platform/platform.h"

namespace arvolet {

namespace fs = std::filesystem;

// Found by the record reader through the argument's namespace.
Result<void> from_json(const json::Value& v, Account& out) {
  json::Record r(v, "struct Account");
  r.required("server", out.server)
      .required("name", out.name)
      .required("uuid", out.uuid)
      .required("accessToken", out.accessToken)
      .required("clientToken", out.clientToken);
  return r.finish();
}

namespace {

// A clear token from an older file is the token itself.
Result<void> unprotect_in_place(std::string& token) {
  if (!token.starts_with(platform::kProtectedPrefix)) return ok();
  auto clear = platform::unprotect_secret(token);
  if (!clear) return std::move(clear).error();
  token = std::move(clear).value();
  return ok();
}

}  // namespace

Result<Account> load_account(const fs::path& data_dir) {
  const fs::path file = data_dir / "account.json";
  auto text = read_file(file);
  if (!text) return std::move(text).error().wrap(path_utf8(file));
  auto a = json::parse_as<Account>(*text);
  if (!a) return std::move(a).error().wrap(path_utf8(file));
  if (auto r = unprotect_in_place(a->accessToken); !r) return std::move(r).error();
  if (auto r = unprotect_in_place(a->clientToken); !r) return std::move(r).error();
  return a;
}

std::optional<std::string> dropped_sign_in_notice(const fs::path& data_dir, const Error& failure) {
  const fs::path file = data_dir / "account.json";
  auto there = platform::entry_kind(file);
  if (there && *there == platform::EntryKind::Missing) return std::nullopt;
  std::error_code ec;
  if (there && *there == platform::EntryKind::File && fs::file_size(file, ec) == 0 && !ec) return std::nullopt;
  return "Сохранённый вход сброшен: " + error_chain(failure) + ". Войди в аккаунт заново.";
}

Result<void> save_account_file(const fs::path& data_dir, const Account& a) {
  const fs::path file = data_dir / "account.json";
  const std::string failed = "не удалось сохранить аккаунт в " + path_utf8(file);
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) return io_error(ec).wrap(failed);
  auto access = platform::protect_secret(a.accessToken);
  if (!access) return std::move(access).error().wrap(failed);
  auto client = platform::protect_secret(a.clientToken);
  if (!client) return std::move(client).error().wrap(failed);
  json::Ordered o = json::Ordered::object();
  o["server"] = a.server;
  o["name"] = a.name;
  o["uuid"] = a.uuid;
  o["accessToken"] = *access;
  o["clientToken"] = *client;
  if (auto w = write_file_atomic(file, json::to_file_text(o), FileAccess::OwnerOnly); !w) {
    return std::move(w).error().wrap(failed);
  }
  return ok();
}

json::Ordered account_view(const Account& a) {
  json::Ordered o = json::Ordered::object();
  o["name"] = a.name;
  o["uuid"] = a.uuid;
  return o;
}

}  // namespace arvolet
