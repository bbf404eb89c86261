#pragma once
// Reading the times the cloud and the records carry: ISO 8601 text with any
// number of second fractions and a "Z" or ±hh:mm offset
// ("2026-12-15T09:30:00.123456+00:00"), or milliseconds since 1970.

#include <chrono>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kaveno::sync {

using TimePoint = std::chrono::system_clock::time_point;

std::optional<TimePoint> parseIsoTime(std::string_view text);
// A JSON value holding either form; nullopt for anything else.
std::optional<TimePoint> timeOf(const nlohmann::ordered_json& value);
std::optional<TimePoint> timeOf(const nlohmann::json& value);
std::int64_t millisecondsOf(TimePoint time);

}  // namespace kaveno::sync
