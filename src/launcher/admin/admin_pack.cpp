#include "launcher/admin/admin_pack.h"

namespace arvolet {

namespace {

json::Ordered optional_text(const std::optional<std::string>& text) {
  return text ? json::Ordered(*text) : json::Ordered(nullptr);
}

}  // namespace

Result<void> from_json(const json::Value& v, ModrinthFile& out) {
  json::Record r(v, "struct ModrinthFile");
  r.required("projectId", out.projectId)
      .required("title", out.title)
      .optional("iconUrl", out.iconUrl)
      .required("version", out.version);
  return r.finish();
}

Result<void> from_json(const json::Value& v, AdminPack& out) {
  json::Record r(v, "struct AdminPack");
  r.required("id", out.id)
      .required("title", out.title)
      .optional("description", out.description)
      .required("minecraft", out.minecraft)
      .required("loader", out.loader)
      .optional("versionId", out.versionId)
      .optional("server", out.server)
      .optional("recommendedRamMb", out.recommendedRamMb)
      .optional("rules", out.rules)
      .optional("modrinth", out.modrinth);
  return r.finish();
}

Result<void> from_json(const json::Value& v, NewPack& out) {
  json::Record r(v, "struct NewPack");
  r.required("title", out.title).required("minecraft", out.minecraft).required("loader", out.loader);
  return r.finish();
}

json::Ordered modrinth_file_to_json(const ModrinthFile& file) {
  json::Ordered o = json::Ordered::object();
  o["projectId"] = file.projectId;
  o["title"] = file.title;
  o["iconUrl"] = optional_text(file.iconUrl);
  o["version"] = file.version;
  return o;
}

void write_recommended_ram_field(json::Ordered& object, std::optional<std::uint32_t> ram_mb) {
  object["recommendedRamMb"] = ram_mb ? json::Ordered(*ram_mb) : json::Ordered(nullptr);
}

json::Ordered admin_pack_to_json(const AdminPack& pack) {
  json::Ordered o = json::Ordered::object();
  o["id"] = pack.id;
  o["title"] = pack.title;
  o["description"] = pack.description;
  o["minecraft"] = pack.minecraft;
  o["loader"] = loader_text(pack.loader);
  o["versionId"] = optional_text(pack.versionId);
  o["server"] = optional_text(pack.server);
  write_recommended_ram_field(o, pack.recommendedRamMb);
  // std::map walks its keys in byte order, which is the written order.
  json::Ordered rules = json::Ordered::object();
  for (const auto& [name, rule] : pack.rules) rules[name] = pack_rule_text(rule);
  o["rules"] = std::move(rules);
  json::Ordered modrinth = json::Ordered::object();
  for (const auto& [path, file] : pack.modrinth) modrinth[path] = modrinth_file_to_json(file);
  o["modrinth"] = std::move(modrinth);
  return o;
}

std::string admin_pack_file_text(const AdminPack& pack) { return json::to_file_text(admin_pack_to_json(pack)); }

}  // namespace arvolet
