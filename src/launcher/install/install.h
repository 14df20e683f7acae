#pragma once
// Makes one profile playable: Java runtime, asset index and objects, client
// jar, libraries, the pack's files; checks them, removes stale files and
// downloads what is missing in one batch.

#include <filesystem>
#include <string_view>

#include "common/error.h"
#include "common/net/endpoints.h"
#include "launcher/launch/records.h"

namespace arvolet {

// <data>/versions/<versionId>/<versionId>.jar. Pure; cannot fail.
std::filesystem::path version_file_path(const std::filesystem::path& data_dir, std::string_view version_id);

// Installs and checks the profile of `request`, reporting through its sink;
// answers the Java program to start. In order: the pack's file paths
// (refuse_name_clashes: two that name one file on Windows fail the install
// before anything else); "java"; the runtime (the override as given; a
// runtime with its marker and program taken as it is unless a full check is
// asked; else its file list); "assets"; the asset index (reused when its
// SHA-1 matches); objects, client jar, libraries and pack files listed once
// per destination; the check (at most 32 at once on the blocking pool,
// "check" events); stale files removed; the missing files downloaded with
// the "download" ticker; runtime modes and links, then the `.installed`
// marker. Errors of the steps pass on unchanged; besides:
//   "битый индекс ресурсов игры" over the reader's error;
//   "недопустимый путь в сборке: {}" for a pack path that leaves its folder
//     or holds a name Windows cannot hold (pack_path_allowed);
//   "недопустимое имя в сборке: {}" for an asset hash that is not 40 hex
//     digits (hashes shorter than 2 are skipped);
//   "сборка с сервера ссылается на локальный файл: {}" for a local location
//     (the asset index's too) in a pack that came over http(s);
//   Cancelled when the player cancels during the check or the downloads;
//   "не найдена Java: {}" when the program is missing at the end.
// Blocks; call it from a worker thread, never from the blocking pool.
Result<std::filesystem::path> install_profile(const InstallRequest& request);

// The same with the vendor addresses of `endpoints` (tests, mirrors).
Result<std::filesystem::path> install_profile(const InstallRequest& request, const net::Endpoints& endpoints);

}  // namespace arvolet
