#pragma once
// The time the store stamps on what it writes (queue entries, seeded records,
// migration times), behind an interface so tests can pin it.

#include <chrono>
#include <string>

namespace kaveno::store {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
};

const Clock& systemClock();

// ISO 8601 in UTC with milliseconds, as the interface writes dates:
// "2024-05-01T09:30:00.000Z".
std::string toIsoString(std::chrono::system_clock::time_point time);

}  // namespace kaveno::store
