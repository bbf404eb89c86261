#pragma once
// Which local tables travel to the cloud, and why the others do not. Every
// loop over the synchronised tables follows the order of kSyncTables.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kaveno::store {

enum class SyncPolicy {
  kSync,       // captured, pushed and pulled
  kDerived,    // rebuilt on the device from synchronised data; backed up
  kLocalOnly,  // stays on the device; backed up
  kExternal,   // carried by its own engine (trading network)
  kInfra,      // transport state: neither synchronised nor backed up
};

struct TablePolicy {
  std::string_view table;
  SyncPolicy policy;
  std::string_view reason;  // recorded with every policy other than kSync
};

inline constexpr std::array<std::string_view, 47> kSyncTables = {
    "products",          "categories",          "sales",
    "purchases",         "expenses",            "returns",
    "purchaseReturns",   "deliveries",          "parties",
    "partyGroups",       "partyGroupMembers",   "partyBankAccounts",
    "partyContacts",     "partyDocuments",      "customerPayments",
    "supplierPayments",  "warehouses",          "warehouseTransfers",
    "warehouseExpenses", "inventoryMovements",  "inventoryCounts",
    "inventoryCountItems", "pendingTransfers",  "roles",
    "staff",             "services",            "workOrders",
    "shifts",            "shiftCashMovements",  "treasuries",
    "treasuryMovements", "staffPayments",       "loyaltyRedemptions",
    "customerTasks",     "tasks",               "partners",
    "partnerTransactions", "profitDistributions", "partnerOwnershipEvents",
    "fixedAssets",       "equityEntries",       "productVariants",
    "productAttributes", "cashSessions",        "markdownCampaigns",
    "branches",          "b2bItemMap",
};

// The 62 tables of the current schema: the synchronised ones in kSyncTables
// order, then the 15 others.
std::span<const TablePolicy> tablePolicies();

// nullopt for a table the current schema does not have.
std::optional<SyncPolicy> syncPolicyOf(std::string_view table);
bool isSyncTable(std::string_view table);
std::string_view syncPolicyName(SyncPolicy policy);  // "sync", "local-only", ...

// The cloud table of a local table: camel case to snake case
// (purchaseReturns → purchase_returns), except tasks → sync_tasks.
std::string toSupabaseTable(std::string_view localTable);

}  // namespace kaveno::store
