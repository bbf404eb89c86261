// Binding the device to a tenant, and the owner's device tools, without a
// cloud: what is wiped, what is kept, and what is refused.

#include "sync/tenant_data.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "store/change_capture.h"
#include "store/id_band.h"
#include "store/session_context.h"
#include "store/store.h"
#include "store/store_test_fixture.h"
#include "store/user_error.h"
#include "sync/device_tools.h"

namespace kaveno::sync {
namespace {

using store::Record;

// Each test gets a fresh store whose id band is reserved from a pinned draw of 6. The band key
// therefore exists before any test reads it.
class TenantDataTest : public ::testing::Test {
 protected:
  TenantDataTest() : store_(store::Store::open(folder_.file("shop.db"))) {
    store::testing::PinnedRandom draw({6});
    store::reserveIdBand(*store_, draw);
  }

  // Sets both the stored identity and the capture tenant, as bindTenant does after its check, but
  // without any wipe.
  void bindTo(const std::string& tenant) {
    store::setSyncIdentity(store_->deviceStorage(), {tenant, "owner"});
    store::setCaptureTenantId(*store_, tenant);
  }

  store::testing::ScratchFolder folder_;
  std::unique_ptr<store::Store> store_;
};

TEST_F(TenantDataTest, OnlyAnotherTenantWipesTheDevice) {
  struct Case {
    const char* bound;  // nullptr: never signed in
    const char* signingInTo;
    bool wiped;
  };
  // Covers three cases: a device never signed in keeps its data, re-signing into the same tenant
  // keeps it, and only a different tenant wipes.
  const Case cases[] = {{nullptr, "tenant-a", false}, {"tenant-a", "tenant-a", false}, {"tenant-a", "tenant-b", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bound ? c.bound : "none") + " → " + c.signingInTo);
    // Each case opens its own folder and store, so one case's wipe cannot affect the next.
    store::testing::ScratchFolder folder;
    auto shop = store::Store::open(folder.file("shop.db"));
    if (c.bound) store::setSyncIdentity(shop->deviceStorage(), {c.bound, "owner"});
    const auto customer = shop->add("parties", Record{{"name", "سعاد"}});
    // appSettings is one of the shop keys a wipe removes, so its presence shows whether the wipe
    // ran.
    shop->deviceStorage().set("appSettings", R"({"appearance":{"companyName":"متجر"}})");

    EXPECT_EQ(bindTenant(*shop, c.signingInTo, "owner"), c.wiped);
    EXPECT_EQ(shop->get("parties", customer).has_value(), !c.wiped);
    EXPECT_EQ(shop->deviceStorage().get("appSettings").has_value(), !c.wiped);
    // Whatever the case, the stored identity ends as the tenant being signed into.
    EXPECT_EQ(store::syncIdentity(shop->deviceStorage())->tenantId, c.signingInTo);
  }
}

TEST_F(TenantDataTest, AWipeKeepsTheDeviceIdentityAndQueuesNothing) {
  bindTo("tenant-a");
  store_->add("products", Record{{"name", "شاي"}});
  const auto deviceId = store_->deviceStorage().get(store::kDeviceIdKey);
  const auto band = store_->deviceStorage().get(store::kIdBandKey);
  // Per-tenant lists are not shop keys, so this entry must survive the wipe.
  listTenant(store_->deviceStorage(), kFirstPullKey, "tenant-a");

  wipeLocalTenantData(*store_, "tenant-a");
  EXPECT_EQ(store_->count("products"), 0);
  // The wipe clears the queue table along with every other table, and with capture paused it
  // queues no deletions, so nothing is left to push.
  EXPECT_EQ(store_->count("syncQueue"), 0);
  EXPECT_EQ(store_->deviceStorage().get(store::kDeviceIdKey), deviceId);
  EXPECT_EQ(store_->deviceStorage().get(store::kIdBandKey), band);
  EXPECT_TRUE(tenantListed(store_->deviceStorage(), kFirstPullKey, "tenant-a"));
}

TEST_F(TenantDataTest, DeviceToolsNeedTheirWordAndWipeOnlyAfterASafetyCopy) {
  bindTo("tenant-a");
  const auto product = store_->add("products", Record{{"name", "شاي"}});
  const auto customer = store_->add("parties", Record{{"name", "سعاد"}});
  DeviceToolEnvironment environment{.store = *store_, .tenantId = "tenant-a"};

  try {
    // The tool only runs on its exact confirming phrase; a partial word throws a UserError naming
    // the full phrase.
    runDeviceTool(environment, "delete_products", "حذف");
    FAIL() << "a wrong word ran the tool";
  } catch (const UserError& error) {
    EXPECT_STREQ(error.what(), "اكتب \"حذف المنتجات\" للتأكيد");
  }
  EXPECT_TRUE(store_->get("products", product));

  // Counted before the tool runs, so the check below shows the deletions went unqueued.
  const auto queuedBefore = store_->count("syncQueue");
  const auto outcome = runDeviceTool(environment, "delete_products", "حذف المنتجات");
  EXPECT_EQ(outcome.message, "تم حذف جميع المنتجات والأقسام بنجاح");
  EXPECT_FALSE(store_->get("products", product));
  // Parties survive, so the tool empties the catalogue only.
  EXPECT_TRUE(store_->get("parties", customer));
  // The cloud keeps the catalogue: the wipe is not queued as deletions.
  EXPECT_EQ(store_->count("syncQueue"), queuedBefore);
  bool copied = false;
  for (const auto& entry : std::filesystem::directory_iterator(store_->file().parent_path())) {
    // The safety copy sits beside the database, named after it with a before- suffix.
    copied |= entry.path().filename().string().starts_with("shop.db.before-");
  }
  EXPECT_TRUE(copied);

  // Without a cloud, a factory reset empties the device but keeps its id.
  const auto deviceId = store_->deviceStorage().get(store::kDeviceIdKey);
  // A factory reset returns a reload delay, clears the sync identity and empties the tables.
  const auto reset = runDeviceTool(environment, "factory_reset", "إعادة الضبط");
  EXPECT_EQ(reset.reloadAfterMs, 1800);
  EXPECT_FALSE(store_->get("parties", customer));
  EXPECT_FALSE(store::syncIdentity(store_->deviceStorage()));
  // The device id must survive the reset.
  EXPECT_EQ(store_->deviceStorage().get(store::kDeviceIdKey), deviceId);
}

}  // namespace
}  // namespace kaveno::sync
