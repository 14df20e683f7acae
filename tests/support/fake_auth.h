// A fake authentication server on FakeHttp: a small user store behind the
// sign-in, session, registration, administration, session-profile and texture
// routes, with per-test scripted answers and the raw request bodies kept.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_http.h"

namespace arvolet::test {

class FakeAuth {
 public:
  // One player of the store.
  struct User {
    std::string name;  // as the server spells it (sign-in ignores case)
    std::string password;
    std::string uuid;  // 32 hex digits
    bool admin = false;
    // The session profile's "textures" property value (Base64 text), or none.
    std::optional<std::string> textures;
  };

  // Listens on `port` of 127.0.0.1 (0: an ephemeral one); throws when it
  // cannot.
  explicit FakeAuth(int port = 0);

  // The base URL with its final "/": "http://127.0.0.1:<port>/".
  std::string url() const;
  FakeHttp& http() { return http_; }
  const FakeHttp& http() const { return http_; }

  // Adds a player and its session-profile and texture routes; returns the uuid.
  std::string add_user(std::string name, std::string password, bool admin = false);
  // Sets the "textures" property of a player's session profile.
  void set_textures(const std::string& uuid, std::optional<std::string> value);
  // Makes api/register refuse requests without this invite code.
  void require_invite(std::string code);

  // Answers `method` `path` (relative to url(), e.g. "authserver/validate")
  // with `reply` from now on instead of the store's answer.
  void script(const std::string& method, std::string_view path, Reply reply);

  // The raw bodies that reached `path`, in order.
  std::vector<std::string> bodies(std::string_view path) const;
  // How many requests reached `path`.
  std::size_t count(std::string_view path) const { return http_.count("/" + std::string(path)); }
  // Every request to `path`.
  std::vector<RecordedRequest> requests(std::string_view path) const;

  // How the administration interface refuses `r` (no bearer token, a token
  // that is not a live session, or not an administrator's), or none.
  std::optional<Reply> admin_refusal(const RecordedRequest& r) const;

  // The access tokens the store holds as live sessions now.
  std::vector<std::string> live_tokens() const;

 private:
  void register_profile_routes(const std::string& uuid);
  Reply authenticate(const RecordedRequest& r);
  Reply validate(const RecordedRequest& r);
  Reply refresh(const RecordedRequest& r);
  Reply invalidate(const RecordedRequest& r);
  Reply register_user(const RecordedRequest& r);
  Reply admin_me(const RecordedRequest& r);
  Reply profile(const std::string& uuid);
  Reply texture(const RecordedRequest& r, const std::string& uuid);

  mutable std::mutex mutex_;
  std::vector<User> users_;
  std::map<std::string, std::string> sessions_;  // access token → uuid
  std::optional<std::string> invite_;
  int issued_ = 0;
  // Last, so that it stops (and its threads end) before the store goes.
  FakeHttp http_;
};

// A JSON reply with the given status.
Reply json_reply(int status, std::string body);

}  // namespace arvolet::test
