#include "launcher/state/account.h"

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
  auto text = read_file(data_dir / "account.json");
  if (!text) return std::move(text).error();
  auto a = json::parse_as<Account>(*text);
  if (!a) return std::move(a).error();
  if (auto r = unprotect_in_place(a->accessToken); !r) return std::move(r).error();
  if (auto r = unprotect_in_place(a->clientToken); !r) return std::move(r).error();
  return a;
}

Result<void> save_account_file(const fs::path& data_dir, const Account& a) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) return io_error(ec);
  auto access = platform::protect_secret(a.accessToken);
  if (!access) return std::move(access).error();
  auto client = platform::protect_secret(a.clientToken);
  if (!client) return std::move(client).error();
  json::Ordered o = json::Ordered::object();
  o["server"] = a.server;
  o["name"] = a.name;
  o["uuid"] = a.uuid;
  o["accessToken"] = *access;
  o["clientToken"] = *client;
  return write_file_atomic(data_dir / "account.json", json::to_file_text(o), FileAccess::OwnerOnly);
}

json::Ordered account_view(const Account& a) {
  json::Ordered o = json::Ordered::object();
  o["name"] = a.name;
  o["uuid"] = a.uuid;
  return o;
}

}  // namespace arvolet
