/*
 * Performs the start-up repairs and first-record inserts listed in seeding.h. seedDatabase pauses
 * sync hooks and seeds warehouses in their own transaction. It then hashes plain passwords outside
 * any transaction and runs the categories, treasuries, roles and staff steps inside one shared
 * transaction. The two groups fail independently: an exception in one is logged and the other
 * still runs. Each step rewrites only what differs, so a second start changes nothing.
 */
#include "store/seeding.h"

#include <map>
#include <set>

#include "store/log.h"
#include "store/password_hash.h"
#include "store/record_references.h"
#include "store/store.h"
#include "store/table_walk.h"

namespace kaveno::store {

namespace {

RecordId idOf(const Record& record) { return record.at("id").get<RecordId>(); }

bool isTrue(const Record& record, const char* field) {
  const auto found = record.find(field);
  return found != record.end() && *found == true;
}

std::optional<std::string> textField(const Record& record, const char* field) {
  const auto found = record.find(field);
  if (found == record.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// A role counts as the administrator role when its permissions array contains the string "all"; a
// missing or non-array field means it does not.
bool holdsAll(const Record& role) {
  const auto permissions = role.find("permissions");
  if (permissions == role.end() || !permissions->is_array()) return false;
  for (const Record& permission : *permissions) {
    if (permission == "all") return true;
  }
  return false;
}

void seedWarehouses(Store& store, const std::string& now) {
  store.transaction({"warehouses"}, [&] {
    const std::vector<Record> warehouses = store.all("warehouses");
    if (warehouses.empty()) {
      store.add("warehouses", Record{{"name", "المستودع الرئيسي"},
                                     {"status", "active"},
                                     {"isDefault", true},
                                     {"createdAt", now}});
      return;
    }
    // A single warehouse is left as it is, even when it is not marked default.
    if (warehouses.size() == 1) return;
    // Starts from the first record returned and is replaced by the first one marked default.
    // Example: marks {false, true, true} choose the second, and the third has its flag cleared.
    RecordId chosen = idOf(warehouses.front());
    for (const Record& warehouse : warehouses) {
      if (isTrue(warehouse, "isDefault")) {
        chosen = idOf(warehouse);
        break;
      }
    }
    // Updates only the records whose flag differs from the choice, so a repeat run writes nothing.
    for (const Record& warehouse : warehouses) {
      const bool shouldBeDefault = idOf(warehouse) == chosen;
      if (isTrue(warehouse, "isDefault") != shouldBeDefault) {
        store.update("warehouses", idOf(warehouse), Record{{"isDefault", shouldBeDefault}});
      }
    }
  });
}

// Staff id → the hash of the plain-text password they still hold. Computed
// before the transaction: each hash takes tens of milliseconds.
std::map<RecordId, std::string> hashPlainPasswords(Store& store) {
  std::map<RecordId, std::string> hashes;
  for (const Record& member : store.all("staff")) {
    const std::optional<std::string> plain = textField(member, "password");
    const std::optional<std::string> hash = textField(member, "passwordHash");
    // Skips staff with no or empty plain password, and those that already have a non-empty hash.
    // Those members are left out of the map, so seedStaff leaves their fields untouched.
    if (!plain || plain->empty() || (hash && !hash->empty())) continue;
    // An older installation may have kept a hash in the password field.
    hashes[idOf(member)] = isHashedPassword(*plain) ? *plain : hashPassword(*plain);
  }
  return hashes;
}

// Deletes later records whose `field` repeats an earlier one, unless
// something points at them.
void removeDuplicates(Store& store, const char* table, const char* field, const char* what,
                      bool (*inUse)(Store&, RecordId)) {
  std::set<std::string> seen;
  rewriteEach(store, table, [&](Record& record) {
    const std::optional<std::string> value = textField(record, field);
    // The first record carrying a given value claims it, so walk order decides which copy
    // survives. Records whose field is missing or not a string are never removed.
    if (!value || seen.insert(*value).second) return WalkAction::kKeep;
    // With no inUse check (categories), every later duplicate is removed.
    if (inUse != nullptr && inUse(store, idOf(record))) {
      logLine("[Seed]", std::string("أُبقي على ") + what + " مكرر لأن سجلات تشير إليه: " + *value + " #" +
                            std::to_string(idOf(record)));
      return WalkAction::kKeep;
    }
    return WalkAction::kRemove;
  });
}

void seedCategories(Store& store) {
  removeDuplicates(store, "categories", "name", "تصنيف", nullptr);
  if (store.count("categories") == 0) {
    store.add("categories", Record{{"name", "بدون تصنيف"}, {"color", "#64748b"}});
  }
}

void seedTreasuries(Store& store, const std::string& now) {
  // Duplicates are removed before the emptiness check. This can never empty the table, because the
  // first copy of each name stays.
  removeDuplicates(store, "treasuries", "name", "صندوق", treasuryInUse);
  if (store.count("treasuries") == 0) {
    store.add("treasuries", Record{{"name", "الصندوق الرئيسي"},
                                   {"type", "cash"},
                                   {"balance", 0},
                                   {"color", "#10b981"},
                                   {"isActive", true},
                                   {"isOfficial", true},
                                   {"createdAt", now},
                                   {"updatedAt", now}});
    return;
  }
  // Bank accounts became safes, and wallets name their provider.
  rewriteEach(store, "treasuries", [](Record& treasury) {
    bool changed = false;
    if (treasury.value("type", Record()) == "bank") {
      treasury["type"] = "safe";
      changed = true;
    }
    if (treasury.value("name", Record()) == "الحساب البنكي") {
      treasury["name"] = "الخزنة";
      changed = true;
    }
    const std::optional<std::string> subLabel = textField(treasury, "subLabel");
    // Reads type after the bank rewrite above, so a former bank record is now "safe" and never
    // receives a subLabel.
    if (treasury.value("type", Record()) == "wallet" && (!subLabel || subLabel->empty())) {
      treasury["subLabel"] = "شام كاش";
      changed = true;
    }
    return changed ? WalkAction::kSave : WalkAction::kKeep;
  });
}

RecordId seedRoles(Store& store) {
  removeDuplicates(store, "roles", "name", "دور", roleInUse);
  // Reuses the first surviving role that holds "all"; otherwise it adds one and returns its new
  // id. In the tests, three "pos" roles lead to role 4 being added.
  for (const Record& role : store.all("roles")) {
    if (holdsAll(role)) return idOf(role);
  }
  return store.add("roles", Record{{"name", "المدير العام"}, {"permissions", Record::array({"all"})}});
}

void seedStaff(Store& store, const std::map<RecordId, std::string>& hashes,
               const std::optional<std::string>& adminHash, RecordId adminRole) {
  // The rename of "@admin" happens before duplicate removal, so a renamed record then competes by
  // username with an existing "admin". In the tests, staff 4 is renamed and the later staff 5 is
  // removed.
  rewriteEach(store, "staff", [&](Record& member) {
    bool changed = false;
    if (member.value("username", Record()) == "@admin") {
      member["username"] = "admin";
      changed = true;
    }
    // The map was filled before the transaction; a member absent from it is simply not changed.
    if (const auto hash = hashes.find(idOf(member)); hash != hashes.end()) {
      member["passwordHash"] = hash->second;
      member.erase("password");
      changed = true;
    }
    return changed ? WalkAction::kSave : WalkAction::kKeep;
  });
  removeDuplicates(store, "staff", "username", "موظف", staffMemberInUse);
  // An administrator is added only when no staff remain; adminRole is used only in that case.
  if (store.count("staff") != 0) return;
  Record admin{{"name", "المدير"}, {"username", "admin"}};
  if (adminHash) {
    admin["passwordHash"] = *adminHash;
  } else {
    admin["mustSetPassword"] = true;
  }
  admin["roleId"] = adminRole;
  admin["status"] = "active";
  admin["phone"] = "";
  store.add("staff", std::move(admin));
}

}  // namespace

void seedDatabase(Store& store, const SeedOptions& options) {
  // Sync hooks stay paused for the whole function, so nothing seeded or repaired here is queued
  // for upload.
  SyncHooksPause pause(store);
  const std::string now = toIsoString(store.clock().now());
  try {
    seedWarehouses(store, now);
  } catch (const std::exception& error) {
    logLine("[Seed]", std::string("تعذّر تجهيز المستودعات: ") + error.what());
  }
  try {
    // Hashing runs before the transaction so the slow hash work does not lengthen it.
    const std::map<RecordId, std::string> hashes = hashPlainPasswords(store);
    std::optional<std::string> adminHash;
    // The admin hash is prepared only when staff is empty at this moment and a non-empty password
    // was given; an empty string counts as none.
    if (store.count("staff") == 0 && options.initialAdminPassword && !options.initialAdminPassword->empty()) {
      adminHash = hashPassword(*options.initialAdminPassword);
    }
    store.transaction({"categories", "treasuries", "roles", "staff", "treasuryMovements", "cashSessions",
                       "shiftCashMovements", "pendingTransfers", "shifts", "staffPayments", "workOrders"},
                      [&] {
                        seedCategories(store);
                        seedTreasuries(store, now);
                        const RecordId adminRole = seedRoles(store);
                        seedStaff(store, hashes, adminHash, adminRole);
                      });
  } catch (const std::exception& error) {
    logLine("[Seed]", std::string("تعذّر تجهيز البيانات الأساسية: ") + error.what());
  }
}

}  // namespace kaveno::store
