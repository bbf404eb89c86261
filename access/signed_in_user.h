#pragma once
// Who is at the device: a cloud account (owner or member of the store) or a
// local staff login ("staff_{id}"), with what the person may do.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/device_storage.h"
#include "store/email_address.h"
#include "store/record.h"

namespace kaveno::access {

// The address a staff login without an e-mail username is known by
// (store/email_address.h).
using store::kLocalStaffSuffix;

struct SignedInUser {
  std::string userId;  // the cloud user id, or "staff_{id}"
  std::string email;
  std::string name;
  std::string phone;
  bool cloudUser = false;     // a cloud account, not a staff login
  bool isAdmin = false;
  bool roleVerified = false;  // the member row was read, or a staff login
  bool allPermissions = false;
  std::vector<std::string> permissions;
  std::optional<store::RecordId> staffId;
  nlohmann::json metadata = nlohmann::json::object();  // the cloud user's metadata

  bool isCloudOwner() const { return cloudUser && isAdmin; }
  nlohmann::json toJson() const;
};

// The role profile cached per cloud user ("userRole_{id}"): isAdmin, role
// ("admin" or "staff"), name, email, phone.
std::optional<nlohmann::json> cachedRoleProfile(const store::DeviceStorage& storage, std::string_view userId);
void cacheRoleProfile(store::DeviceStorage& storage, std::string_view userId, const nlohmann::json& profile);

// The display name of a cloud user: full_name, else name, else the fallback.
std::string nameOfCloudUser(const nlohmann::json& user, std::string_view fallback = {});

}  // namespace kaveno::access
