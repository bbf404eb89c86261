/*
 * Runs the settings commands against a real store in a scratch folder, calling them through the
 * registry as the owner by default, or as a staff caller holding only "pos". The tests cover a
 * round trip after reopening the file, theme and language answers, refusals that leave device
 * storage untouched, the permission split between shop settings and personal preferences, the
 * device session, an unopened database, and branch switching.
 */
#include "host/settings_commands.h"

#include <gtest/gtest.h>

#include "host/caller_test_support.h"
#include "host/command_registry.h"
#include "host/host_context.h"
#include "store/session_context.h"
#include "store/store_test_fixture.h"

namespace kaveno::host {
namespace {

using nlohmann::json;
using Kind = CommandOutcome::Kind;

class SettingsCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerSettingsCommands(host.commands);
    host.store = store::Store::open(folder.file("shop.db"));
  }

  // With no caller given, the command runs as the owner.
  CommandOutcome call(std::string_view name, const json& args = json::object(), const Caller* caller = nullptr) {
    CommandContext context{host, caller ? *caller : owner, nullptr};
    return host.commands.call(name, args, context);
  }

  store::testing::ScratchFolder folder;
  HostContext host;
  Caller owner = testing::ownerCaller();
  // Holds only "pos" and not "settings".
  Caller cashier = testing::staffCaller("staff_4", {"pos"});
};

TEST_F(SettingsCommandsTest, UpdateThenGetRoundTripsThroughDeviceStorage) {
  auto outcome = call("settings.update", {{"section", "invoice"}, {"key", "paperSize"}, {"value", "58mm"}});
  ASSERT_EQ(outcome.kind, Kind::Ok) << outcome.error;
  EXPECT_EQ(outcome.result["settings"]["invoice"]["paperSize"], "58mm");
  // zoom is an appearance preference, so it is stored apart from the shop's invoice setting. Both
  // must survive the reopen.
  outcome = call("settings.update", {{"section", "appearance"}, {"key", "zoom"}, {"value", 130}});
  ASSERT_EQ(outcome.kind, Kind::Ok) << outcome.error;

  // A fresh program over the same files sees both changes.
  HostContext reopened;
  registerSettingsCommands(reopened.commands);
  // The first Store is closed before the same file is opened again.
  host.store.reset();
  reopened.store = store::Store::open(folder.file("shop.db"));
  CommandContext context{reopened, owner, nullptr};
  // systemDark true with the "system" theme must show darkMode true. The "en-US" preference
  // resolves to "en" with ltr, since no language was stored.
  const auto got =
      reopened.commands.call("settings.get", {{"preferredLanguages", {"en-US"}}, {"systemDark", true}}, context);
  ASSERT_EQ(got.kind, Kind::Ok) << got.error;
  EXPECT_EQ(got.result["settings"]["invoice"]["paperSize"], "58mm");
  EXPECT_EQ(got.result["settings"]["appearance"]["zoom"], 130);
  EXPECT_EQ(got.result["settings"]["appearance"]["darkMode"], true);
  EXPECT_EQ(got.result["themeMode"], "system");
  EXPECT_EQ(got.result["language"], "en");
  EXPECT_EQ(got.result["dir"], "ltr");
}

TEST_F(SettingsCommandsTest, ThemeAndLanguageCommandsAnswerWithTheNewState) {
  // An explicit dark mode sets darkMode even though systemDark is false.
  auto outcome = call("settings.setTheme", {{"mode", "dark"}, {"systemDark", false}});
  ASSERT_EQ(outcome.kind, Kind::Ok) << outcome.error;
  EXPECT_EQ(outcome.result["themeMode"], "dark");
  EXPECT_EQ(outcome.result["settings"]["appearance"]["darkMode"], true);
  outcome = call("settings.setLanguage", {{"language", "tr"}});
  ASSERT_EQ(outcome.kind, Kind::Ok) << outcome.error;
  EXPECT_EQ(outcome.result["language"], "tr");
  EXPECT_EQ(outcome.result["dir"], "ltr");
  // The locale's currency follows the language: "tr" and "ar" each give their own symbol.
  EXPECT_EQ(outcome.result["settings"]["locale"]["currency"], "₺");
  outcome = call("settings.setLanguage", {{"language", "ar"}});
  EXPECT_EQ(outcome.result["dir"], "rtl");
  EXPECT_EQ(outcome.result["settings"]["locale"]["currency"], "ل.ت");
}

