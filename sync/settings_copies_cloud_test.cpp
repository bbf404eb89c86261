// The settings copies through our cloud server: one device pushes, another
// pulls at sign-in.

#include "sync/settings_copies.h"

#include <gtest/gtest.h>

#include <atomic>

#include "cloud/testing/cloud_environment.h"
#include "store/app_settings.h"
#include "store/store_test_fixture.h"

namespace kaveno::sync {
namespace {

using cloud::testing::CloudEnvironment;
using store::Record;

// Each test signs up a new confirmed account with its own tenant, and keeps two device files that
// share one cloud client and that tenant.
class SettingsCopiesCloudTest : public ::testing::Test {
 protected:
  SettingsCopiesCloudTest()
      : account_(CloudEnvironment::confirmedAccount("settings." + std::to_string(++next_) + "@example.com")),
        tenant_(CloudEnvironment::createTenant(account_, "settings shop")),
        cloud_(CloudConfig{"http://127.0.0.1:" + std::to_string(CloudEnvironment::port()), CloudEnvironment::apiKey(),
                           ""},
               [token = account_.accessToken] { return token; }) {}

  // The context uses the default system clock.
  SettingsCopyContext on(store::DeviceStorage& storage) { return {storage, cloud_, tenant_}; }

  void change(store::DeviceStorage& storage, const char* section, const char* key, const Record& value) {
    store::updateSetting(storage, {}, nullptr, section, key, value);
  }

  // Returns a null JSON value when the tenant has no row in `table`.
  nlohmann::json cloudRow(const char* table, const char* columns) {
    const auto rows = cloud_.select(table, std::string("select=") + columns + "&tenant_id=eq." + tenant_);
    return rows.empty() ? nlohmann::json() : rows.front();
  }

