#include "launcher/state/app_state.h"

#include <cstdio>
#include <mutex>
#include <utility>
#include <system_error>

#include "common/files.h"

namespace arvolet {

namespace fs = std::filesystem;

AppState::AppState(fs::path data_dir, net::HttpClient http) : data_dir_(std::move(data_dir)), http_(std::move(http)) {}

Result<std::shared_ptr<AppState>> AppState::create(fs::path data_dir, net::HttpOptions options) {
  LoadedSettings settings = load_settings(data_dir);
  std::vector<std::string> notices;
  if (settings.notice) notices.push_back(std::move(*settings.notice));
  std::optional<Account> account;
  if (auto a = load_account(data_dir)) {
    account = std::move(a).value();
  } else if (auto dropped = dropped_sign_in_notice(data_dir, a.error())) {
    notices.push_back(std::move(*dropped));
  }
  auto http = net::build_http_client(std::move(options));
  if (!http) return std::move(http).error();
  std::shared_ptr<AppState> state(new AppState(std::move(data_dir), std::move(http).value()));
  state->settings_ = std::move(settings.settings);
  state->account_ = std::move(account);
  state->notices_ = std::move(notices);
  return state;
}

std::vector<std::string> AppState::take_notices() {
  std::lock_guard lock(notices_mutex_);
  return std::exchange(notices_, {});
}

Settings AppState::settings() const {
  std::lock_guard lock(settings_mutex_);
  return settings_;
}

void AppState::set_settings(Settings s) {
  std::lock_guard lock(settings_mutex_);
  settings_ = std::move(s);
}

std::optional<Account> AppState::account() const {
  std::lock_guard lock(account_mutex_);
  return account_;
}

void AppState::set_account(std::optional<Account> a) {
  // The old value is destroyed outside the lock.
  std::lock_guard lock(account_mutex_);
  account_.swap(a);
}

std::shared_ptr<const LoadedPack> AppState::loaded_pack() const {
  std::lock_guard lock(pack_mutex_);
  return loaded_pack_;
}

void AppState::set_loaded_pack(std::optional<LoadedPack> p) {
  std::shared_ptr<const LoadedPack> next = p ? std::make_shared<const LoadedPack>(std::move(*p)) : nullptr;
  std::lock_guard lock(pack_mutex_);
  loaded_pack_.swap(next);
}

std::shared_ptr<KillSignal> AppState::game() const {
  std::lock_guard lock(game_mutex_);
  return game_;
}

void AppState::set_game(std::shared_ptr<KillSignal> g) {
  std::lock_guard lock(game_mutex_);
  game_.swap(g);
}

void AppState::signal_game() {
  std::lock_guard lock(game_mutex_);
  if (game_) game_->signal();
}

namespace {

// One write of account.json at a time, so that a conditional store sees the
// slot as it is when it writes (a sign-out never lands between the look and
// the write). Held across the file's write: it guards the file itself.
std::mutex& account_file_mutex() {
  static std::mutex m;
  return m;
}

// A file left behind would sign the player in again at the next start;
// where it cannot be deleted (a folder that refuses it) it can often still
// be emptied, and an empty file reads as no account.
Result<void> remove_account_file(const fs::path& file) {
  std::error_code ec;
  if (fs::remove(file, ec) || !ec) return ok();
  const std::error_code refused = ec;
  if (fs::is_regular_file(file, ec)) {
    FileHandle emptied = open_file(file, OpenFor::Writing);
    if (emptied && std::fclose(emptied.release()) == 0) return ok();
  }
  return io_error(refused).wrap("не удалось удалить " + path_utf8(file));
}

Result<void> write_account(AppState& state, std::optional<Account> account) {
  if (account) {
    if (auto w = save_account_file(state.data_dir(), *account); !w) return w;
  } else {
    if (auto r = remove_account_file(state.data_dir() / "account.json"); !r) return r;
  }
  state.set_account(std::move(account));
  return ok();
}

}  // namespace

Result<void> store_account(AppState& state, std::optional<Account> account) {
  std::lock_guard lock(account_file_mutex());
  return write_account(state, std::move(account));
}

namespace {

bool slot_holds(const AppState& state, const Account& expected) {
  const std::optional<Account> now = state.account();
  return now && now->server == expected.server && now->name == expected.name &&
         now->accessToken == expected.accessToken;
}

}  // namespace

Result<bool> store_account_if(AppState& state, const Account& expected, std::optional<Account> account) {
  std::lock_guard lock(account_file_mutex());
  if (!slot_holds(state, expected)) return false;
  if (auto w = write_account(state, std::move(account)); !w) return std::move(w).error();
  return true;
}

bool replace_account_if(AppState& state, const Account& expected, Account account) {
  std::lock_guard lock(account_file_mutex());
  if (!slot_holds(state, expected)) return false;
  state.set_account(std::move(account));
  return true;
}

Result<std::string> require_auth_server(const AppState& state) {
  auto pack = state.loaded_pack();
  if (!pack || !pack->index.auth) return Error::msg("В этой сборке нет входа по аккаунту");
  return pack->index.auth->url;
}

Result<CurrentAccount> current_account(const AppState& state) {
  auto url = require_auth_server(state);
  if (!url) return std::move(url).error();
  std::string server = std::move(url).value();
  auto account = state.account();
  if (!account || account->server != server) return Error::msg("Войди в аккаунт");
  return CurrentAccount{std::move(server), std::move(*account)};
}

}  // namespace arvolet