TEST_F(SettingsCommandsTest, BadArgumentsAreRefusedInArabicAndChangeNothing) {
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  // A nullptr error means only the failure is checked: a numeric section fails in the string
  // conversion with a message not fixed here.
  const Case cases[] = {
      {"settings.update", {{"key", "zoom"}, {"value", 1}}, "الحقل مطلوب: section"},
      {"settings.update", {{"section", 5}, {"key", "zoom"}, {"value", 1}}, nullptr},
      {"settings.update", {{"section", ""}, {"key", "zoom"}, {"value", 1}}, "قيمة غير صالحة للحقل: section"},
      {"settings.update", {{"section", "nosuch"}, {"key", "zoom"}, {"value", 1}}, "قسم إعدادات غير معروف: nosuch"},
      {"settings.update",
       {{"section", "appearance"}, {"key", "zoom"}, {"value", "كبير"}},
       "نوع قيمة الإعداد غير صالح: zoom"},
      {"settings.update", {{"section", "general"}, {"key", ""}, {"value", true}}, "اسم الإعداد غير صالح"},
      {"settings.setTheme", {{"mode", "purple"}}, "وضع المظهر غير معروف"},
      {"settings.setLanguage", {{"language", "fr"}}, "اللغة غير مدعومة"},
      {"settings.get", {{"preferredLanguages", json::array({1})}}, "قيمة غير صالحة للحقل: preferredLanguages"},
  };
  for (const Case& c : cases) {
    const auto outcome = call(c.command, c.args);
    EXPECT_EQ(outcome.kind, Kind::Failed) << c.command << " " << c.args.dump();
    if (c.error) {
      EXPECT_EQ(outcome.error, c.error) << c.args.dump();
    }
  }
  // After every refusal, neither storage key exists, so no failing case wrote anything.
  EXPECT_FALSE(host.store->deviceStorage().get("appSettings").has_value());
  EXPECT_FALSE(host.store->deviceStorage().get("userPrefs_device").has_value());
}

TEST_F(SettingsCommandsTest, ShopSettingsNeedThePermissionButPersonalPreferencesDoNot) {
  auto outcome =
      call("settings.update", {{"section", "general"}, {"key", "shiftsEnabled"}, {"value", false}}, &cashier);
  EXPECT_EQ(outcome.kind, Kind::Failed);
  EXPECT_EQ(outcome.error, "غير مصرح لك بتنفيذ هذه العملية");
  // companyName is an appearance key but not a personal preference, so the cashier is refused.
  outcome = call("settings.update", {{"section", "appearance"}, {"key", "companyName"}, {"value", "x"}}, &cashier);
  EXPECT_EQ(outcome.kind, Kind::Failed);
  EXPECT_FALSE(host.store->deviceStorage().get("appSettings").has_value());

  outcome = call("settings.update", {{"section", "appearance"}, {"key", "zoom"}, {"value", 90}}, &cashier);
  ASSERT_EQ(outcome.kind, Kind::Ok) << outcome.error;
  EXPECT_EQ(outcome.result["settings"]["appearance"]["zoom"], 90);
  // The theme and language commands have no permission check, so a cashier may use them.
  EXPECT_EQ(call("settings.setTheme", {{"mode", "light"}}, &cashier).kind, Kind::Ok);
  EXPECT_EQ(call("settings.setLanguage", {{"language", "en"}}, &cashier).kind, Kind::Ok);
}

