/*
 * Maps each Loader to its stored text and display name through one table, and reads a Loader back
 * from text or from a JSON value.
 */
#include "common/loader.h"

#include <array>

#include "common/json/record.h"

namespace arvolet {

namespace {

struct LoaderNames {
  Loader loader;
  std::string_view text;
  std::string_view display;
};

// Rows must follow the order of the Loader enum, because names() uses the enum's value as the
// index: Forge is 3 and so takes the fourth row.
constexpr std::array<LoaderNames, 5> kLoaders{{
    {Loader::Vanilla, "vanilla", "Vanilla"},
    {Loader::Fabric, "fabric", "Fabric"},
    {Loader::Quilt, "quilt", "Quilt"},
    {Loader::Forge, "forge", "Forge"},
    {Loader::NeoForge, "neoforge", "Neoforge"},
}};

const LoaderNames& names(Loader loader) { return kLoaders[static_cast<std::size_t>(loader)]; }

}  // namespace

std::string_view loader_text(Loader loader) { return names(loader).text; }

std::string_view loader_display_name(Loader loader) { return names(loader).display; }

std::optional<Loader> parse_loader(std::string_view text) {
  for (const LoaderNames& n : kLoaders) {
    if (n.text == text) return n.loader;
  }
  return std::nullopt;
}

Result<void> from_json(const json::Value& v, Loader& out) {
  if (v.kind() != json::Kind::String) return json::invalid_type(v, "enum Loader");
  // On failure `out` keeps its old value. The list in the error below is written by hand and must
  // follow the table.
  if (auto loader = parse_loader(v.as_string())) {
    out = *loader;
    return ok();
  }
  return json::invalid_value(v, json::describe(v),
                             "one of `vanilla`, `fabric`, `quilt`, `forge`, `neoforge`");
}

}  // namespace arvolet
