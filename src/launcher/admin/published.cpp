#include "launcher/admin/published.h"

namespace arvolet {

std::set<std::string> published_pack_ids(const AppState& state) {
  std::set<std::string> ids;
  for (const auto& p : loaded_profiles(state)) ids.insert(p.id);
  return ids;
}

std::vector<ProfileSummary> loaded_profiles(const AppState& state) {
  auto pack = state.loaded_pack();
  if (!pack) return {};
  return pack->index.profiles;
}

}  // namespace arvolet
