#pragma once
// What a cloud account's store membership means on this device: the tenant
// the device works for (a device of another tenant is wiped first), the
// branch a member is bound to, and the staff record that stands for the
// account locally.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/record.h"

namespace kaveno::store {
class Store;
}

namespace kaveno::access {

struct MemberRow {
  std::string tenantId;
  std::string role;  // owner, admin, manager, staff
  std::optional<store::RecordId> branchLocalId;
};

// The member row from a `store_users` answer row; none when it lacks a
// tenant or a role.
std::optional<MemberRow> memberRowFrom(const nlohmann::json& row);

// The role whose permissions hold "all"; "المدير العام" is created when none.
store::RecordId allPermissionsRole(store::Store& store);

// The administrator's own staff record: the one linked by supabaseUid, else
// an active record whose username is the e-mail (linked now), else a new
// active record. Returns its id.
store::RecordId ensureAdministratorStaff(store::Store& store, const nlohmann::json& cloudUser);

// Binds the device to the member's tenant (another tenant's data is wiped:
// true, the interface reloads), then gives an administrator a staff record
// and binds a member's device to the member's branch.
bool linkMember(store::Store& store, const nlohmann::json& cloudUser, const MemberRow& member);

// The staff record the cloud account signs in as locally, found by username
// (the e-mail, else the user id): a leftover initial administrator password
// is removed from it and it takes the account's picture when it has none.
// Without one, the seeded "admin" record becomes the account's (credentials
// removed), else a new record is added.
void mapCloudUserToStaff(store::Store& store, const nlohmann::json& cloudUser, std::string_view initialAdminPassword);

}  // namespace kaveno::access
