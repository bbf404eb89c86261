// The fire-and-forget copies reaching our cloud server: an audit entry lands
// in audit_logs for the tenant, an error report in client_errors, with the
// columns the cloud schema names.

#include "sync/cloud_outbox.h"

#include <gtest/gtest.h>

#include "cloud/pg.h"
#include "cloud/testing/cloud_environment.h"
#include "store/session_context.h"
#include "store/store.h"
#include "store/store_test_fixture.h"
#include "sync/audit_log.h"
#include "sync/client_error_reports.h"

namespace kaveno::sync {
namespace {

using cloud::testing::CloudEnvironment;

class CloudOutboxCloudTest : public ::testing::Test {
 protected:
  // Each fixture gets its own numbered account and tenant, so the tests share no rows. The config
  // is built directly with an empty image address, so the environment fallback does not apply.
  CloudOutboxCloudTest()
      : account_(CloudEnvironment::confirmedAccount("outbox." + std::to_string(++next_) + "@example.com")),
        tenant_(CloudEnvironment::createTenant(account_, "outbox shop")),
        cloud_(CloudConfig{"http://127.0.0.1:" + std::to_string(CloudEnvironment::port()), CloudEnvironment::apiKey(),
                           ""},
               [token = account_.accessToken] { return token; }) {}

  static inline std::atomic<int> next_{0};
  cloud::testing::Account account_;
  std::string tenant_;
  CloudClient cloud_;
  // Declared after cloud_, so it is built after it and destroyed before it. The worker may call
  // cloud_ until the outbox's destructor joins it.
  CloudOutbox outbox_{cloud_};
};

TEST_F(CloudOutboxCloudTest, AnAuditEntryIsCopiedToTheTenantsAuditLogs) {
  store::testing::ScratchFolder folder;
  auto shop = store::Store::open(folder.file("shop.db"));
  store::setSyncIdentity(shop->deviceStorage(), {tenant_, "owner"});
  // Copies go to this outbox only for the one write and are unrouted before the fixture's outbox
  // is destroyed.
  routeAuditCopies(&outbox_);
  writeAuditEntry(*shop, {"delete", "sale", 1000000042, "مدير", "حذف فاتورة INV-7"});
  routeAuditCopies(nullptr);
  // Posting is asynchronous, so the select must wait until the row has been sent.
  outbox_.waitUntilIdle();

  const auto rows = cloud_.select("audit_logs", "select=device_id,action,entity_type,entity_id,user_name,details,"
                                                "user_id&tenant_id=eq." + tenant_);
  ASSERT_EQ(rows.size(), 1u) << rows.dump();
  EXPECT_EQ(rows[0]["device_id"], store::deviceId(shop->deviceStorage()));
  EXPECT_EQ(rows[0]["action"], "delete");
  EXPECT_EQ(rows[0]["entity_type"], "sale");
  // The numeric entity id is stored as text.
  EXPECT_EQ(rows[0]["entity_id"], "1000000042");
  EXPECT_EQ(rows[0]["user_name"], "مدير");
  EXPECT_EQ(rows[0]["details"], "[critical] حذف فاتورة INV-7");
  EXPECT_EQ(rows[0]["user_id"], account_.userId);
}

TEST_F(CloudOutboxCloudTest, AnErrorReportLandsInClientErrorsCutToTheColumnLimits) {
  // The report sink posts each row into the outbox as a client_errors insert.
  ClientErrorReports reports([this](nlohmann::json row) { outbox_.post("client_errors", std::move(row)); },
                             "v0.1.25");
  const std::string marker = "outbox-" + tenant_;
  // Arabic text over the limit: the cut must fit the column's character
  // check, or the insert would be refused.
  const std::string message = marker + " " + std::string(2000, 'x') + "خطأ";
  // The message runs past 1000 characters and must come back cut to exactly 1000. The stack is
  // 3999 characters plus an emoji and must come back as 3999, so the emoji is dropped whole.
  ASSERT_EQ(reports.report({message, std::string(3999, 's') + "😀", "window.onerror", "WebKit"},
                           {true, true, true, tenant_}),
            ReportOutcome::Sent);
  outbox_.waitUntilIdle();

  // Reads the table through a superuser database connection rather than through the REST client.
  cloud::PgConnection db(CloudEnvironment::superuserUrl());
  const auto found = db.exec(
      "select tenant_id::text, length(message), length(stack), context, app_version, user_id::text "
      "from public.client_errors where message like $1",
      {marker + "%"});
  ASSERT_EQ(found.rows(), 1);
  EXPECT_EQ(found.text(0, 0), tenant_);
  // length() counts characters, not bytes.
  EXPECT_EQ(found.text(0, 1), "1000");
  EXPECT_EQ(found.text(0, 2), "3999");  // half an emoji is never kept
  EXPECT_EQ(found.text(0, 3), "window.onerror");
  EXPECT_EQ(found.text(0, 4), "v0.1.25");
  EXPECT_EQ(found.text(0, 5), account_.userId);
}

}  // namespace
}  // namespace kaveno::sync
