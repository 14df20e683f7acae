#include "launcher/pack/locations.h"

#include "common/net/fetch.h"

namespace arvolet {

Result<std::string> resolve_pack_location(const LoadedPack& pack, std::string_view location) {
  std::string url = net::resolve_url(pack.base, location);
  if (!pack.from_disk && net::classify_source(url).kind == net::Source::Kind::Local) {
    return Error::msg("сборка с сервера ссылается на локальный файл: " + std::string(location));
  }
  return url;
}

}  // namespace arvolet
