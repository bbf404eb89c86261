/*
 * Parses ISO 8601 text by hand into a system_clock time point, and turns JSON numbers or strings
 * into times. parseIsoTime moves one cursor through the date, then the optional time, fraction and
 * offset. readNumber and expect advance that cursor only on a match. It then checks ranges,
 * converts the fields as UTC with timegm, and applies the fraction and offset.
 */
#include "sync/iso_time.h"

#include <cctype>
#include <ctime>
#include <string>

namespace kaveno::sync {

namespace {

// Reads exactly `digits` digits, so "5" is rejected where two are needed.
bool readNumber(std::string_view text, std::size_t& at, std::size_t digits, int& out) {
  if (at + digits > text.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = text[at + i];
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    out = out * 10 + (c - '0');
  }
  at += digits;
  return true;
}

bool expect(std::string_view text, std::size_t& at, char c) {
  // A space is accepted where 'T' is expected, so "2024-05-01 09:30" parses too.
  if (at >= text.size() || (text[at] != c && !(c == 'T' && text[at] == ' '))) return false;
  ++at;
  return true;
}

template <class Json>
std::optional<TimePoint> timeOfJson(const Json& value) {
  // A number is taken as milliseconds since 1970.
  if (value.is_number()) return TimePoint(std::chrono::milliseconds(value.template get<std::int64_t>()));
  if (value.is_string()) return parseIsoTime(value.template get_ref<const std::string&>());
  return std::nullopt;
}

}  // namespace

std::optional<TimePoint> parseIsoTime(std::string_view text) {
  std::tm tm{};
  std::size_t at = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!readNumber(text, at, 4, year) || !expect(text, at, '-') || !readNumber(text, at, 2, month) ||
      !expect(text, at, '-') || !readNumber(text, at, 2, day)) {
    return std::nullopt;
  }
  // A date alone stands for midnight UTC; seconds are optional, so "T09:30" means 09:30:00.
  if (at < text.size()) {
    if (!expect(text, at, 'T') || !readNumber(text, at, 2, hour) || !expect(text, at, ':') ||
        !readNumber(text, at, 2, minute)) {
      return std::nullopt;
    }
    if (at < text.size() && text[at] == ':' && (++at, !readNumber(text, at, 2, second))) return std::nullopt;
  }
  std::chrono::nanoseconds fraction{0};
  if (at < text.size() && text[at] == '.') {
    ++at;
    // The first digit counts tenths: ".123" adds 100000000 + 20000000 + 3000000 ns. After nine
    // digits the scale reaches 0 and further digits add nothing.
    long long scale = 100'000'000;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
      fraction += std::chrono::nanoseconds((text[at] - '0') * scale);
      scale /= 10;
      ++at;
    }
  }
  std::chrono::minutes offset{0};
  if (at < text.size()) {
    if (text[at] == 'Z' || text[at] == 'z') {
      ++at;
    } else if (text[at] == '+' || text[at] == '-') {
      const int sign = text[at] == '-' ? -1 : 1;
      ++at;
      int hours = 0, minutes = 0;
      if (!readNumber(text, at, 2, hours)) return std::nullopt;
      if (at < text.size() && text[at] == ':') ++at;
      if (at < text.size() && !readNumber(text, at, 2, minutes)) return std::nullopt;
      // The offset is subtracted from the local reading: "12:00+02:00" gives 10:00 UTC.
      offset = std::chrono::minutes(sign * (hours * 60 + minutes));
    }
  }
  // Any characters left over reject the whole text; second may be 60 for a leap second.
  if (at != text.size() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 60) {
    return std::nullopt;
  }
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  const TimePoint base = std::chrono::system_clock::from_time_t(timegm(&tm));
  return base + std::chrono::duration_cast<std::chrono::system_clock::duration>(fraction) - offset;
}

std::optional<TimePoint> timeOf(const nlohmann::ordered_json& value) { return timeOfJson(value); }
std::optional<TimePoint> timeOf(const nlohmann::json& value) { return timeOfJson(value); }

std::int64_t millisecondsOf(TimePoint time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

}  // namespace kaveno::sync
