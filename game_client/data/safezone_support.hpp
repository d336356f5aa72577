// Small helpers shared by the lobby's files: translation, the logger and
// checked reads of the server's messages.
#pragma once

#include <optional>
#include <string>

#include "tessal/core/i18n.hpp"
#include "tessal/utils/kwargs.hpp"
#include "tessal/utils/pycompat.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

namespace game_client::data::lobby {

using tessal::core::i18n::_;
using tessal::utils::Json;

inline auto logger() { return tessal_core::log::get("safezone"); }

// The message a topic carries ("data"), when it is a JSON object.
inline const Json* data_of(const tessal::utils::Kwargs& kwargs) {
  const auto* data = kwargs.find("data");
  if (data == nullptr || !data->is_json() || !data->json().is_object()) return nullptr;
  return &data->json();
}

// A text member, or nothing.
inline std::optional<std::string> text_of(const Json* message, const char* key) {
  if (message == nullptr) return std::nullopt;
  const auto it = message->find(key);
  if (it == message->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// "{0}" of a translated template replaced by `value`.
inline std::string fill(std::string text, const std::string& value) {
  if (const auto at = text.find("{0}"); at != std::string::npos) text.replace(at, 3, value);
  return text;
}

}  // namespace game_client::data::lobby
