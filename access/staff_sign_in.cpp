/*
 * Handles local staff logins using the store's "staff" and "roles" records. A sign-in finds an
 * active record with findStaffForSignIn; staffUser then reads that record's role through roleOf to
 * set administrator status and permissions. All lookups go through the Store, with no cloud calls.
 */
#include "access/staff_sign_in.h"

#include <algorithm>

#include "store/store.h"
#include "store/text.h"
#include "store/user_error.h"

namespace kaveno::access {

namespace {

using store::lowered;
using store::Record;
using store::textOf;
using store::trimmed;

// A missing or non-integer roleId means no role; otherwise the result is whatever store.get yields
// for that id.
std::optional<Record> roleOf(store::Store& store, const Record& staff) {
  const auto roleId = staff.find("roleId");
  if (roleId == staff.end() || !roleId->is_number_integer()) return std::nullopt;
  return store.get("roles", roleId->get<store::RecordId>());
}

}  // namespace

std::string storedPassword(const Record& staff) {
  const std::string hash = textOf(staff, "passwordHash");
  // An empty passwordHash falls back to the plain "password" field.
  return hash.empty() ? textOf(staff, "password") : hash;
}

bool isActiveStaff(const Record& staff) { return textOf(staff, "status") == "active"; }

std::optional<Record> findStaffForSignIn(store::Store& store, std::string_view identifier) {
  const std::string wanted = trimmed(identifier);
  // An identifier that is blank after trimming matches nothing, so records with blank usernames or
  // phones are never picked by an empty entry.
  if (wanted.empty()) return std::nullopt;
  const std::string wantedLower = lowered(wanted);
  for (const Record& staff : store.all("staff")) {
    if (!isActiveStaff(staff)) continue;
    // The username is compared trimmed and case-insensitively, the phone trimmed but exactly. When
    // several active records match, the first one in store.all order wins.
    if (lowered(trimmed(textOf(staff, "username"))) == wantedLower || trimmed(textOf(staff, "phone")) == wanted)
      return staff;
  }
  return std::nullopt;
}

bool roleGrantsAll(store::Store& store, const Record& staff) {
  const auto role = roleOf(store, staff);
  if (!role || !role->contains("permissions") || !(*role)["permissions"].is_array()) return false;
  const auto& permissions = (*role)["permissions"];
  // Only an element equal to the string "all" counts. A missing role, or permissions that are not
  // an array, gives false.
  return std::find(permissions.begin(), permissions.end(), Record("all")) != permissions.end();
}

SignedInUser staffUser(store::Store& store, const Record& staff) {
  if (!staff.contains("id") || !staff["id"].is_number_integer()) throw UserError("بيانات الموظف غير مكتملة");
  const auto id = staff["id"].get<store::RecordId>();
  SignedInUser user;
  user.userId = "staff_" + std::to_string(id);
  const std::string username = textOf(staff, "username");
  // A username with '@' that is not a local-staff address becomes the e-mail. Otherwise the
  // address is built from the id: id 4 gives "staff_4" plus kLocalStaffSuffix.
  const bool realAddress = username.find('@') != std::string::npos && !store::isLocalStaffAddress(username);
  user.email = realAddress ? username : user.userId + std::string(kLocalStaffSuffix);
  user.name = textOf(staff, "name");
  user.phone = textOf(staff, "phone");
  user.isAdmin = roleGrantsAll(store, staff);
  user.roleVerified = true;
  user.allPermissions = user.isAdmin;
  // Administrators get allPermissions with an empty list. Others copy only the string entries of
  // their role's permissions array.
  if (!user.isAdmin) {
    if (const auto role = roleOf(store, staff); role && role->contains("permissions") && (*role)["permissions"].is_array()) {
      for (const auto& permission : (*role)["permissions"])
        if (permission.is_string()) user.permissions.push_back(permission.get<std::string>());
    }
  }
  user.staffId = id;
  return user;
}

bool someStaffHasPin(store::Store& store) {
  for (const Record& staff : store.all("staff")) {
    // Either a hashed or a plain PIN counts, but only on active records.
    if (isActiveStaff(staff) && (!textOf(staff, "pinHash").empty() || !textOf(staff, "pinCode").empty())) return true;
  }
  return false;
}

}  // namespace kaveno::access
