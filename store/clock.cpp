/*
 * Supplies the process-wide system clock and formats time points as UTC ISO 8601 text with
 * millisecond precision.
 */
#include "store/clock.h"

#include <cstdio>

namespace kaveno::store {

namespace {

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace

const Clock& systemClock() {
  // A function-local static is built once, on first call, and C++ makes that initialisation
  // thread-safe.
  static const SystemClock clock;
  return clock;
}

std::string toIsoString(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor truncates rather than rounds, so 09:30:00.9996 prints as .999. Flooring to days also
  // keeps times before 1970 on the right date, with a non-negative time of day.
  const auto millis = floor<milliseconds>(time);
  const auto days = floor<std::chrono::days>(millis);
  const year_month_day date{days};
  const hh_mm_ss clock{millis - days};
  // 32 bytes hold the 24-character form for four-digit years with room to spare.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()),
                static_cast<int>(clock.subseconds().count()));
  return text;
}

}  // namespace kaveno::store
