/*
 * Holds the schema history as one list of definition texts per version and turns it into parsed
 * tables. schemaStep parses every version's changes once, on first use, into the tables it removes
 * and the tables it adds or redefines. buildSchema replays those steps from the oldest version up
 * to the one asked for. schemaAt range-checks the version, then keeps each replayed result in a
 * map guarded by a mutex. parseTableDef is the one parser of a definition text and throws
 * std::invalid_argument on a malformed one, which makes schemaStep's first call throw as well.
 */
#include "store/schema.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <stdexcept>

namespace kaveno::store {

namespace {

// One table's entry in one version; schemaStep turns a null definition into a removal and any
// other text into a parsed redefinition.
struct TableChange {
  const char* table;
  const char* definition;  // nullptr: the version removes the table
};

// An empty table list (versions 34, 49, 65, 66) changes no definition, but it still has to be
// listed so that schemaStep can find a step for that version.
struct VersionChanges {
  int version;
  std::vector<TableChange> tables;
};

// What each version added or changed. A table not named keeps its previous
// definition. New tables carry the indexes they have today unless a later
// version changes them.
const std::vector<VersionChanges>& history() {
  // Built once, on the first call. Every version from 23 to 66 must appear here, because
  // buildSchema asks schemaStep for each integer in that range and std::map::at throws for any
  // version that is missing.
  static const std::vector<VersionChanges> kHistory = {
      {23,
       {
           {"products", "++id,name,barcode,category"},
           {"categories", "++id,name"},
           {"sales", "++id,date,customerName,customerId,shiftId,paymentMethod"},
           {"purchases", "++id,date,supplierName"},
           {"expenses", "++id,date,category"},
           {"customers", "++id,name,phone"},
           {"suppliers", "++id,name,phone"},
           {"returns", "++id,date,saleId"},
           {"supplierPayments", "++id,date,supplierId"},
           {"customerPayments", "++id,date,customerId"},
           {"purchaseReturns", "++id,date,purchaseId"},
           {"shifts", "++id,startTime,status"},
           {"shiftCashMovements", "++id,shiftId,time"},
           {"staff", "++id,name,roleId,status,username"},
           {"roles", "++id,name"},
           {"settings", "id,userId"},
           {"treasuries", "++id,name,type"},
           {"treasuryMovements", "id,treasuryId,type,date"},
           {"inventoryMovements", "++id,productId,type,date"},
           {"auditLogs", "++id,date,action,entityType"},
           {"staffPayments", "++id,staffId,date,interval"},
           {"services", "++id,name,category,isArchived"},
           {"workOrders", "++id,date,customerId,status,assignedTo"},
           {"syncQueue", "++id,tableName,action,status,createdAt"},
           {"notifications", "++id,type,isRead,createdAt,entityId"},
           {"pendingTransfers", "++id,shiftId,status,closedAt"},
           {"warehouses", "++id,name,status,isDefault"},
           {"warehouseExpenses", "++id,warehouseId,type,category,date"},
           {"warehouseTransfers", "++id,fromWarehouseId,toWarehouseId,productId,date"},
           {"inventoryCounts", "++id,warehouseId,status,startedAt"},
           {"inventoryCountItems", "++id,countId,productId"},
       }},
      {24, {{"products", "++id,name,barcode,category,sku,status"}}},
      {25, {{"products", "++id,name,barcode,category,sku,status,productType"}}},
      {26,
       {{"sales", "++id,date,customerName,customerId,shiftId,paymentMethod,loyaltyRedeemed"},
        {"loyaltyRedemptions", "++id,redeemedAt,customerId,linkedSaleId"}}},
      {27, {{"customerTasks", "++id,customerId,type,priority,isDismissed,generatedAt"}}},
      {28, {{"tenantRegistry", "++id,tenantId,isActive,createdAt"}}},
      {29, {{"purchases", "++id,date,supplierName,supplierId"}}},
      {30, {{"syncQueue", "++id,tableName,action,status,createdAt,branchId"}}},
      {31,
       {{"tasks", "++id,type,category,priority,status,smartSource,createdAt"},
        {"reminders", "++id,isActive,nextTriggerAt,repeat,createdAt"}}},
      {32, {{"purchases", "++id,invoiceCode,date,supplierName,supplierId"}}},
      {33, {{"treasuryMovements", "++id,treasuryId,type,date"}}},
      {34, {}},
      {35, {{"syncQueue", "++id,tableName,action,status,createdAt,tenantId"}}},
      {36,
       {{"productVariants", "++id,productId,barcode"}, {"productAttributes", "++id,productId"}}},
      {37,
       {{"partners", "++id,name,status,joinDate"},
        {"partnerTransactions", "++id,partnerId,type,date,distributionId"}}},
      {38, {{"profitDistributions", "++id,date,periodStart,periodEnd"}}},
      {39,
       {{"sales",
         "++id,date,customerName,customerId,shiftId,paymentMethod,loyaltyRedeemed,invoiceCode"}}},
      {40, {{"purchases", "++id,invoiceCode,date,supplierName,supplierId,sourceDocId"}}},
      {41, {{"markdownCampaigns", "++id,productId,status,startedAt,closedAt"}}},
      {42,
       {{"fixedAssets", "++id,name,category,status,startDate"},
        {"equityEntries", "++id,type,date"}}},
      {43, {{"inventoryCounts", "++id,warehouseId,status,startedAt"}}},
      {44,
       {{"sales", "++id,date,customerName,customerId,shiftId,paymentMethod,loyaltyRedeemed,status"}}},
      {45,
       {{"sales",
         "++id,date,customerName,customerId,shiftId,paymentMethod,loyaltyRedeemed,status,"
         "invoiceCode"}}},
      {46,
       {{"sales",
         "++id,date,customerName,customerId,shiftId,paymentMethod,loyaltyRedeemed,status,"
         "&invoiceCode"}}},
      {47,
       {{"parties", "++id,name,phone,partyType,taxId,isActive"},
        {"partyGroups", "++id,name"},
        {"partyGroupMembers", "++id,partyId,groupId,[partyId+groupId]"},
        {"partyBankAccounts", "++id,partyId"},
        {"partyContacts", "++id,partyId"},
        {"partyDocuments", "++id,partyId,status"},
        {"partyRiskAssessments", "++id,&partyId,band"},
        {"customers", nullptr},
        {"suppliers", nullptr}}},
      {48,
       {{"treasuries", "++id,name,type,branchId,isActive"},
        {"treasuryMovements", "++id,treasuryId,type,date,partyId,sourceType"},
        {"cashSessions", "++id,treasuryId,status,openedAt"}}},
      {49, {}},
      {50, {{"products", "++id,name,&barcode,category,sku,status,productType"}}},
      {51, {{"shiftCashMovements", "++id,shiftId,time,treasuryId"}}},
      {52, {{"branches", "++id,name,isDefault,isActive"}}},
      {53,
       {{"warehouses", "++id,name,status,isDefault,branchId"},
        {"shifts", "++id,startTime,status,branchId"}}},
      {54, {{"inventoryMovements", "++id,productId,type,date,branchId"}}},
      {55,
       {{"branchTransfers", "++id,sourceBranchId,targetBranchId,status,createdAt,branchId"},
        {"branchTransferItems", "++id,transferId,productId"}}},
      {56, {{"branchPriceOverrides", "++id,productId,branchId,&[productId+branchId]"}}},
      {57,
       {{"sales",
         "++id,date,customerName,customerId,shiftId,paymentMethod,loyaltyRedeemed,status,"
         "&invoiceCode,exchangeGroupId"},
        {"returns", "++id,date,saleId,exchangeGroupId"}}},
      {58,
       {{"b2bLinks", "++id,&serverId,supplierTenantId,requesterTenantId,status,partyLocalId"},
        {"b2bOrders",
         "++id,&clientOrderId,serverId,direction,status,linkServerId,lastEventAt,orderNo"},
        {"b2bOrderItems", "++id,orderLocalId,gtin"},
        {"b2bOrderEvents", "++id,orderLocalId,at"},
        {"b2bItemMap", "++id,&[senderTenantId+itemKey]"},
        {"b2bOutbox", "++id,kind,clientOrderId,createdAt"}}},
      {59, {{"staff", "++id,name,roleId,status,username,supabaseUid"}}},
      {60, {{"deliveries", "++id,saleId,status,settlement,createdAt,branchId"}}},
      {61, {{"inventoryMovements", "++id,productId,type,date,branchId,referenceId"}}},
      {62, {{"partnerOwnershipEvents", "++id,date,partnerId,kind"}}},
      {63, {{"expenses", "++id,date,category,shiftId"}}},
      // A retried treasury operation finds its earlier movement by one index
      // probe (request_keys.h) instead of reading the treasury's movements.
      {64, {{"treasuryMovements", "++id,treasuryId,type,date,partyId,sourceType,[treasuryId+requestKey]"}}},
      // The products' search index (kProductSearchVersion): no record table
      // changes; the index is built beside them.
      {65, {}},
      // The units sold of every product (kProductUnitsSoldVersion): kept
      // beside the record tables, which do not change.
      {66, {}},
  };
  return kHistory;
}

// Accepts only non-empty ASCII letters, digits and underscores: "productId" passes, while "product
// Id" and "" fail. The unsigned char parameter keeps std::isalnum away from negative char values.
bool isFieldName(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_';
  });
}

