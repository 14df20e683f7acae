#pragma once
// Where a loaded pack's locations lead.

#include <string>
#include <string_view>

#include "common/error.h"
#include "launcher/state/app_state.h"

namespace arvolet {

// `location` resolved against the pack base. A pack that came over http(s) may
// only lead to http(s): a local path or "file://" location in it fails with
// "сборка с сервера ссылается на локальный файл: {}", so a remote index cannot
// make the launcher read this machine's files. Pure.
Result<std::string> resolve_pack_location(const LoadedPack& pack, std::string_view location);

}  // namespace arvolet
