#pragma once
// Owners who signed in online on this device, so they can sign in again while
// the network is down: at most five, each usable for 30 days after its last
// online sign-in. Only a salted slow hash of the password is kept.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/device_storage.h"

namespace kaveno::access {

inline constexpr std::string_view kRememberedOwnersKey = "kaveno_offline_owner_v1";
inline constexpr std::size_t kMaxRememberedOwners = 5;
inline constexpr std::int64_t kRememberedOwnerLifeMs = 30LL * 24 * 60 * 60 * 1000;

struct RememberedOwner {
  std::string userId;
  std::string email;
  std::string passwordHash;
  std::int64_t savedAt = 0;  // milliseconds
  nlohmann::json user;       // the cloud user as the auth service gave it
};

// Saves (or refreshes) the owner's entry after an online sign-in; the oldest
// entries beyond five are dropped.
void rememberOwner(store::DeviceStorage& storage, std::string_view email, std::string_view password,
                   const nlohmann::json& user, std::int64_t nowMs);

// The entry an offline sign-in may use, or UserError with the reason: never
// signed in online here, older than 30 days, or the wrong password.
RememberedOwner offlineOwner(const store::DeviceStorage& storage, std::string_view email, std::string_view password,
                             std::int64_t nowMs);

// The map's key: the e-mail trimmed and in lower case.
std::string ownerKey(std::string_view email);

}  // namespace kaveno::access