// Keeps empty parts, so "a,,b" gives {"a", "", "b"} and "" gives {""}. The result is never empty,
// which lets parseTableDef read front() without a check.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    // When no separator is left, end is npos, and substr clamps the huge length to the rest of the
    // text.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Replays every step from the oldest version up to `version`. Tables keep the position where they
// first appeared, because a redefinition overwrites in place. For example, at 48 `treasuries`
// stays where version 23 put it, while `cashSessions` goes to the end.
std::vector<TableDef> buildSchema(int version) {
  std::vector<TableDef> tables;
  for (int v = kOldestSchemaVersion; v <= version; ++v) {
    const SchemaStep& step = schemaStep(v);
    // Within a step, removals run before redefinitions. A name that is not present is simply not
    // erased.
    for (const std::string& removed : step.removed) {
      std::erase_if(tables, [&](const TableDef& t) { return t.name == removed; });
    }
    for (const TableDef& table : step.redefined) {
      auto existing = std::find_if(tables.begin(), tables.end(),
                                   [&](const TableDef& t) { return t.name == table.name; });
      // Replacing the whole TableDef drops the indexes the earlier definition had. Version 64, for
      // example, lists every index of treasuryMovements again.
      if (existing != tables.end()) {
        *existing = table;
      } else {
        tables.push_back(table);
      }
    }
  }
  return tables;
}

}  // namespace