TEST_F(SettingsCommandsTest, SessionDeviceKeepsItsIdAndReportsIdentityAndBranch) {
  auto& storage = host.store->deviceStorage();
  // The identity and branch are written straight to storage. The device id must be 36 characters
  // and the same across calls.
  store::setSyncIdentity(storage, {"tenant-7", "cashier"});
  store::setDeviceBranch(storage, 3);
  const auto first = call("session.device");
  ASSERT_EQ(first.kind, Kind::Ok) << first.error;
  EXPECT_EQ(first.result["identity"], (json{{"tenantId", "tenant-7"}, {"role", "cashier"}}));
  EXPECT_EQ(first.result["deviceBranch"], 3);
  EXPECT_EQ(call("session.device").result["deviceId"], first.result["deviceId"]);
  EXPECT_EQ(first.result["deviceId"].get<std::string>().size(), 36u);
}

TEST_F(SettingsCommandsTest, WithoutADatabaseSettingsFailButTheBlockedReasonAnswers) {
  // With the store gone, commands that need it fail with the database error, while
  // store.blockedReason still answers.
  host.store.reset();
  for (const char* command : {"settings.get", "session.device"}) {
    const auto outcome = call(command);
    EXPECT_EQ(outcome.kind, Kind::Failed) << command;
    EXPECT_EQ(outcome.error, "قاعدة البيانات غير متاحة");
  }
  const auto reason = call("store.blockedReason");
  ASSERT_EQ(reason.kind, Kind::Ok) << reason.error;
  EXPECT_TRUE(reason.result.is_null() || reason.result == "blocked" || reason.result == "stale");
}

TEST_F(SettingsCommandsTest, OnlyAnAdministratorMovesTheDeviceToAnotherActiveBranch) {
  auto& shop = *host.store;
  // Of the four branches, only 1 and 2 are both active and not deleted, so only they are offered.
  shop.put("branches", store::Record{{"id", 1}, {"name", "الرئيسي"}, {"isActive", true}, {"isDefault", true}});
  shop.put("branches", store::Record{{"id", 2}, {"name", "الميدان"}, {"isActive", true}});
  shop.put("branches", store::Record{{"id", 3}, {"name", "المغلق"}, {"isActive", false}});
  shop.put("branches", store::Record{{"id", 4}, {"name", "المحذوف"}, {"isActive", true}, {"deletedAt", "2026-03-01"}});

  // The cashier role is not an administrator, so switching is refused and isAdmin is false.
  store::setSyncIdentity(shop.deviceStorage(), {"tenant-1", "cashier"});
  EXPECT_EQ(call("session.switchBranch", {{"branchId", 2}}).error, "تغيير فرع الجهاز متاح لمدير المتجر فقط");
  EXPECT_EQ(call("session.branches").result["isAdmin"], false);

  store::setSyncIdentity(shop.deviceStorage(), {"tenant-1", "owner"});
  const auto offered = call("session.branches").result;
  EXPECT_EQ(offered["branches"], (json{{{"id", 1}, {"name", "الرئيسي"}}, {{"id", 2}, {"name", "الميدان"}}}));
  // An inactive (3), a deleted (4) and an unknown (99) id are each refused, and the device branch
  // stays unset.
  for (int refused : {3, 4, 99}) {
    EXPECT_EQ(call("session.switchBranch", {{"branchId", refused}}).error, "الفرع غير موجود") << refused;
  }
  EXPECT_EQ(store::deviceBranch(shop.deviceStorage()), std::nullopt);
  ASSERT_EQ(call("session.switchBranch", {{"branchId", 2}}).kind, Kind::Ok);
  EXPECT_EQ(store::deviceBranch(shop.deviceStorage()), 2);
  EXPECT_EQ(call("session.branches").result["deviceBranchId"], 2);
}

}  // namespace
}  // namespace kaveno::host
