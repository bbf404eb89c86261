/*
 * Keeps the first database-blocking reason raised in the process, behind a mutex, so that only one
 * is announced. Later reasons are dropped.
 */
#include "store/db_events.h"

#include <mutex>

namespace kaveno::store {

namespace {
std::mutex gReasonMutex;
std::optional<std::string> gReason;  // guarded by gReasonMutex
}  // namespace

std::optional<std::string> getDbBlockedReason() {
  std::lock_guard lock(gReasonMutex);
  return gReason;
}

bool recordDbBlockedReason(std::string_view reason) {
  std::lock_guard lock(gReasonMutex);
  // A later reason never replaces the first, even when it differs.
  if (gReason) return false;
  gReason = std::string(reason);
  return true;
}

}  // namespace kaveno::store
