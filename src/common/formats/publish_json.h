// A profile's summary and manifest as JSON values for publishing: the members
// and presence rules of their file forms, with every object's keys in byte
// order wherever the value is written out.
#pragma once

#include "common/formats/pack_index.h"
#include "common/formats/profile_manifest.h"
#include "common/json/write.h"

namespace arvolet {

// The summary as a sorted JSON object; `server`, `recommendedRamMb` (0
// included) and `background` only when set. Cannot fail. Pure; any thread.
json::Sorted summary_to_json(const ProfileSummary& summary);

// The manifest as a sorted JSON object; `server` only when set, every list
// always, `assetIndex.totalSize` as null when absent. Cannot fail. Pure; any
// thread.
json::Sorted manifest_to_json(const ProfileManifest& manifest);

}  // namespace arvolet
