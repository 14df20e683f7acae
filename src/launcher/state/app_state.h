#pragma once
// Everything that outlives one command: the data folder, the one HTTP client,
// the settings, the account, the loaded pack, the running-game slot and two
// flags. Each changing field has its own lock; a lock is held only to copy a
// whole value in or out, never across I/O, and never two at once.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/formats/pack_index.h"
#include "common/net/http_client.h"
#include "launcher/state/account.h"
#include "launcher/state/settings.h"
#include "platform/platform.h"

namespace arvolet {

// The pack the launcher works with.
struct LoadedPack {
  std::string base;  // ends with "/" unless empty
  PackIndex index;
  // The trimmed pack URL it was loaded for.
  std::string pack_url;
  // Read from disk rather than over http(s): only such a pack may name local files.
  bool from_disk = false;
};

// A shared stop request for one running game. A signal given while nobody
// waits stays pending for the next wait (at most one). Backed by a system
// event, so the game's waiter watches it and the process together. Any
// thread; one waiter at a time.
class KillSignal {
 public:
  // False when the system could not make the event (out of handles); error()
  // then says why. A game is never started with an invalid signal.
  bool valid() const { return event_.valid(); }
  Error error() const { return event_.error(); }

  void signal() { event_.set(); }
  // Waits up to `timeout` for a signal and consumes it; true when there was one.
  bool wait_for(std::chrono::milliseconds timeout) { return event_.wait_for(timeout); }
  // The event, for waiting on it next to the game's process.
  platform::WakeEvent& event() { return event_; }

 private:
  platform::WakeEvent event_;
};

class AppState {
 public:
  // Reads settings.json and account.json of `data_dir` (load_settings; no
  // account when unusable) and builds the HTTP client. Fails only when the
  // client cannot be built. Writes nothing but the copy load_settings keeps
  // of a settings.json that does not parse. What it found wrong in either
  // file waits in the notices. Any thread.
  static Result<std::shared_ptr<AppState>> create(std::filesystem::path data_dir, net::HttpOptions http = {});

  const std::filesystem::path& data_dir() const { return data_dir_; }
  // The one client; copies of it share its connections.
  const net::HttpClient& http() const { return http_; }

  // The start's notices for the page (a damaged file, a dropped sign-in), in
  // that order; the first call takes them all, so each is shown once. Any
  // thread.
  std::vector<std::string> take_notices();

  // Raised by cancel_task, cleared by play. Shared with downloads and checks.
  std::atomic<bool>& cancel() { return cancel_; }
  // Taken by play and admin_publish with an exchange.
  std::atomic<bool>& busy() { return busy_; }

  Settings settings() const;
  void set_settings(Settings s);

  std::optional<Account> account() const;
  void set_account(std::optional<Account> a);

  // The loaded pack, shared: it is only ever replaced whole, so readers keep
  // the one they got without copying the index.
  std::shared_ptr<const LoadedPack> loaded_pack() const;
  void set_loaded_pack(std::optional<LoadedPack> p);

  // The running-game slot.
  std::shared_ptr<KillSignal> game() const;
  void set_game(std::shared_ptr<KillSignal> g);
  // Signals the running game's KillSignal, if any, under the slot's lock.
  void signal_game();

 private:
  AppState(std::filesystem::path data_dir, net::HttpClient http);

  const std::filesystem::path data_dir_;
  const net::HttpClient http_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> busy_{false};
  mutable std::mutex settings_mutex_, account_mutex_, pack_mutex_, game_mutex_, notices_mutex_;
  Settings settings_;
  std::optional<Account> account_;
  std::shared_ptr<const LoadedPack> loaded_pack_;
  std::shared_ptr<KillSignal> game_;
  std::vector<std::string> notices_;
};

// Writes (or with none, removes) account.json, then replaces the account in
// memory; a failed write leaves memory unchanged and is returned. A file that
// cannot be deleted is emptied instead, so it reads as no account at the
// next start; where it can be neither, fails with "не удалось удалить
// {path}" over the deletion's system message. Any thread.
Result<void> store_account(AppState& state, std::optional<Account> account);

// store_account, but only while the slot still holds `expected`'s server,
// name and access token (the account a slow step started from); answers
// whether it stored. A sign-out or a new sign-in that came meanwhile is left
// alone. Fails like store_account. Any thread.
Result<bool> store_account_if(AppState& state, const Account& expected, std::optional<Account> account);

// Puts `account` in the slot, in memory only, while the slot still holds
// `expected`'s server, name and access token; answers whether it did. For a
// session renewed on the server whose store failed: the server has let the
// old token go, so the new one is all this run can play with. Any thread.
bool replace_account_if(AppState& state, const Account& expected, Account account);

// A copy of the loaded pack's authentication server URL. Fails with "В этой
// сборке нет входа по аккаунту" without a pack or its auth. Any thread.
Result<std::string> require_auth_server(const AppState& state);

// The authentication server's url of the loaded pack with the stored account
// for exactly that url. Fails with "В этой сборке нет входа по аккаунту" without
// a pack or its auth, and "Войди в аккаунт" without a matching account. Any thread.
struct CurrentAccount {
  std::string server;
  Account account;
};
Result<CurrentAccount> current_account(const AppState& state);

}  // namespace arvolet
