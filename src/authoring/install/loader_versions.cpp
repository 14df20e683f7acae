/*
 * Picks a loader version out of metadata that was fetched elsewhere; nothing here makes a request.
 * The readers fill the two document structs, and the choosers work on their contents or on a raw
 * JSON list, giving none when nothing fits. NeoForge candidates are narrowed by a prefix made from
 * the game version and then ordered by numeric keys, because plain text order would put "21.1.10"
 * before "21.1.9".
 */
#include "authoring/install/loader_versions.h"

#include <algorithm>
#include <cstdint>

#include "common/json/record.h"

namespace arvolet {

Result<void> from_json(const json::Value& v, ForgePromotions& out) {
  json::Record r(v, "struct Promotions");
  r.required("promos", out.promos);
  return r.finish();
}

Result<void> from_json(const json::Value& v, NeoForgeVersions& out) {
  json::Record r(v, "struct Versions");
  r.required("versions", out.versions);
  return r.finish();
}

namespace {

// Empty pieces are kept: "1..2" gives "1", "" and "2", and an empty text gives one empty piece, so
// callers may read the first piece unchecked. The views point into `text`.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (;;) {
    auto dot = text.find('.');
    pieces.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return pieces;
    text.remove_prefix(dot + 1);
  }
}

// A piece as an unsigned 64-bit number; anything else (too large included) is 0.
std::uint64_t piece_number(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return 0;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. With n at
    // 1844674407370955161, a next digit of 5 still fits exactly, while 6 gives 0 for the whole
    // piece.
    if (n > (UINT64_MAX - digit) / 10) return 0;
    n = n * 10 + digit;
  }
  return n;
}

// "21.1.10-beta" gives {21, 1, 10}, the same key as "21.1.10", so a beta and its release compare
// equal.
std::vector<std::uint64_t> version_key(std::string_view version) {
  std::vector<std::uint64_t> key;
  for (auto piece : split_dots(version.substr(0, version.find('-')))) key.push_back(piece_number(piece));
  return key;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

std::string neoforge_prefix(std::string_view mc) {
  // The closing dot matters: "21.1." does not match "21.10.3", which belongs to another game
  // version.
  if (mc.starts_with("1.")) {
    auto pieces = split_dots(mc.substr(2));
    std::string second = pieces.size() > 1 ? std::string(pieces[1]) : "0";
    return std::string(pieces[0]) + "." + second + ".";
  }
  if (split_dots(mc).size() == 2) return std::string(mc) + ".0.";
  return std::string(mc) + ".";
}

int compare_loader_versions(std::string_view a, std::string_view b) {
  auto ka = version_key(a), kb = version_key(b);
  if (ka < kb) return -1;
  return ka == kb ? 0 : 1;
}

std::optional<std::string> forge_promoted_version(const ForgePromotions& promotions, std::string_view mc) {
  for (const char* kind : {"-recommended", "-latest"}) {
    auto found = promotions.promos.find(std::string(mc) + kind);
    if (found != promotions.promos.end()) return found->second;
  }
  return std::nullopt;
}

std::optional<std::string> choose_neoforge_version(const std::vector<std::string>& versions, std::string_view mc) {
  const std::string prefix = neoforge_prefix(mc);
  std::vector<std::string> candidates;
  for (const auto& v : versions)
    if (v.starts_with(prefix)) candidates.push_back(v);
  if (candidates.empty()) return std::nullopt;
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const std::string& a, const std::string& b) { return compare_loader_versions(a, b) < 0; });
  // Walks from the greatest down. From 21.1.9, 21.1.10-beta and 21.1.8 the beta is passed over and
  // 21.1.9 is taken. Among equal keys the one listed last wins.
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
    if (!contains(*it, "beta") && !contains(*it, "alpha")) return *it;
  return candidates.back();
}

std::optional<std::string> choose_stable_loader(const std::vector<json::Value>& list) {
  for (const auto& element : list) {
    const json::Value* loader = element.find("loader");
    if (!loader || loader->kind() != json::Kind::Object || loader->members().empty()) continue;
    const json::Value* version = loader->find("version");
    if (!version || version->kind() != json::Kind::String) continue;
    const std::string& text = version->as_string();
    const json::Value* stable = loader->find("stable");
    // A boolean flag overrides the name: a version with "beta" in it is taken when `stable` is
    // true.
    bool is_stable = stable && stable->kind() == json::Kind::Bool
                         ? stable->as_bool()
                         : !contains(text, "beta") && !contains(text, "pre");
    if (is_stable) return text;
  }
  return std::nullopt;
}

}  // namespace arvolet
