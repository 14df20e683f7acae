#include "authoring/modrinth_lookup.h"

namespace arvolet {

Result<std::map<std::string, std::string>> modrinth_lookup(const net::HttpClient&, const std::vector<std::string>&,
                                                           const net::Endpoints&) {
  return std::map<std::string, std::string>{};
}

}  // namespace arvolet
