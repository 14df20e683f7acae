#include "launcher/app/app_handle.h"

#include "common/json/dom.h"

namespace arvolet {

void AppHandle::emit_json(std::string_view name, std::string_view payload_json) {
  auto value = json::parse(payload_json);
  if (value) emit(name, json::to_ordered(*value));
}

}  // namespace arvolet
