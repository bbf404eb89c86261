#pragma once
// Local staff logins: finding the record a sign-in names and what the signed
// in staff member may do. Works without any network.

#include <optional>
#include <string>
#include <string_view>

#include "access/signed_in_user.h"
#include "store/record.h"

namespace kaveno::store {
class Store;
}

namespace kaveno::access {

// An active staff record whose username (trimmed, any case) or phone
// (trimmed) equals the identifier (trimmed).
std::optional<store::Record> findStaffForSignIn(store::Store& store, std::string_view identifier);

// True when the record is active ("status" "active").
bool isActiveStaff(const store::Record& staff);

// The password a staff record is checked against: its hash, else the plain
// text an older installation may have left.
std::string storedPassword(const store::Record& staff);

// The record's role grants "all" (or is missing: none).
bool roleGrantsAll(store::Store& store, const store::Record& staff);

// The signed-in user of a staff login: administrator when the role grants
// "all"; the e-mail is the username when it looks like a real address,
// else "staff_{id}" with the local-staff suffix. Throws UserError
// "بيانات الموظف غير مكتملة" for a record without id.
SignedInUser staffUser(store::Store& store, const store::Record& staff);

// Some active staff record has a PIN.
bool someStaffHasPin(store::Store& store);

}  // namespace kaveno::access
