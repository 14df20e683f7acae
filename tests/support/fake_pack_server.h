// A fake pack server: the authentication server (FakeAuth) with the
// administration interface under the same base URL, kept as a server would
// keep it, and the pack itself served to players under "pack/": index.json,
// profiles/<id>.json and objects/<xx>/<sha1>, stored in a folder of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_auth.h"
#include "support/temp_dir.h"

namespace arvolet::test {

class FakePackServer {
 public:
  // Listens on `port` of 127.0.0.1 (0: an ephemeral one); the index starts
  // with format 1, the name "Pack", no profiles and, with `auth_in_index`,
  // auth.url = url() (without it players play offline). The pack lies in
  // `root` when given (objects already there count as held), else in a
  // temporary folder of its own.
  explicit FakePackServer(int port = 0, bool auth_in_index = true, std::filesystem::path root = {});

  // The authentication and administration base, with its final "/".
  std::string url() const { return auth_.url(); }
  // The pack URL players load: url() + "pack/index.json".
  std::string index_url() const { return url() + "pack/index.json"; }
  FakeAuth& auth() { return auth_; }
  FakeHttp& http() { return auth_.http(); }
  // The folder the pack lies in as players get it.
  const std::filesystem::path& folder() const { return folder_; }

  // Serves `jar` as the authentication agent the index names (auth.injector,
  // beside the index), so that a signed-in player's game can start. Only for
  // a server made with `auth_in_index`.
  void set_injector(const std::string& jar);

  // Marks `bytes` as already held (as an earlier publish would have left it).
  void hold(const std::string& bytes);
  // Whether an object is held, and its bytes ("" when not).
  bool holds(std::string_view sha1) const;
  std::string object(std::string_view sha1) const;
  // PUTs of objects that reached the server (accepted or not), and the body
  // bytes they carried.
  std::size_t upload_requests() const;
  std::uint64_t uploaded_bytes() const;
  // The bodies of every final PUT (packs/<id>), parsed, in order.
  std::vector<nlohmann::json> published() const;
  // The index as it lies now.
  nlohmann::json index() const;

  // Scripted faults, from now on: answer objects/missing with this raw body
  // (a foreign hash, a non-array), or none for the store's answer.
  void script_missing(std::optional<std::string> body);
  // Answer the PUT of the object `sha1` (every object when empty) with `reply`
  // instead of storing it: an error with or without errorMessage, a stall;
  // none takes the script away.
  void script_upload(std::string sha1, std::optional<Reply> reply);
  // Runs `hook` with the hash in each object PUT's handler, before the reply
  // (a test holds the reply back until it saw what it waits for).
  void on_upload(std::function<void(const std::string& sha1)> hook);

 private:
  Reply missing(const RecordedRequest& r);
  Reply put_object(const RecordedRequest& r);
  Reply put_pack(const RecordedRequest& r);
  Reply delete_pack(const RecordedRequest& r);
  Reply patch_index(const RecordedRequest& r);
  void write_index();  // with mutex_ held

  TempDir dir_;
  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  nlohmann::json index_;
  std::size_t upload_requests_ = 0;
  std::uint64_t uploaded_bytes_ = 0;
  std::vector<nlohmann::json> published_;
  std::optional<std::string> missing_script_;
  std::map<std::string, Reply> upload_scripts_;
  std::function<void(const std::string&)> upload_hook_;
  // Last, so that its server stops (and its threads end) before the rest goes.
  FakeAuth auth_;
};

}  // namespace arvolet::test
