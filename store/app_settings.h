#pragma once
// The application settings object: every section with its defaults, how the
// copy kept in device storage ("appSettings", JSON text) is laid over them,
// the per-user appearance preferences ("userPrefs_" + scope), the theme mode,
// and the settings the pages see (application settings with the user's
// preferences laid over appearance).
//
// Reading never fails: a missing or unreadable stored value gives the
// defaults. Every change is written back to device storage at once.

#include <optional>
#include <string>
#include <string_view>

#include "store/device_storage.h"
#include "store/record.h"

namespace kaveno::store {

class Store;

inline constexpr std::string_view kAppSettingsKey = "appSettings";
inline constexpr std::string_view kThemeExplicitKey = "themeExplicit";
inline constexpr std::string_view kDarkModeKey = "darkMode";
inline constexpr std::string_view kActiveStaffIdKey = "activeStaffId";

// Environment variables of the exchange-rate feed's deployment settings.
inline constexpr const char* kRatesApiKeyVariable = "KAVENO_RATES_API_KEY";
inline constexpr const char* kRatesApiUrlVariable = "KAVENO_RATES_API_URL";

// Who the per-user preferences belong to, and what the platform reports.
struct SettingsScope {
  std::optional<std::string> accountId;  // the signed-in account, if any
  bool systemDark = false;               // the operating system's dark preference
};

// Every section and key with its default. appearance.darkMode is false here;
// effectiveSettings() fills it from the theme.
Record defaultAppSettings();

// `stored` laid over the defaults: section by section, the stored keys
// replace the default ones one by one, and the nested maps
// prayerTimes.adjustments, prayerTimes.alerts, crm.templates and
// multiCurrency.rounding one level deeper. Unknown keys and sections are kept;
// anything but an object gives the defaults.
Record mergeOverDefaults(const Record& stored);

// The merged application settings from device storage.
Record readAppSettings(const DeviceStorage& storage);

// The appearance keys that belong to the person using the device rather than
// to the shop.
bool isUserPreferenceKey(std::string_view key);

// "staff_<id>" while a staff session is active, else "user_<account id>",
// else "device".
std::string preferencesScope(const DeviceStorage& storage, const std::optional<std::string>& accountId);

// {appearance: {…}} of the scope; an unreadable value reads as empty.
Record readUserPreferences(const DeviceStorage& storage, std::string_view scope);

// "system" until the user chose light or dark, then "light" or "dark".
std::string themeMode(const DeviceStorage& storage, const SettingsScope& scope);

// The settings every page sees.
Record effectiveSettings(const DeviceStorage& storage, const SettingsScope& scope);

// Replaces one key. A per-user preference key goes to the scope's
// preferences; choosing darkMode also marks the theme as chosen. A change of
// the company name, logo or information is mirrored into the store's
// `settings` record "general" when `store` is given. Throws UserError for an
// unknown section, an empty or oversized key, or a value whose type differs
// from the key's default.
void updateSetting(DeviceStorage& storage, const SettingsScope& scope, Store* store, std::string_view section,
                   std::string_view key, const Record& value);

// "system" follows the operating system: removes the explicit choice and the
// scope's darkMode preference. "light"/"dark" set it. Other modes throw
// UserError.
void setThemeMode(DeviceStorage& storage, const SettingsScope& scope, std::string_view mode);

// Writes appearance.companyName, appearance.logoUrl and companyInfo into the
// `settings` record "general" (businessName, logoUrl, company fields, userId).
void mirrorStoreProfile(Store& store, const Record& settings, const std::optional<std::string>& userId);

}  // namespace kaveno::store