  // A counter shared by all tests in the process; it makes each account's email unique.
  static inline std::atomic<int> next_{0};
  store::testing::ScratchFolder folder_;
  store::DeviceStorage first_{folder_.file("first.device.json")};
  store::DeviceStorage second_{folder_.file("second.device.json")};
  cloud::testing::Account account_;
  std::string tenant_;
  CloudClient cloud_;
};

TEST_F(SettingsCopiesCloudTest, ASecondDeviceGetsTheShopSettingsButNotTheLockCredentials) {
  change(first_, "invoice", "paperSize", "A4");
  change(first_, "appearance", "companyName", "متجر الريحان");
  change(first_, "companyInfo", "phone", "0944000000");
  change(first_, "security", "adminPassword", "pbkdf2$first-admin");
  change(first_, "security", "employeePassword", "pbkdf2$first-staff");
  // The two devices hold different scale speeds, so the assertions can show whose scale ends up on
  // the second device.
  change(first_, "scale", "baudRate", 4800);
  // The second device has its own admin hash and no employee hash, to check that pulled copies
  // never change either.
  change(second_, "security", "adminPassword", "pbkdf2$second-admin");
  change(second_, "scale", "baudRate", 19200);

  ASSERT_TRUE(pushSettingsCopy(on(first_)));
  ASSERT_TRUE(pushTenantSettingsCopy(on(first_)));
  const nlohmann::json general = cloudRow("settings", "extra,updated_at");
  const nlohmann::json tenant = cloudRow("tenant_settings", "data");
  EXPECT_EQ(general["extra"]["invoice"]["paperSize"], "A4");
  EXPECT_FALSE(general["extra"].contains("scale"));
  // The tenant copy keeps the scale; the `settings` copy drops it.
  EXPECT_EQ(tenant["data"]["scale"]["baudRate"], 4800);
  for (const auto& copy : {general["extra"], tenant["data"]}) {
    // No hash prefix appears anywhere in either copy.
    EXPECT_EQ(copy.dump().find("pbkdf2$"), std::string::npos) << copy.dump();
  }
  // The first device holds the version it pushed, so it does not pull its
  // own copy back.
  EXPECT_TRUE(settingsSyncedAt(first_).has_value());
  // The first device holds the stamp the cloud returned, which equals the row's updated_at, so the
  // row is not newer.
  EXPECT_EQ(pullSettingsCopy(on(first_)), SettingsPull::UpToDate);

  EXPECT_EQ(pullSettingsCopy(on(second_)), SettingsPull::Applied);
  // After applying, the second device holds the same cloud stamp as the pushing device.
  EXPECT_EQ(settingsSyncedAt(second_), settingsSyncedAt(first_));
  EXPECT_TRUE(pullTenantSettingsCopy(on(second_)));
  const Record seen = store::readAppSettings(second_);
  EXPECT_EQ(seen["invoice"]["paperSize"], "A4");
  EXPECT_EQ(seen["appearance"]["companyName"], "متجر الريحان");
  EXPECT_EQ(seen["companyInfo"]["phone"], "0944000000");
  // The local admin hash survives both pulls, and the first device's employee hash is never added.
  EXPECT_EQ(seen["security"]["adminPassword"], "pbkdf2$second-admin");
  EXPECT_FALSE(seen["security"].contains("employeePassword"));
  // Neither pull touched the local scale.
  EXPECT_EQ(seen["scale"]["baudRate"], 19200);
}

TEST_F(SettingsCopiesCloudTest, AnOlderOrEqualCloudRowIsNotApplied) {
  change(first_, "invoice", "paperSize", "A4");
  ASSERT_TRUE(pushSettingsCopy(on(first_)));
  const std::int64_t cloudVersion = *settingsSyncedAt(first_);

  change(second_, "invoice", "paperSize", "58mm");
  // A held version equal to the cloud's, or 1 ms later, leaves the local value and the stamp
  // untouched.
  for (const std::int64_t held : {cloudVersion, cloudVersion + 1}) {
    second_.set(kSettingsSyncedAtKey, std::to_string(held));
    EXPECT_EQ(pullSettingsCopy(on(second_)), SettingsPull::UpToDate) << held;
    EXPECT_EQ(store::readAppSettings(second_)["invoice"]["paperSize"], "58mm") << held;
    EXPECT_EQ(settingsSyncedAt(second_), held);
  }
  // One millisecond earlier is enough for the row to count as newer.
  second_.set(kSettingsSyncedAtKey, std::to_string(cloudVersion - 1));
  EXPECT_EQ(pullSettingsCopy(on(second_)), SettingsPull::Applied);
  EXPECT_EQ(store::readAppSettings(second_)["invoice"]["paperSize"], "A4");
}

TEST_F(SettingsCopiesCloudTest, WithoutACloudRowTheSignInPullPushesTheLocalSettings) {
  change(first_, "general", "storeType", "pharmacy");
  // With no `settings` row for the tenant, the pull pushes and reports Pushed.
  EXPECT_EQ(pullSettingsCopy(on(first_)), SettingsPull::Pushed);
  EXPECT_EQ(cloudRow("settings", "extra")["extra"]["general"]["storeType"], "pharmacy");
  EXPECT_FALSE(pullTenantSettingsCopy(on(first_)));  // no tenant_settings row yet
}

TEST_F(SettingsCopiesCloudTest, NothingIsSentForAnotherTenantOrWithoutOne) {
  // A tenant the account does not belong to: the server refuses the upsert, so the push returns
  // false.
  SettingsCopyContext foreign{first_, cloud_, "00000000-0000-4000-8000-000000000000"};
  EXPECT_FALSE(pushSettingsCopy(foreign));  // refused by the row policy, logged
  SettingsCopyContext signedOut{first_, cloud_, ""};
  // An empty tenant id makes the context inactive, so nothing is fetched or sent.
  EXPECT_EQ(pullSettingsCopy(signedOut), SettingsPull::Inactive);
  // Neither call stored a version on the device.
  EXPECT_FALSE(settingsSyncedAt(first_).has_value());
}

}  // namespace
}  // namespace kaveno::sync
