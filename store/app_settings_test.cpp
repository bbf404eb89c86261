/*
 * Tests how shop settings are read from DeviceStorage, merged over built-in defaults, validated,
 * written back, split into per-scope preferences and copied into the store profile. Each test gets
 * a fresh scratch folder with its own device file, so stored keys never carry over between tests.
 * Most checks compare readAppSettings or effectiveSettings against defaultAppSettings() with only
 * the test's own keys changed. Every refused updateSetting call is also checked to leave the
 * stored object as it was.
 */
#include "store/app_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "store/store.h"
#include "store/store_test_fixture.h"
#include "store/user_error.h"

namespace kaveno::store {
namespace {

using testing::ScratchFolder;

// Member order matters: folder is declared first, so it exists before storage is built from a file
// path inside it.
class SettingsTest : public ::testing::Test {
 protected:
  ScratchFolder folder;
  DeviceStorage storage{folder.file("shop.db.device.json")};
};

// A stored object holding a single leaf is merged into the full default tree, not used in place of
// it, so every other section keeps its defaults.
TEST_F(SettingsTest, OneStoredKeyGivesEveryDefaultPlusThatKey) {
  storage.set(kAppSettingsKey, R"({"general":{"shiftsEnabled":false}})");
  const Record settings = readAppSettings(storage);
  Record expected = defaultAppSettings();
  expected["general"]["shiftsEnabled"] = false;
  EXPECT_EQ(settings, expected);
  // A sample of defaults a shop would notice, so a lost section cannot hide
  // behind defaultAppSettings() agreeing with itself.
  EXPECT_EQ(settings["invoice"]["footerText"], "البضاعة المباعة لا ترد ولا تستبدل");
  EXPECT_EQ(settings["general"]["primaryCurrency"], "SYP");
  EXPECT_EQ(settings["prayerTimes"]["alerts"]["sunrise"], false);
  EXPECT_EQ(settings["multiCurrency"]["rounding"]["USD"]["decimals"], 2);
  EXPECT_EQ(settings["appearance"]["zoom"], 100);
  // Neither password has a built-in default, so both stay absent until set; the adminPassword case
  // in BadChangesAreRefusedAndChangeNothing sets one.
  EXPECT_FALSE(settings["security"].contains("adminPassword"));
  EXPECT_FALSE(settings["security"].contains("employeePassword"));
  // Each of the four CRM templates must contain the same braced placeholder; find returning npos
  // means a template lost it.
  for (const char* name : {"inactive", "debt_reminder", "targeted_offer", "new_customer"}) {
    EXPECT_NE(settings["crm"]["templates"][name].get<std::string>().find("{اسم_العميل}"), std::string::npos) << name;
  }
}

TEST_F(SettingsTest, UnreadableOrMissingStoredValueGivesTheDefaults) {
  // Empty text, truncated JSON, an array, JSON null and a bare number all fall back to the
  // defaults instead of throwing.
  for (const char* stored : {"", "{\"general\": {", "[1,2]", "null", "42"}) {
    storage.set(kAppSettingsKey, stored);
    EXPECT_EQ(readAppSettings(storage), defaultAppSettings()) << stored;
  }
  // A removed key, where get gives no value, is treated the same as unreadable text.
  storage.remove(kAppSettingsKey);
  EXPECT_EQ(readAppSettings(storage), defaultAppSettings());
}

TEST_F(SettingsTest, NestedMapsMergeOneLevelDeeperAndUnknownKeysStay) {
  const Record stored = Record::parse(R"({
    "prayerTimes": {"adjustments": {"fajr": 3}, "alerts": {"isha": false}, "method": "mwl"},
    "crm": {"templates": {"inactive": "عد إلينا"}},
    "multiCurrency": {"rounding": {"SYP": {"increment": 100, "decimals": 0}, "GBP": {"increment": 0, "decimals": 2}}},
    "general": {"futureFlag": 7},
    "plugins": {"x": 1}
  })");
  // The merge reaches inside maps within a section. The stored adjustments.fajr = 3 sits beside
  // the default isha = 0. The stored rounding map keeps GBP, which has no default, while EUR still
  // comes from the defaults.
  const Record merged = mergeOverDefaults(stored);
  EXPECT_EQ(merged["prayerTimes"]["adjustments"]["fajr"], 3);
  EXPECT_EQ(merged["prayerTimes"]["adjustments"]["isha"], 0);
  EXPECT_EQ(merged["prayerTimes"]["alerts"]["isha"], false);
  EXPECT_EQ(merged["prayerTimes"]["alerts"]["fajr"], true);
  EXPECT_EQ(merged["prayerTimes"]["method"], "mwl");
  // The stored prayerTimes has no cityName, so the default value survives the section merge.
  EXPECT_EQ(merged["prayerTimes"]["cityName"], "دمشق");
  EXPECT_EQ(merged["crm"]["templates"]["inactive"], "عد إلينا");
  EXPECT_TRUE(merged["crm"]["templates"].contains("debt_reminder"));
  EXPECT_EQ(merged["multiCurrency"]["rounding"]["SYP"]["increment"], 100);
  EXPECT_EQ(merged["multiCurrency"]["rounding"]["EUR"]["decimals"], 2);
  EXPECT_EQ(merged["multiCurrency"]["rounding"]["GBP"]["decimals"], 2);
  // Unknown keys are kept as stored, both inside a known section (futureFlag) and as a whole
  // unknown section (plugins).
  EXPECT_EQ(merged["general"]["futureFlag"], 7);
  EXPECT_EQ(merged["general"]["shiftsEnabled"], true);
  EXPECT_EQ(merged["plugins"]["x"], 1);
}

TEST_F(SettingsTest, ChangesAreWrittenBackAndDeploymentKeysComeFromTheEnvironment) {
  ::setenv(kRatesApiKeyVariable, "0123456789abcdef0123456789abcdef", 1);
  // An empty scope means device scope, and a null store means there is no Store profile to mirror
  // into.
  updateSetting(storage, {}, nullptr, "invoice", "paperSize", Record("58mm"));
  updateSetting(storage, {}, nullptr, "general", "shiftsEnabled", Record(false));
  // The stored value is read through a fresh DeviceStorage on the same file, so the check sees
  // what was written to the file.
  const Record stored = Record::parse(*DeviceStorage(storage.file()).get(kAppSettingsKey));
  EXPECT_EQ(stored["invoice"]["paperSize"], "58mm");
  EXPECT_EQ(stored["general"]["shiftsEnabled"], false);
  // The API key comes from the environment only when settings are read, so the written object
  // never holds it.
  EXPECT_FALSE(stored["exchangeRates"].contains("apiKey")) << "a deployment secret must not land in the device file";
  EXPECT_EQ(readAppSettings(storage)["exchangeRates"]["apiKey"], "0123456789abcdef0123456789abcdef");
  ::unsetenv(kRatesApiKeyVariable);
  // With the variable unset, the read gives an empty string rather than a missing key.
  EXPECT_EQ(readAppSettings(storage)["exchangeRates"]["apiKey"], "");
}

TEST_F(SettingsTest, BadChangesAreRefusedAndChangeNothing) {
  struct Case {
    const char* section;
    std::string key;
    Record value;
  };
  // The cases cover an unknown section, an empty key and a 65-character key. They also cover types
  // that differ from the default (a string for a number, a number for a bool), the
  // environment-only apiKey, an unsupported language and a 3 MiB logo.
  const Case cases[] = {
      {"nosuchsection", "x", Record(1)},
      {"general", "", Record(true)},
      {"general", std::string(65, 'k'), Record(true)},
      {"appearance", "zoom", Record("big")},
      {"general", "shiftsEnabled", Record(1)},
      {"exchangeRates", "apiKey", Record("abc")},
      {"appearance", "language", Record("fr")},
      {"appearance", "logoUrl", Record(std::string(3 * 1024 * 1024, 'a'))},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(updateSetting(storage, {}, nullptr, c.section, c.key, c.value), UserError)
        << c.section << "." << c.key;
  }
  // No case succeeded, so the settings key was never written at all.
  EXPECT_FALSE(storage.get(kAppSettingsKey).has_value());
  // A key without a built-in value takes any type.
  updateSetting(storage, {}, nullptr, "security", "adminPassword", Record("hash"));
  EXPECT_EQ(readAppSettings(storage)["security"]["adminPassword"], "hash");
}

TEST_F(SettingsTest, CurrencyFiguresAreReadAsTypedAndRefusedOutsideTheirBounds) {
  // The number is typed with Arabic-Indic digits and an Arabic decimal separator, and it is stored
  // as 7.5. In the same way, "٥٠٠" becomes 500 and the string "2" becomes 2 in the rounding map.
  updateSetting(storage, {}, nullptr, "multiCurrency", "repriceThresholdPct", Record("٧٫٥"));
  updateSetting(storage, {}, nullptr, "multiCurrency", "rounding",
                Record{{"SYP", {{"increment", "٥٠٠"}, {"decimals", 0}}}, {"USD", {{"increment", 0}, {"decimals", "2"}}}});
  const Record stored = readAppSettings(storage)["multiCurrency"];
  EXPECT_EQ(stored["repriceThresholdPct"], 7.5);
  EXPECT_EQ(stored["rounding"]["SYP"]["increment"], 500);
  EXPECT_EQ(stored["rounding"]["USD"]["decimals"], 2);

  struct Case {
    const char* key;
    Record value;
    const char* code;
    const char* field;
  };
  // Each refusal carries a code and a field. For rounding, the field is the inner key (increment
  // or decimals), except when an entry is not an object, where it is "rounding". "1e309" overflows
  // a double and is reported as invalid_number, while 1e30 parses but is too_large.
  const Case cases[] = {
      {"repriceThresholdPct", Record("abc"), "invalid_number", "repriceThresholdPct"},
      {"repriceThresholdPct", Record("-5"), "negative", "repriceThresholdPct"},
      {"repriceThresholdPct", Record("1e309"), "invalid_number", "repriceThresholdPct"},
      {"rounding", Record{{"SYP", {{"increment", "abc"}, {"decimals", 0}}}}, "invalid_number", "increment"},
      {"rounding", Record{{"SYP", {{"increment", 1e30}, {"decimals", 0}}}}, "too_large", "increment"},
      {"rounding", Record{{"USD", {{"increment", 0}, {"decimals", "-1"}}}}, "negative", "decimals"},
      {"rounding", Record{{"USD", {{"increment", 0}, {"decimals", 9}}}}, "too_large", "decimals"},
      {"rounding", Record{{"USD", "2"}}, "invalid_field", "rounding"},
  };
  for (const Case& c : cases) {
    try {
      updateSetting(storage, {}, nullptr, "multiCurrency", c.key, c.value);
      ADD_FAILURE() << c.value.dump() << " was accepted";
    } catch (const UserError& error) {
      EXPECT_EQ(error.code(), c.code) << c.value.dump();
      EXPECT_EQ(error.field(), c.field) << c.value.dump();
    }
    // After each refusal the multiCurrency section still equals the one accepted above.
    EXPECT_EQ(readAppSettings(storage)["multiCurrency"], stored) << c.value.dump();
  }
}

TEST_F(SettingsTest, AStaffMembersZoomDoesNotChangeTheOwners) {
  const SettingsScope owner{std::string("acc-1"), false};
  // No staff is active yet, so zoom 120 goes to the owner's own preferences.
  updateSetting(storage, owner, nullptr, "appearance", "zoom", Record(120));
  storage.set(kActiveStaffIdKey, "7");
  // Once kActiveStaffIdKey holds "7", preferences move to scope "staff_7". That scope has no zoom
  // yet, so the default 100 shows.
  EXPECT_EQ(preferencesScope(storage, owner.accountId), "staff_7");
  EXPECT_EQ(effectiveSettings(storage, owner)["appearance"]["zoom"], 100);
  updateSetting(storage, owner, nullptr, "appearance", "zoom", Record(80));
  EXPECT_EQ(effectiveSettings(storage, owner)["appearance"]["zoom"], 80);
  storage.remove(kActiveStaffIdKey);
  // Removing the staff id switches back to the owner's scope, where 120 is still stored.
  EXPECT_EQ(effectiveSettings(storage, owner)["appearance"]["zoom"], 120);
  EXPECT_EQ(effectiveSettings(storage, {})["appearance"]["zoom"], 100) << "device scope has no preference";
  // Preference keys never reach the shop-wide object.
  EXPECT_EQ(readAppSettings(storage)["appearance"]["zoom"], 100);
  // Preferences are stored under "userPrefs_" plus the scope name and hold only the keys written
  // to them.
  EXPECT_EQ(Record::parse(*storage.get("userPrefs_staff_7")), (Record{{"appearance", {{"zoom", 80}}}}));
}

// The steps run in order against the same storage, so a chosen mode carries forward. Step four
// passes no mode and a light system, yet still reads dark.
TEST_F(SettingsTest, ThemeModeFollowsTheSystemUntilChosen) {
  struct Step {
    const char* mode;
    bool systemDark;
    const char* expectedMode;
    bool expectedDark;
  };
  const Step steps[] = {
      {nullptr, true, "system", true}, {nullptr, false, "system", false}, {"dark", false, "dark", true},
      {nullptr, false, "dark", true},  {"light", true, "light", false},   {"system", true, "system", true},
  };
  for (const Step& step : steps) {
    // A nullopt accountId gives device scope, with the system's dark flag taken from the step.
    const SettingsScope scope{std::nullopt, step.systemDark};
    if (step.mode) setThemeMode(storage, scope, step.mode);
    EXPECT_EQ(themeMode(storage, scope), step.expectedMode);
    EXPECT_EQ(effectiveSettings(storage, scope)["appearance"]["darkMode"], step.expectedDark) << step.expectedMode;
  }
  // After "system" is chosen again, no explicit-choice key is left. darkMode is never written to
  // device preferences; it is worked out on each read.
  EXPECT_FALSE(storage.get(kThemeExplicitKey).has_value());
  EXPECT_FALSE(readUserPreferences(storage, "device")["appearance"].contains("darkMode"));
  // A mode name outside system, light and dark is refused.
  EXPECT_THROW(setThemeMode(storage, {}, "purple"), UserError);
}

TEST_F(SettingsTest, CompanyChangesAreMirroredIntoTheStoreProfile) {
  auto store = Store::open(folder.file("shop.db"));
  const SettingsScope scope{std::string("acc-9"), false};
  // The company name comes from appearance and the phone from companyInfo. Both land in the
  // settings table's "general" record, while zoom, a preference, does not.
  updateSetting(storage, scope, store.get(), "appearance", "companyName", Record("بقالة النور"));
  updateSetting(storage, scope, store.get(), "companyInfo", "phone", Record("0933000000"));
  updateSetting(storage, scope, store.get(), "appearance", "zoom", Record(110));
  const auto profile = store->get("settings", std::string("general"));
  ASSERT_TRUE(profile.has_value());
  EXPECT_EQ((*profile)["businessName"], "بقالة النور");
  EXPECT_EQ((*profile)["phone"], "0933000000");
  // vatRate 0 and userId from the scope's account show that the profile is filled in beyond the
  // two keys that changed.
  EXPECT_EQ((*profile)["vatRate"], 0);
  EXPECT_EQ((*profile)["userId"], "acc-9");
  EXPECT_FALSE(profile->contains("zoom"));
}

}  // namespace
}  // namespace kaveno::store
