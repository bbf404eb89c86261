#pragma once
// One realtime message of the Phoenix channel protocol, as the cloud server
// and the program read each other's WebSocket frames: a JSON object within
// the size and depth limits, whose "topic" and "event" are text, whose
// "payload" (when present) is an object, and whose "ref" and "join_ref" (when
// present) are text, a number or null. Anything else is no message of the
// protocol and is ignored, so a field of an unexpected type never reaches
// the code that reads it. Header-only: the cloud server shares it.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/json_input.h"

namespace kaveno::store {

inline std::optional<nlohmann::json> readPhoenixMessage(std::string_view text, const JsonLimits& limits) {
  nlohmann::json message;
  try {
    message = parseJsonInput(text, limits);
  } catch (const JsonInputError&) {
    return std::nullopt;
  }
  if (!message.is_object()) return std::nullopt;
  const auto isText = [&](const char* key) {
    const auto found = message.find(key);
    return found != message.end() && found->is_string();
  };
  const auto isAbsentOr = [&](const char* key, auto&& accepted) {
    const auto found = message.find(key);
    return found == message.end() || accepted(*found);
  };
  const auto isReference = [](const nlohmann::json& value) {
    return value.is_null() || value.is_string() || value.is_number();
  };
  if (!isText("topic") || !isText("event")) return std::nullopt;
  if (!isAbsentOr("payload", [](const nlohmann::json& value) { return value.is_object(); })) return std::nullopt;
  if (!isAbsentOr("ref", isReference) || !isAbsentOr("join_ref", isReference)) return std::nullopt;
  return message;
}

}  // namespace kaveno::store
