#pragma once
// Whether other records still point at a record. De-duplication (the start-up
// seeding, the version 34 step) removes a duplicate only when nothing points
// at it: deleting a treasury that has movements, or a role that staff hold,
// would orphan them. A reference may hold the id as a number or as its text.

#include "store/record.h"

namespace kaveno::store {

class Store;

// Treasury movements, cash sessions, shift cash movements, pending transfers.
bool treasuryInUse(Store& store, RecordId treasuryId);
// Staff holding the role.
bool roleInUse(Store& store, RecordId roleId);
// Shifts (userId), staff payments (staffId), work orders (assignedTo).
bool staffMemberInUse(Store& store, RecordId staffId);

}  // namespace kaveno::store
