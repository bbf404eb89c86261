/*
 * Turns a cloud user and its store_users membership into local state: the device's tenant binding,
 * its branch, and a staff record that stands for the account. linkMember calls bindTenant first
 * and stops when it returns true. Otherwise an administrator gets a staff record through
 * ensureAdministratorStaff, and a member with a branch has the device bound to that branch.
 * mapCloudUserToStaff separately finds, takes over or creates the staff record the account signs
 * in as. Staff writes run inside transactions over the staff, roles and syncQueue tables.
 */
#include "access/member_link.h"

#include "access/signed_in_user.h"
#include "access/staff_sign_in.h"
#include "store/password_hash.h"
#include "store/session_context.h"
#include "store/store.h"
#include "store/text.h"
#include "sync/tenant_data.h"

namespace kaveno::access {

namespace {

using nlohmann::json;
using store::Record;
using store::RecordId;
using store::textOf;

// avatar_url is checked before picture; the result is empty when the metadata is missing or
// neither key has text.
std::string pictureOf(const json& cloudUser) {
  const json metadata = cloudUser.value("user_metadata", json::object());
  for (const char* key : {"avatar_url", "picture"}) {
    if (auto picture = textOf(metadata, key); !picture.empty()) return picture;
  }
  return {};
}

const std::vector<std::string> kStaffTables = {"staff", "roles", "syncQueue"};

// Writes the record back without the named fields.
void putWithout(store::Store& store, Record staff, std::initializer_list<const char*> fields) {
  for (const char* field : fields) staff.erase(field);
  store.put("staff", std::move(staff));
}

}  // namespace

std::optional<MemberRow> memberRowFrom(const json& row) {
  if (!row.is_object()) return std::nullopt;
  // A row without a tenant or role yields nothing; a branch is kept only when it is an integer, so
  // a string or fractional value leaves it unset.
  MemberRow member{textOf(row, "tenant_id"), textOf(row, "role"), std::nullopt};
  if (member.tenantId.empty() || member.role.empty()) return std::nullopt;
  if (const auto branch = row.find("branch_local_id"); branch != row.end() && branch->is_number_integer())
    member.branchLocalId = branch->get<RecordId>();
  return member;
}

// Roles whose permissions field is missing or not an array are skipped, and the first role holding
// "all" wins; a new role is added only when none matches.
RecordId allPermissionsRole(store::Store& store) {
  for (const Record& role : store.all("roles")) {
    const auto permissions = role.find("permissions");
    if (permissions == role.end() || !permissions->is_array()) continue;
    for (const auto& permission : *permissions)
      if (permission == "all") return role.at("id").get<RecordId>();
  }
  return store.add("roles", Record{{"name", "المدير العام"}, {"permissions", Record::array({"all"})}});
}

RecordId ensureAdministratorStaff(store::Store& store, const json& cloudUser) {
  const std::string userId = textOf(cloudUser, "id");
  const std::string email = textOf(cloudUser, "email");
  RecordId found = 0;
  // The lookup by supabaseUid runs first, so a record that is already linked wins even after its
  // username changed. Returning from the lambda only ends the transaction body early.
  store.transaction(kStaffTables, [&] {
    for (const Record& staff : store.all("staff")) {
      if (textOf(staff, "supabaseUid") == userId) {
        found = staff.at("id").get<RecordId>();
        return;
      }
    }
    // Only an active record whose username equals a non-empty e-mail is linked here; it is given
    // the user id so the first loop finds it next time.
    for (const Record& staff : store.all("staff")) {
      if (isActiveStaff(staff) && !email.empty() && textOf(staff, "username") == email) {
        found = staff.at("id").get<RecordId>();
        store.update("staff", found, Record{{"supabaseUid", userId}});
        return;
      }
    }
    // The username falls back to the user id when the account has no e-mail.
    found = store.add("staff", Record{{"name", nameOfCloudUser(cloudUser, "مدير الحساب")},
                                      {"username", email.empty() ? userId : email},
                                      {"roleId", allPermissionsRole(store)},
                                      {"status", "active"},
                                      {"phone", ""},
                                      {"supabaseUid", userId}});
  });
  return found;
}

bool linkMember(store::Store& store, const json& cloudUser, const MemberRow& member) {
  // When bindTenant reports true, staff and branch setup is skipped and true goes back to the
  // caller.
  if (sync::bindTenant(store, member.tenantId, member.role)) return true;
  if (store::isAdminRole(member.role)) {
    ensureAdministratorStaff(store, cloudUser);
  } else if (member.branchLocalId) {
    store::setDeviceBranch(store.deviceStorage(), member.branchLocalId);
  }
  return false;
}

void mapCloudUserToStaff(store::Store& store, const json& cloudUser, std::string_view initialAdminPassword) {
  const std::string email = textOf(cloudUser, "email");
  const std::string username = email.empty() ? textOf(cloudUser, "id") : email;
  const std::string picture = pictureOf(cloudUser);
  store.transaction(kStaffTables, [&] {
    for (const Record& staff : store.all("staff")) {
      if (textOf(staff, "username") != username) continue;
      Record mapped = staff;
      const std::string stored = storedPassword(staff);
      const bool hasPin = !textOf(staff, "pinHash").empty() || !textOf(staff, "pinCode").empty();
      // The password fields are removed only when the record has no PIN and the given initial
      // password verifies against the stored one. A record with a PIN keeps its password.
      if (!hasPin && !initialAdminPassword.empty() && store::verifyPassword(initialAdminPassword, stored)) {
        mapped.erase("passwordHash");
        mapped.erase("password");
      }
      if (textOf(staff, "photo").empty() && !picture.empty()) mapped["photo"] = picture;
      // The record is written only when its photo or password fields actually changed.
      if (mapped != staff) store.put("staff", std::move(mapped));
      return;
    }
    const RecordId role = allPermissionsRole(store);
    const std::string name = nameOfCloudUser(cloudUser, email);
    // With no record for this username, the first record named "admin" keeps its id but takes the
    // account's name, username, full-permission role and picture. Its password, PIN and
    // mustSetPassword fields are dropped.
    for (const Record& staff : store.all("staff")) {
      if (textOf(staff, "username") != "admin") continue;
      Record taken = staff;
      taken["name"] = name;
      taken["username"] = username;
      taken["roleId"] = role;
      taken["photo"] = picture;
      putWithout(store, std::move(taken), {"password", "passwordHash", "pinCode", "pinHash", "mustSetPassword"});
      return;
    }
    // A new active record is added only when neither a matching username nor an "admin" record
    // exists.
    store.add("staff", Record{{"name", name}, {"username", username}, {"roleId", role}, {"status", "active"},
                              {"phone", ""}, {"photo", picture}});
  });
}

}  // namespace kaveno::access
