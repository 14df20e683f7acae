#include "launcher/commands/args.h"

namespace arvolet {

Result<void> from_json(const json::Value& v, TextureKind& out) {
  if (v.kind() != json::Kind::String) return json::invalid_type(v, "a texture kind");
  if (v.as_string() == "skin") {
    out = TextureKind::Skin;
  } else if (v.as_string() == "cape") {
    out = TextureKind::Cape;
  } else {
    return Error::msg(json::at("unknown variant `" + v.as_string() + "`, expected `skin` or `cape`", v.pos()));
  }
  return ok();
}

Error missing_state_error(std::string_view command) {
  return Error::msg("команда " + std::string(command) +
                    ": нет аргумента state — состояние приложения ещё не готово, повтори запрос");
}

Result<const json::Value*> Args::find(std::string_view key) const {
  const auto* object = std::get_if<json::Value>(&payload_);
  if (!object) {
    return Error::msg("команда " + std::string(command_) + ": не прочитать ключ " + std::string(key) +
                      " — пришло тело из байтов, а не JSON");
  }
  const json::Value* v = object->find(key);
  if (!v) return Error::msg("команда " + std::string(command_) + ": нет ключа " + std::string(key));
  return v;
}

Error Args::invalid(std::string_view key, const Error& cause) const {
  return Error::msg("команда " + std::string(command_) + ": неверный аргумент " + std::string(key) + ": " +
                    error_chain(cause));
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key) const {
  const auto* object = std::get_if<json::Value>(&payload_);
  if (object && !object->find(key)) return std::optional<std::string>();
  return take<std::optional<std::string>>(key);
}

Result<std::string> Args::bytes(std::string_view key) const {
  auto v = find(key);
  if (!v) return std::move(v).error();
  const json::Value& array = **v;
  if (array.kind() != json::Kind::Array) return invalid(key, json::invalid_type(array, "a sequence"));
  std::string out;
  out.reserve(array.items().size());
  for (const auto& item : array.items()) {
    if (item.kind() != json::Kind::Unsigned) {
      if (item.kind() == json::Kind::Signed) return invalid(key, json::invalid_value(item, json::describe(item), "u8"));
      return invalid(key, json::invalid_type(item, "u8"));
    }
    if (item.as_unsigned() > 255) return invalid(key, json::invalid_value(item, json::describe(item), "u8"));
    out.push_back(static_cast<char>(item.as_unsigned()));
  }
  return out;
}

}  // namespace arvolet
