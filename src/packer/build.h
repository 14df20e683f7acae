// `packer build`: every profile of `packer.json` through the build core into
// one static pack folder that any web host serves as it lies — `index.json`,
// `profiles/<id>.json` and the content objects `objects/<xx>/<sha1>` — then
// the removal of what the new index no longer names, and a summary.
#pragma once

#include <filesystem>
#include <optional>

#include "authoring/console.h"
#include "common/error.h"
#include "common/net/endpoints.h"

namespace arvolet::packer {

// The file in the output folder that a running build holds locked.
inline constexpr const char* kBuildLock = ".packer.lock";

// Runs one build of the configuration at `config` (the path as typed).
// `modrinth` set overrides the file's `modrinth` switch (false for
// `--no-modrinth`). Prints progress on `console.out`, tolerated problems on
// `console.err`. Holds the lock of the output folder (its kBuildLock file,
// which stays) for the whole build: while another build holds it, in this
// process or another, fails at once with "папка {out} уже собирается другим
// запуском packer" ({out} the base folder joined with `output`), having made
// nothing but the output's folders. Fails with read_packer_config's errors,
// the id rule's, "профиль {id}" over a profile's failure, "auth" over the
// authentication step's, replace_in_order's "не удалось записать {path}", or
// the system's error of a folder, lock or listing. The manifests and the
// index are written only once every profile and the authentication step are
// built, the index last: a failure leaves them as the last good build left
// them (new objects may stay; they are named by their content). Blocks the
// calling thread for the whole build.
Result<void> build_pack(const std::filesystem::path& config, std::optional<bool> modrinth, const Console& console,
                        const net::Endpoints& endpoints = net::endpoints());

}  // namespace arvolet::packer
