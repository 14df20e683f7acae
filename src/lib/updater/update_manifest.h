// The update manifest that the update server publishes: the offered version
// and, per platform, where its artifact is and its minisign signature.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace arvolet::updater {

// An offered release that is newer than the running one.
struct UpdateOffer {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // https
  std::string signature;  // the text of the artifact's minisign signature file
};

// Reads the manifest `text` (fetched from `source`, named in errors). None when
// its `version` is not newer than `current`; otherwise the entry
// `platforms[platform_key]`, else the top-level `url` and `signature`. Fails
// with "некорректный манифест обновления {source}" over the reason (bad JSON,
// a field of the wrong type, a `version` that is no semantic version, an
// entry's url that is not https), or "в манифесте обновления нет сборки для
// {platform_key}" when a newer release has no entry for us. Pure; any thread.
Result<std::optional<UpdateOffer>> read_update_manifest(std::string_view text, std::string_view source,
                                                        std::string_view current, std::string_view platform_key);

}  // namespace arvolet::updater
