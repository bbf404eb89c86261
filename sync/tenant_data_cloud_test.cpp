// The remote-reset check against our cloud server: a reset seen already
// leaves the device alone, a later one wipes it once.

#include "sync/tenant_data.h"

#include <gtest/gtest.h>

#include "cloud/pg.h"
#include "cloud/testing/cloud_environment.h"
#include "store/session_context.h"
#include "store/store.h"
#include "store/store_test_fixture.h"

namespace kaveno::sync {
namespace {

using cloud::testing::CloudEnvironment;
using store::Record;

TEST(TenantDataCloudTest, OnlyALaterResetWipesAndOnlyOnce) {
  const auto account = CloudEnvironment::confirmedAccount("reset.check@example.com");
  const std::string tenant = CloudEnvironment::createTenant(account, "reset shop");
  store::testing::ScratchFolder folder;
  auto shop = store::Store::open(folder.file("shop.db"));
  store::setSyncIdentity(shop->deviceStorage(), {tenant, "owner"});
  CloudClient cloud(CloudConfig{"http://127.0.0.1:" + std::to_string(CloudEnvironment::port()),
                                CloudEnvironment::apiKey(), ""},
                    [token = account.accessToken] { return token; });
  const auto resetAt = [&](const std::string& time) {
    cloud::PgConnection(CloudEnvironment::superuserUrl())
        .exec("update public.tenants set reset_at = $1::timestamptz where id = $2::uuid", {time, tenant});
  };
  const auto customer = shop->add("parties", Record{{"name", "سعاد"}});

  // Never reset: nothing to do.
  EXPECT_FALSE(checkRemoteReset(*shop, cloud, tenant));

  // A reset this device saw already (its own, say) leaves it alone.
  resetAt("2026-12-01 10:00:00.250+00");
  markResetSeenFromServer(shop->deviceStorage(), cloud, tenant);
  EXPECT_FALSE(checkRemoteReset(*shop, cloud, tenant));
  EXPECT_TRUE(shop->get("parties", customer));

  // Another device's later reset wipes, and only the first check does.
  resetAt("2026-12-01 10:00:00.251+00");
  EXPECT_TRUE(checkRemoteReset(*shop, cloud, tenant));
  EXPECT_FALSE(shop->get("parties", customer));
  const auto afterwards = shop->add("parties", Record{{"name", "بعد المسح"}});
  EXPECT_FALSE(checkRemoteReset(*shop, cloud, tenant));
  EXPECT_TRUE(shop->get("parties", afterwards));
}

}  // namespace
}  // namespace kaveno::sync
