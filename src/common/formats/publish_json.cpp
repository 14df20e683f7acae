#include "common/formats/publish_json.h"

namespace arvolet {

// Built from the file-form writers, so the two forms cannot disagree on a
// member or on when it is left out; the sorted value type orders the keys.
json::Sorted summary_to_json(const ProfileSummary& summary) { return json::Sorted(to_json(summary)); }

json::Sorted manifest_to_json(const ProfileManifest& manifest) { return json::Sorted(to_json(manifest)); }

}  // namespace arvolet
