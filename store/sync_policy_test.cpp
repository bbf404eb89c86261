/*
 * Checks the policy list against the schema at kSchemaVersion: each table has exactly one policy,
 * reasons go only with non-synchronised tables, the kSync entries lead in kSyncTables order,
 * lookups by name answer as listed, and cloud names follow the camel-to-snake rule with its one
 * exception.
 */
#include "store/sync_policy.h"

#include <gtest/gtest.h>

#include <set>

#include "store/schema.h"

namespace kaveno::store {
namespace {

TEST(SyncPolicy, EveryCurrentTableHasExactlyOnePolicy) {
  std::set<std::string_view> tables;
  for (const TableDef& table : schemaAt(kSchemaVersion)) tables.insert(table.name);
  std::set<std::string_view> withPolicy;
  for (const TablePolicy& policy : tablePolicies()) {
    EXPECT_TRUE(withPolicy.insert(policy.table).second) << policy.table << " listed twice";
    // A reason is empty exactly when the policy is kSync, so a synchronised table given a reason,
    // or any other table left without one, fails here.
    EXPECT_EQ(policy.reason.empty(), policy.policy == SyncPolicy::kSync) << policy.table;
  }
  EXPECT_EQ(withPolicy, tables);
  EXPECT_EQ(tablePolicies().size(), 62u);

  // The synchronised ones come first, in kSyncTables order.
  for (std::size_t i = 0; i < kSyncTables.size(); ++i) {
    EXPECT_EQ(tablePolicies()[i].table, kSyncTables[i]);
    EXPECT_EQ(tablePolicies()[i].policy, SyncPolicy::kSync);
  }
  EXPECT_EQ(syncPolicyOf("syncQueue"), SyncPolicy::kInfra);
  EXPECT_EQ(syncPolicyOf("b2bOrders"), SyncPolicy::kExternal);
  EXPECT_EQ(syncPolicyOf("notifications"), SyncPolicy::kDerived);
  EXPECT_EQ(syncPolicyName(*syncPolicyOf("auditLogs")), "local-only");
  // "customers" is not in the policy list, so the lookup is expected to give nullopt rather than a
  // policy.
  EXPECT_FALSE(syncPolicyOf("customers").has_value());
  EXPECT_TRUE(isSyncTable("b2bItemMap"));
  EXPECT_FALSE(isSyncTable("b2bOutbox"));
}

TEST(SyncPolicy, CloudTableNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"purchaseReturns", "purchase_returns"}, {"shiftCashMovements", "shift_cash_movements"},
      {"b2bItemMap", "b2b_item_map"},          {"products", "products"},
      {"tasks", "sync_tasks"},                 {"inventoryCountItems", "inventory_count_items"},
  };
  for (const auto& [local, cloud] : cases) EXPECT_EQ(toSupabaseTable(local), cloud);
}

}  // namespace
}  // namespace kaveno::store
