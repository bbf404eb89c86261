#pragma once
// Callers for command tests: the device's owner, and a staff login with the
// permissions of its role.

#include <string>
#include <vector>

#include "host/command_registry.h"

namespace kaveno::host::testing {

inline Caller ownerCaller() {
  Caller caller;
  caller.userId = "owner";
  caller.allPermissions = true;
  caller.isAdmin = true;
  return caller;
}

inline Caller staffCaller(std::string userId, std::vector<std::string> permissions, std::string name = {}) {
  Caller caller;
  caller.userId = std::move(userId);
  caller.permissions = std::move(permissions);
  caller.name = std::move(name);
  return caller;
}

}  // namespace kaveno::host::testing
