/*
 * Writes tagged lines to standard error under one lock, and debug lines only when an environment
 * variable is set.
 */
#include "store/log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kaveno {

namespace {
std::mutex gLogMutex;  // keeps lines from several threads whole

bool debugEnabled() {
  // Read once at first use; setting KAVENO_DEBUG after that has no effect.
  static const bool enabled = std::getenv("KAVENO_DEBUG") != nullptr;
  return enabled;
}
}  // namespace

void logLine(std::string_view tag, std::string_view message) {
  std::lock_guard lock(gLogMutex);
  std::fprintf(stderr, "%.*s %.*s\n", static_cast<int>(tag.size()), tag.data(),
               static_cast<int>(message.size()), message.data());
}

void logDebug(std::string_view tag, std::string_view message) {
  if (debugEnabled()) logLine(tag, message);
}

}  // namespace kaveno
