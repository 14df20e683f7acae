// Which files Modrinth already hosts, looked up by their SHA-1.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/net/endpoints.h"
#include "common/net/http_client.h"

namespace arvolet {

// How many hashes one request asks about.
inline constexpr std::size_t kModrinthBatch = 500;

// One reply of POST "/version_files" read for the hashes of `batch`: each
// asked hash Modrinth knows gets the URL of the first file of its version
// whose "sha1" equals it (letter case aside). Fails with the JSON reader's
// error for a body that is not the expected JSON, or "недопустимый адрес в
// ответе сервера: {url}" when a file of an asked hash has a URL that is not
// http(s). Pure; any thread.
Result<std::map<std::string, std::string>> modrinth_version_files_matches(std::string_view body,
                                                                          std::span<const std::string> batch);

// Asks Modrinth (POST "/v2/version_files" on endpoints.modrinth, body
// {"algorithm": "sha1", "hashes": [...]}) about `hashes` in batches of
// kModrinthBatch, one after the other, and gives each known hash the URL of
// the first file of its version whose "sha1" equals it (letter case aside).
// Answers for hashes the batch did not ask about are ignored.
// The first failing batch fails the whole lookup: no connection or another
// failed request (the HTTP client's error), a status 400..599
// ("{url}: HTTP {status}"), a body that is not the expected JSON (the JSON
// reader's error), or a file URL that is not http(s) ("недопустимый адрес в
// ответе сервера: {url}"). No retries. Blocks for the requests; any thread.
Result<std::map<std::string, std::string>> modrinth_lookup(
    const net::HttpClient& http, const std::vector<std::string>& hashes,
    const net::Endpoints& endpoints = net::endpoints());

}  // namespace arvolet
