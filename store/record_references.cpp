/*
 * Answers whether a treasury, role or staff member is still referred to by other records: indexed
 * fields are counted through the store, small unindexed tables are read in full, and a table
 * absent from the open version counts as no reference.
 */
#include "store/record_references.h"

#include <initializer_list>
#include <string>

#include "store/store.h"

namespace kaveno::store {

namespace {

// An id stored as an integer, a float or decimal text matches: 7 matches 7, 7.0 and "7", but not
// "07".
bool matches(const Record& value, RecordId id) {
  if (value.is_number_integer()) return value.get<RecordId>() == id;
  if (value.is_number_float()) return value.get<double>() == static_cast<double>(id);
  return value.is_string() && value.get_ref<const std::string&>() == std::to_string(id);
}

// Through the table's index when the open version has one.
bool indexedReference(Store& store, std::string_view table, std::string_view field, RecordId id) {
  const TableDef* def = store.findTable(table);
  if (def == nullptr || def->findIndex(field) == nullptr) return false;
  // Counts both the numeric and the text spelling, since either may be stored.
  return store.count(table, field, id) > 0 || store.count(table, field, std::to_string(id)) > 0;
}

// A full read, for the small tables whose referring field has no index.
bool scannedReference(Store& store, std::string_view table, std::initializer_list<const char*> fields,
                      RecordId id) {
  if (store.findTable(table) == nullptr) return false;
  // Stops at the first record in which any listed field matches.
  for (const Record& record : store.all(table)) {
    for (const char* field : fields) {
      const auto value = record.find(field);
      if (value != record.end() && matches(*value, id)) return true;
    }
  }
  return false;
}

}  // namespace

// Short-circuits in order, so later tables are read only when earlier ones hold no reference.
bool treasuryInUse(Store& store, RecordId treasuryId) {
  return indexedReference(store, "treasuryMovements", "treasuryId", treasuryId) ||
         indexedReference(store, "cashSessions", "treasuryId", treasuryId) ||
         indexedReference(store, "shiftCashMovements", "treasuryId", treasuryId) ||
         scannedReference(store, "pendingTransfers", {"fromTreasuryId", "toTreasuryId"}, treasuryId);
}

bool roleInUse(Store& store, RecordId roleId) {
  return indexedReference(store, "staff", "roleId", roleId);
}

bool staffMemberInUse(Store& store, RecordId staffId) {
  return indexedReference(store, "staffPayments", "staffId", staffId) ||
         indexedReference(store, "workOrders", "assignedTo", staffId) ||
         scannedReference(store, "shifts", {"userId"}, staffId);
}

}  // namespace kaveno::store
