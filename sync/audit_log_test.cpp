/*
 * Tests the severity rules case by case, then, in a fixture with a fresh store on a fixed clock,
 * checks the local row written for an entry, that a cloud copy goes only through a configured
 * outbox once the device has a tenant, and that a throwing sender neither loses the local row nor
 * throws to the caller. Sent copies are collected under a mutex and read only after waitUntilIdle.
 */
#include "sync/audit_log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "store/session_context.h"
#include "store/store.h"
#include "store/store_test_fixture.h"
#include "sync/cloud_outbox.h"

namespace kaveno::sync {
namespace {

using store::Record;

TEST(AuditSeverity, TheFirstRuleWhoseWordsBothOccurDecides) {
  struct Case {
    const char* action;
    const char* entityType;
    const char* severity;
  };
  // The cases cover all twelve rules, the first-match order, and fallbacks to "low" when only one
  // word of a rule occurs, including empty input.
  const Case cases[] = {
      {"delete", "sale", "critical"},
      {"delete", "purchase", "critical"},
      {"adjust", "inventory", "critical"},
      {"delete", "return", "critical"},
      {"delete", "purchaseReturn", "critical"},  // "purchase" matches before "return"
      {"delete", "product", "high"},
      {"delete", "customer", "high"},
      {"delete", "supplier", "high"},
      {"delete", "staff", "high"},
      {"delete", "expense", "medium"},
      {"delete", "shift", "medium"},
      {"update", "staff", "medium"},
      {"create", "return", "medium"},
      {"create", "sale", "low"},
      {"update", "product", "low"},
      {"adjust", "product", "low"},  // a stock adjustment is audited on the product
      {"delete", "treasury", "low"},
      {"payment", "customer", "low"},
      {"", "", "low"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(severityOf(c.action, c.entityType), c.severity) << c.action << ":" << c.entityType;
  }
}

class AuditEntryTest : public ::testing::Test {
 protected:
  void SetUp() override { shop = store::Store::open(folder.file("shop.db"), options()); }
  // Clears the global route after each test so that no later write posts to an outbox that has
  // already gone out of scope.
  void TearDown() override { routeAuditCopies(nullptr); }

  store::StoreOptions options() {
    store::StoreOptions o;
    o.clock = &clock;
    return o;
  }

  void send(const std::string& table, const nlohmann::json& row) {
    std::lock_guard lock(mutex);
    sent.push_back({{"table", table}, {"row", row}});
  }

  store::testing::ScratchFolder folder;
  store::testing::FixedClock clock{std::chrono::sys_days(std::chrono::year(2025) / 3 / 4) + std::chrono::hours(10)};
  std::unique_ptr<store::Store> shop;
  std::mutex mutex;
  std::vector<nlohmann::json> sent;  // guarded by mutex
};

TEST_F(AuditEntryTest, TheLocalRowCarriesItsSeverityTag) {
  writeAuditEntry(*shop, {"delete", "sale", 42, "مدير", "حذف فاتورة INV-7"});
  // "adjust:product" holds no "inventory", so no rule matches and the row is tagged low.
  writeAuditEntry(*shop, {"adjust", "product", 7, "System", "تم تعديل رصيد المخزون"});
  const auto rows = shop->all("auditLogs");
  ASSERT_EQ(rows.size(), 2u);
  // The fixed clock's time, written as ISO text with milliseconds and a Z suffix.
  EXPECT_EQ(rows[0]["date"], "2025-03-04T10:00:00.000Z");
  EXPECT_EQ(rows[0]["action"], "delete");
  EXPECT_EQ(rows[0]["entityType"], "sale");
  EXPECT_EQ(rows[0]["entityId"], 42);
  EXPECT_EQ(rows[0]["userName"], "مدير");
  EXPECT_EQ(rows[0]["details"], "[critical] حذف فاتورة INV-7");
  EXPECT_EQ(rows[1]["details"], "[low] تم تعديل رصيد المخزون");
}

TEST_F(AuditEntryTest, TheCloudCopyGoesOnlyWithAConfiguredBackendAndATenant) {
  CloudOutbox configured([this](const std::string& t, const nlohmann::json& r) { send(t, r); }, true);
  routeAuditCopies(&configured);
  // The outbox is configured but the device has no sync identity yet, so this entry is stored
  // locally and sends nothing.
  writeAuditEntry(*shop, {"delete", "product", 5, "سامر", "بلا مستأجر"});  // no tenant yet
  store::setSyncIdentity(shop->deviceStorage(), {"tenant-1", "owner"});
  writeAuditEntry(*shop, {"delete", "product", 5, "سامر", "حذف منتج"});
  configured.waitUntilIdle();

  CloudOutbox offline([this](const std::string& t, const nlohmann::json& r) { send(t, r); }, false);
  routeAuditCopies(&offline);
  // The tenant is set now, but this outbox is not configured, so the copy is skipped; all three
  // entries still land locally, as the count below checks.
  writeAuditEntry(*shop, {"delete", "product", 6, "سامر", "بلا سحابة"});
  offline.waitUntilIdle();
  routeAuditCopies(nullptr);

  EXPECT_EQ(shop->count("auditLogs"), 3);
  std::lock_guard lock(mutex);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["table"], "audit_logs");
  // Only the second entry was sent; its numeric id travels as the text "5" and its details keep
  // the "[high]" tag.
  EXPECT_EQ(sent[0]["row"], (nlohmann::json{{"tenant_id", "tenant-1"},
                                            {"device_id", store::deviceId(shop->deviceStorage())},
                                            {"action", "delete"},
                                            {"entity_type", "product"},
                                            {"entity_id", "5"},
                                            {"user_name", "سامر"},
                                            {"details", "[high] حذف منتج"}}));
}

TEST_F(AuditEntryTest, AFailedCloudCopyLeavesTheLocalEntryAndTheCallerAlone) {
  // The sender throws on every copy; the entry must still be stored and writeAuditEntry must
  // return normally.
  CloudOutbox refusing([](const std::string&, const nlohmann::json&) { throw std::runtime_error("refused"); }, true);
  routeAuditCopies(&refusing);
  store::setSyncIdentity(shop->deviceStorage(), {"tenant-1", "owner"});
  EXPECT_NO_THROW(writeAuditEntry(*shop, {"update", "staff", "staff_4", "مدير", "تغيير الدور"}));
  refusing.waitUntilIdle();
  routeAuditCopies(nullptr);
  const auto rows = shop->all("auditLogs");
  ASSERT_EQ(rows.size(), 1u);
  // A text id stays text in the local row.
  EXPECT_EQ(rows[0]["entityId"], "staff_4");
  EXPECT_EQ(rows[0]["details"], "[medium] تغيير الدور");
}

}  // namespace
}  // namespace kaveno::sync
