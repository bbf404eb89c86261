/*
 * Tests the settings copies without a cloud: what each copy strips, how pulled copies merge, how
 * realtime rows are accepted by their version stamp, and how the scheduler debounces pushes.
 * shopSettings gives the defaults plus lock hashes, an app lock, a scale and a paper size, so each
 * test can check what survives a copy or a merge. The scheduler tests count pushes with atomics
 * and use waitUntilIdle to wait for the worker thread.
 */
#include "sync/settings_copies.h"

#include <gtest/gtest.h>

#include <atomic>

#include "store/app_settings.h"
#include "store/store_test_fixture.h"

namespace kaveno::sync {
namespace {

using store::Record;
using store::testing::ScratchFolder;

// Parses JSON text into a Record.
Record json(const char* text) { return Record::parse(text); }

// The settings of a shop whose owner set the lock passwords and a scale.
Record shopSettings() {
  // Starts from the defaults, so keys these tests do not set hold their default values.
  Record settings = store::defaultAppSettings();
  settings["security"]["adminPassword"] = "pbkdf2$admin-hash";
  settings["security"]["employeePassword"] = "pbkdf2$staff-hash";
  settings["security"]["appLockEnabled"] = true;
  settings["scale"]["baudRate"] = 4800;
  settings["invoice"]["paperSize"] = "58mm";
  return settings;
}

TEST(SettingsCopies, NeitherCopyCarriesTheLockCredentialsAndOnlyTheTenantCopyKeepsTheScale) {
  const Record settings = shopSettings();
  const Record general = settingsCloudCopy(settings);
  const Record tenant = tenantSettingsCopy(settings);
  // Both copies must keep ordinary security keys and sections while dropping the hashes and the
  // feed key.
  for (const Record* copy : {&general, &tenant}) {
    EXPECT_FALSE((*copy)["security"].contains("adminPassword"));
    EXPECT_FALSE((*copy)["security"].contains("employeePassword"));
    EXPECT_EQ((*copy)["security"]["appLockEnabled"], true);
    EXPECT_EQ((*copy)["invoice"]["paperSize"], "58mm");
    EXPECT_FALSE((*copy)["exchangeRates"].contains("apiKey"));
    // The word "hash" appears only in the credential values, so finding it anywhere means a
    // credential leaked.
    EXPECT_EQ(copy->dump().find("hash"), std::string::npos);
  }
  EXPECT_FALSE(general.contains("scale"));
  EXPECT_EQ(tenant["scale"]["baudRate"], 4800);
  // The settings themselves are left as they were.
  EXPECT_EQ(settings["security"]["adminPassword"], "pbkdf2$admin-hash");
}

TEST(SettingsCopies, APulledCopyMergesSectionBySection) {
  struct Case {
    const char* name;
    const char* extra;
    const char* path;  // JSON pointer into the merged settings
    Record expected;
  };
  // Each case merges one `extra` into a fresh shopSettings and reads one JSON pointer from the
  // result.
  const Case cases[] = {
      {"a section's keys replace the local keys one by one", R"({"invoice":{"footerText":"شكراً"}})",
       "/invoice/footerText", "شكراً"},
      {"keys the copy lacks stay local", R"({"invoice":{"footerText":"شكراً"}})", "/invoice/paperSize", "58mm"},
      {"a value that is not an object replaces the whole entry", R"({"sales":[1,2]})", "/sales", json("[1,2]")},
      {"a section unknown here is taken", R"({"crmExtra":{"a":1}})", "/crmExtra/a", 1},
      {"the scale is never taken", R"({"scale":{"baudRate":115200,"enabled":true}})", "/scale/baudRate", 4800},
      {"security keys are taken", R"({"security":{"appLockEnabled":false}})", "/security/appLockEnabled", false},
      {"but not the lock credentials", R"({"security":{"adminPassword":"cloud-hash"}})", "/security/adminPassword",
       "pbkdf2$admin-hash"},
      {"nor a security value that would replace them", R"({"security":"none"})", "/security/employeePassword",
       "pbkdf2$staff-hash"},
  };
  for (const auto& c : cases) {
    // shopSettings() is rebuilt for every case, so no case sees another case's merge.
    const Record merged = mergeSettingsCopy(shopSettings(), json(c.extra));
    EXPECT_EQ(merged.at(Record::json_pointer(c.path)), c.expected) << c.name;
  }
}

// A device whose defaults hold no credentials stays without them, while the other security keys in
// the copy are still taken.
TEST(SettingsCopies, ACopyNeverGivesLockCredentialsToADeviceWithoutThem) {
  const Record local = store::defaultAppSettings();
  const Record merged =
      mergeSettingsCopy(local, json(R"({"security":{"adminPassword":"x","employeePassword":"y","autoLockTimeout":9}})"));
  EXPECT_FALSE(merged["security"].contains("adminPassword"));
  EXPECT_FALSE(merged["security"].contains("employeePassword"));
  EXPECT_EQ(merged["security"]["autoLockTimeout"], 9);
}

TEST(SettingsCopies, TenantSettingsLayTheShopSectionsKeyByKeyAndNothingElse) {
  const Record data = json(R"({
    "appearance": {"companyName": "متجر النور"},
    "companyInfo": {"phone": "0999"},
    "general": {"shiftsEnabled": false},
    "invoice": {"headerText": "أهلاً"},
    "lockScreen": {"showClock": true},
    "loyalty": {"discountPercent": 15},
    "prayerTimes": {"cityId": "aleppo"},
    "security": {"adminPassword": "cloud", "appLockEnabled": false},
    "scale": {"baudRate": 1200},
    "notifications": {"lowStock": false}
  })");
  const Record laid = layTenantSettings(shopSettings(), data);
  EXPECT_EQ(laid["appearance"]["companyName"], "متجر النور");
  // Keys that `data` lacks keep their defaults, here and for primaryCurrency below.
  EXPECT_EQ(laid["appearance"]["zoom"], 100);
  EXPECT_EQ(laid["companyInfo"]["phone"], "0999");
  EXPECT_EQ(laid["general"]["shiftsEnabled"], false);
  EXPECT_EQ(laid["general"]["primaryCurrency"], "SYP");
  EXPECT_EQ(laid["invoice"]["headerText"], "أهلاً");
  EXPECT_EQ(laid["invoice"]["paperSize"], "58mm");
  EXPECT_EQ(laid["lockScreen"]["showClock"], true);
  EXPECT_EQ(laid["loyalty"]["discountPercent"], 15);
  EXPECT_EQ(laid["prayerTimes"]["cityId"], "aleppo");
  // Security, scale and notifications are not in the tenant section list, so they stay exactly as
  // they were locally.
  EXPECT_EQ(laid["security"], shopSettings()["security"]);
  EXPECT_EQ(laid["scale"]["baudRate"], 4800);
  EXPECT_EQ(laid["notifications"]["lowStock"], true);
}

// Gives each test one device storage in a scratch folder.
class SettingsRowTest : public ::testing::Test {
 protected:
  ScratchFolder folder;
  store::DeviceStorage storage{folder.file("shop.db.device.json")};
};

TEST_F(SettingsRowTest, ARealtimeRowIsAppliedOnlyWhenItIsTheTenantsNewerGeneralRow) {
  // 2024-05-01T09:30:00.000Z
  constexpr std::int64_t kHeld = 1714555800000;
  struct Case {
    const char* name;
    const char* row;
    bool applied;
  };
  // Every row has the same two-millisecond-free shape except the field under test; the offset case
  // also has no tenant_id, which applySettingsRow accepts.
  const Case cases[] = {
      {"newer", R"({"id":"general","tenant_id":"t1","updated_at":"2024-05-01T09:30:00.001+00:00","extra":{}})", true},
      {"newer through the offset", R"({"id":"general","updated_at":"2024-05-01T11:31:00+02:00","extra":{}})", true},
      {"equal", R"({"id":"general","tenant_id":"t1","updated_at":"2024-05-01T09:30:00+00:00","extra":{}})", false},
      {"older", R"({"id":"general","tenant_id":"t1","updated_at":"2024-05-01T09:29:59.999Z","extra":{}})", false},
      {"another row", R"({"id":"branch2","tenant_id":"t1","updated_at":"2025-01-01T00:00:00Z","extra":{}})", false},
      {"another tenant", R"({"id":"general","tenant_id":"t2","updated_at":"2025-01-01T00:00:00Z","extra":{}})", false},
      {"no extra", R"({"id":"general","tenant_id":"t1","updated_at":"2025-01-01T00:00:00Z","extra":null})", false},
      {"unreadable time", R"({"id":"general","tenant_id":"t1","updated_at":"yesterday","extra":{}})", false},
  };
  for (const auto& c : cases) {
    // Settings and stamp are reset for every case, so each row is judged against the same held
    // version and paper size.
    storage.set(store::kAppSettingsKey, R"({"invoice":{"paperSize":"80mm"}})");
    storage.set(kSettingsSyncedAtKey, std::to_string(kHeld));
    nlohmann::json row = nlohmann::json::parse(c.row);
    // A non-null extra is replaced by an invoice paper size of "A4", so an applied row visibly
    // changes "80mm" to "A4".
    row["extra"] = row["extra"].is_null() ? row["extra"] : nlohmann::json{{"invoice", {{"paperSize", "A4"}}}};
    EXPECT_EQ(applySettingsRow(storage, "t1", row), c.applied) << c.name;
    EXPECT_EQ(store::readAppSettings(storage)["invoice"]["paperSize"], c.applied ? "A4" : "80mm") << c.name;
    // Only an applied row moves the held stamp past kHeld.
    EXPECT_EQ(settingsSyncedAt(storage).value_or(0) > kHeld, c.applied) << c.name;
  }
}

TEST_F(SettingsRowTest, WithoutAnAppliedVersionAnyStampedRowIsNewer) {
  // A stamp that does not parse counts as no version held.
  storage.set(kSettingsSyncedAtKey, "not a number");
  EXPECT_FALSE(settingsSyncedAt(storage).has_value());
  const nlohmann::json row = {{"id", "general"},
                              {"updated_at", "2024-05-01T09:30:00.250Z"},
                              {"extra", {{"general", {{"shiftsEnabled", false}}}}}};
  ASSERT_TRUE(applySettingsRow(storage, "t1", row));
  // The stored stamp is the row's updated_at in milliseconds, written back as plain digits.
  EXPECT_EQ(settingsSyncedAt(storage), 1714555800250);
  EXPECT_EQ(storage.get(kSettingsSyncedAtKey), "1714555800250");
  EXPECT_EQ(store::readAppSettings(storage)["general"]["shiftsEnabled"], false);
  // Applying the same version again changes nothing.
  EXPECT_FALSE(applySettingsRow(storage, "t1", row));
}

// --- The debounced pushes.

struct PushCounts {
  // Atomic because the worker thread increments the counters while the test thread reads them.
  std::atomic<int> settings{0};
  std::atomic<int> tenantSettings{0};
};

TEST(SettingsCopyScheduler, ABurstOfChangesSendsOneRowOfEachCopy) {
  PushCounts counts;
  SettingsCopyScheduler scheduler([&] { ++counts.settings; }, [&] { ++counts.tenantSettings; },
                                  {std::chrono::milliseconds(200), std::chrono::milliseconds(100)});
  // settingsChanged sets the due times before returning, so waitUntilIdle cannot return before the
  // pushes run.
  for (int i = 0; i < 10; ++i) scheduler.settingsChanged();
  scheduler.waitUntilIdle();
  EXPECT_EQ(counts.settings, 1);
  EXPECT_EQ(counts.tenantSettings, 1);
  // A later change sends again.
  scheduler.settingsChanged();
  scheduler.waitUntilIdle();
  EXPECT_EQ(counts.settings, 2);
  EXPECT_EQ(counts.tenantSettings, 2);
}

TEST(SettingsCopyScheduler, AChangeFromTheCloudIsNotPushedBack) {
  PushCounts counts;
  SettingsCopyScheduler scheduler([&] { ++counts.settings; }, [&] { ++counts.tenantSettings; },
                                  {std::chrono::milliseconds(1), std::chrono::milliseconds(1)});
  scheduler.settingsChanged(SettingsChangeOrigin::Cloud);
  scheduler.waitUntilIdle();
  EXPECT_EQ(counts.settings, 0);
  EXPECT_EQ(counts.tenantSettings, 0);
}

TEST(SettingsCopyScheduler, AFailingPushDoesNotStopLaterOnes) {
  PushCounts counts;
  SettingsCopyScheduler scheduler(
      [&] {
        ++counts.settings;
        // The throw is caught and logged by the worker, which keeps serving later changes.
        throw std::runtime_error("offline");
      },
      [&] { ++counts.tenantSettings; }, {std::chrono::milliseconds(1), std::chrono::milliseconds(1)});
  scheduler.settingsChanged();
  scheduler.waitUntilIdle();
  scheduler.settingsChanged();
  scheduler.waitUntilIdle();
  EXPECT_EQ(counts.settings, 2);
  EXPECT_EQ(counts.tenantSettings, 2);
}

TEST(SettingsCopyScheduler, ShuttingDownDropsWaitingPushes) {
  PushCounts counts;
  {
    SettingsCopyScheduler scheduler([&] { ++counts.settings; }, [&] { ++counts.tenantSettings; },
                                    {std::chrono::hours(1), std::chrono::hours(1)});
    scheduler.settingsChanged();
  }
  EXPECT_EQ(counts.settings, 0);
  EXPECT_EQ(counts.tenantSettings, 0);
}

}  // namespace
}  // namespace kaveno::sync