// Compares the full index name, brackets included ("[productId+branchId]"). The '&' is not part of
// the name, because parseTableDef strips it first.
const IndexDef* TableDef::findIndex(std::string_view indexName) const {
  for (const IndexDef& index : indexes) {
    if (index.name == indexName) return &index;
  }
  return nullptr;
}

// Example: "++id,&barcode,[productId+branchId]" gives an auto-increment key, a unique single-field
// index named "barcode", and a plain compound index on productId then branchId.
TableDef parseTableDef(std::string_view table, std::string_view definition) {
  const auto fail = [&](std::string_view why) {
    throw std::invalid_argument("table " + std::string(table) + ": " + std::string(why));
  };
  TableDef def;
  def.name = std::string(table);
  if (!isFieldName(table)) fail("bad table name");
  const std::vector<std::string_view> parts = split(definition, ',');
  // An empty definition splits to {""}, matches neither key form and throws.
  if (parts.front() == "++id") {
    def.key = KeyKind::kAutoIncrement;
  } else if (parts.front() == "id") {
    // `settings` is the one table keyed by a text id its writer chooses.
    def.key = table == "settings" ? KeyKind::kText : KeyKind::kInteger;
  } else {
    fail("the key must be ++id or id");
  }
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    IndexDef index;
    // With the '&' removed, "&invoiceCode" (version 46) and "invoiceCode" (version 45) carry the
    // same index name and differ only in `unique`.
    if (part.starts_with('&')) {
      index.unique = true;
      part.remove_prefix(1);
    }
    index.name = std::string(part);
    // "[partyId+groupId]" loses its brackets and splits on '+' into partyId and groupId. "[a+]"
    // throws because its empty second field is not a field name.
    if (part.starts_with('[') && part.ends_with(']')) {
      for (std::string_view field : split(part.substr(1, part.size() - 2), '+')) {
        if (!isFieldName(field)) fail("bad compound index " + std::string(part));
        index.fields.emplace_back(field);
      }
      // A single bracketed field such as "[a]" throws here.
      if (index.fields.size() < 2) fail("a compound index needs two fields");
    } else {
      if (!isFieldName(part)) fail("bad index " + std::string(part));
      index.fields.emplace_back(part);
    }
    // Names exclude the '&', so "barcode,&barcode" counts as the same index listed twice.
    if (def.findIndex(index.name) != nullptr) fail("index listed twice: " + index.name);
    def.indexes.push_back(std::move(index));
  }
  return def;
}

// The lambda parses the whole history on the first call and stores it in a function-local static.
// If a definition throws, that static stays uninitialised and the next call tries again.
const SchemaStep& schemaStep(int version) {
  static const std::map<int, SchemaStep> kSteps = [] {
    std::map<int, SchemaStep> steps;
    for (const VersionChanges& changes : history()) {
      // Aggregate order is version, then redefined, then removed.
      SchemaStep step{changes.version, {}, {}};
      for (const TableChange& change : changes.tables) {
        if (change.definition == nullptr) {
          step.removed.emplace_back(change.table);
        } else {
          step.redefined.push_back(parseTableDef(change.table, change.definition));
        }
      }
      steps.emplace(changes.version, std::move(step));
    }
    return steps;
  }();
  // Throws std::out_of_range for a version that has no entry in the history.
  return kSteps.at(version);
}

// Returns a reference into the cache. std::map nodes do not move when other versions are inserted,
// so a returned vector stays at the same address while the cache grows.
const std::vector<TableDef>& schemaAt(int version) {
  if (version < kOldestSchemaVersion || version > kSchemaVersion) {
    throw std::out_of_range("no schema version " + std::to_string(version));
  }
  // The mutex serialises both the map lookup and the build, so two threads asking for a version
  // that is not yet built do not replay it side by side.
  static std::mutex mutex;
  static std::map<int, std::vector<TableDef>> built;
  std::lock_guard lock(mutex);
  // Only the first request for a version builds its vector; later requests return the stored one.
  auto [it, inserted] = built.try_emplace(version);
  if (inserted) it->second = buildSchema(version);
  return it->second;
}

}  // namespace kaveno::store
