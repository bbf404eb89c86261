/*
 * Builds the shop's settings object, persists it in device storage and answers what each page
 * sees. defaultAppSettings() supplies every section, mergeOverDefaults() lays the stored JSON copy
 * over those defaults, and effectiveSettings() then lays the current scope's appearance
 * preferences on top and resolves darkMode from the theme keys. updateSetting() is the single
 * write path: it converts multi-currency figures, validates against fresh defaults, and sends
 * user-preference keys to a per-scope entry and everything else to the shared "appSettings" entry.
 * The exchange-rate key and URL are read from the environment on every read and stripped before
 * every write. Company details can also be mirrored into the store's "general" settings record.
 */
#include "store/app_settings.h"

#include <array>
#include <cstdlib>

#include "store/field_input.h"
#include "store/language.h"
#include "store/store.h"
#include "store/user_error.h"

namespace kaveno::store {

namespace {

// Prefix of the storage key holding one scope's preferences, so "userPrefs_" + "staff_7" holds
// staff member 7's appearance choices.
constexpr std::string_view kUserPrefsPrefix = "userPrefs_";
// Upper bound on a key's length in checkValue; together with the empty check, accepted keys are 1
// to 64 characters.
constexpr std::size_t kMaxKeyLength = 64;
// Large enough for a logo of 2 MiB kept as a data URL (Base64 adds a third),
// small enough that one setting cannot swell the device file that every
// change rewrites.
constexpr std::size_t kMaxValueBytes = 3u * 1024u * 1024u;

// Appearance keys that belong to whoever uses the device. They are written to the scope's
// preference entry instead of the shared settings, and readUserPreferences keeps only these keys.
// companyName and logoUrl are absent, so they stay shop-wide.
constexpr std::array kUserPreferenceKeys = {
    std::string_view("darkMode"),      std::string_view("zoom"),           std::string_view("fontWeight"),
    std::string_view("navMode"),       std::string_view("sidebarVisible"), std::string_view("headerVisible"),
    std::string_view("footerVisible"), std::string_view("sidebarColor"),   std::string_view("language"),
};

// Maps inside a section that a stored copy fills key by key, so a copy saved
// before a new prayer or currency existed still gets that entry's default.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kNestedMaps = {{
    {"prayerTimes", "adjustments"},
    {"prayerTimes", "alerts"},
    {"crm", "templates"},
    {"multiCurrency", "rounding"},
}};

// Company fields copied into the store profile by mirrorStoreProfile. companyInfo.mapsUrl is not
// among them, so it is not mirrored.
constexpr std::array kCompanyFields = {
    std::string_view("phone"),       std::string_view("phone2"),    std::string_view("email"),
    std::string_view("website"),     std::string_view("address"),   std::string_view("city"),
    std::string_view("country"),     std::string_view("taxNumber"), std::string_view("commercialReg"),
    std::string_view("description"), std::string_view("vatRate"),
};

// An unset variable gives "", so an undeployed feed shows an empty key and URL rather than a
// missing field.
std::string environmentOr(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Parses without exceptions. Missing text, malformed text and JSON that is not an object (an
// array, say) all give nullopt, so callers only have to handle one empty case.
std::optional<Record> parseObject(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  Record parsed = Record::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return std::nullopt;
  return parsed;
}

// One-level overlay: each key of source replaces the same key in target, and keys that only target
// has are kept.
void layKeys(Record& target, const Record& source) {
  for (const auto& [key, value] : source.items()) target[key] = value;
}

// Linear scan of the four (section, key) pairs; both parts must match, so "alerts" outside
// prayerTimes is not a nested map.
bool isNestedMap(std::string_view section, std::string_view key) {
  for (const auto& [s, k] : kNestedMaps) {
    if (s == section && k == key) return true;
  }
  return false;
}

// The deployment settings come from the environment on every read and are
// never written to the device file, so changing the deployment takes effect.
void applyDeploymentSettings(Record& settings) {
  // operator[] creates the exchangeRates object when it is missing, so the two fields exist after
  // every read.
  settings["exchangeRates"]["apiKey"] = environmentOr(kRatesApiKeyVariable);
  settings["exchangeRates"]["apiUrl"] = environmentOr(kRatesApiUrlVariable);
}

// Takes settings by value so that stripping the deployment fields leaves the caller's copy
// untouched. The whole object is then serialised under the single "appSettings" key.
void writeAppSettings(DeviceStorage& storage, Record settings) {
  if (settings.contains("exchangeRates") && settings["exchangeRates"].is_object()) {
    settings["exchangeRates"].erase("apiKey");
    settings["exchangeRates"].erase("apiUrl");
  }
  storage.set(kAppSettingsKey, settings.dump());
}

// Names the JSON kind for comparison only. Integers and floats both give "number", so 5.5 is
// accepted where the default is 5.
std::string_view kindOf(const Record& value) {
  if (value.is_number()) return "number";
  if (value.is_string()) return "string";
  if (value.is_boolean()) return "boolean";
  if (value.is_object()) return "object";
  if (value.is_array()) return "array";
  return "null";
}

// Checks run in a fixed order: known section, key length, the refused deployment keys, serialised
// size, the language whitelist, then type. The type check is skipped when the default is missing
// or null, so logoUrl or cardTreasuryId accept any kind and new keys inside a known section pass.
// Example: zoom defaults to 100, so the string "120" is refused.
void checkValue(const Record& defaults, std::string_view section, std::string_view key, const Record& value) {
  if (!defaults.contains(section)) throw UserError("قسم إعدادات غير معروف: {name}", {{"name", std::string(section)}}, "invalid_field", "section");
  if (key.empty() || key.size() > kMaxKeyLength) throw UserError("اسم الإعداد غير صالح");
  if (section == "exchangeRates" && (key == "apiKey" || key == "apiUrl")) {
    throw UserError("هذا الإعداد يُضبط عند تثبيت البرنامج ولا يُغيَّر من هنا");
  }
  if (value.dump().size() > kMaxValueBytes) throw UserError("قيمة الإعداد أكبر من المسموح");
  if (section == "appearance" && key == "language" &&
      !(value.is_string() && isSupportedLanguage(value.get_ref<const std::string&>()))) {
    throw UserError("اللغة غير مدعومة");
  }
  const Record& sectionDefaults = defaults.at(std::string(section));
  const auto found = sectionDefaults.find(std::string(key));
  if (found == sectionDefaults.end() || found->is_null()) return;
  if (kindOf(*found) != kindOf(value)) throw UserError("نوع قيمة الإعداد غير صالح: {name}", {{"name", std::string(key)}}, "invalid_field", "value");
}

// The figures of the multi-currency settings arrive as typed or as numbers
// and are stored as numbers within their bounds; anything else is refused
// with the field's name and nothing is written.
constexpr NumberRule kRoundingIncrementRule = moneyRule("increment", "تقريب لأقرب", Sign::kZeroOrMore);
// Decimal places for one currency: a whole figure, zero or more, limited to 7.
constexpr NumberRule kRoundingDecimalsRule = {
    .field = "decimals", .label = "منازل عشرية", .limit = 7, .sign = Sign::kZeroOrMore, .decimals = 0};
constexpr NumberRule kRepriceThresholdRule = {
    .field = "repriceThresholdPct", .label = "عتبة التغيّر %", .limit = 1000, .sign = Sign::kZeroOrMore};
// A rounding table key must be 1 to 8 characters long.
constexpr std::size_t kCurrencyCodeLength = 8;

// Rebuilds the table instead of copying it, so each entry keeps only increment and decimals, and
// any other field of a rule is dropped. A missing increment reads as 0 and missing decimals as 2.
// An entry that is not an object, or a bad code, refuses the whole table.
Record roundingTableOf(const Record& value) {
  if (!value.is_object()) refuseInvalidField("rounding");
  Record table = Record::object();
  for (const auto& [code, rule] : value.items()) {
    if (code.empty() || code.size() > kCurrencyCodeLength || !rule.is_object()) refuseInvalidField("rounding");
    table[code] = Record{{"increment", numberFromValue(rule.value("increment", Record(0)), kRoundingIncrementRule)},
                         {"decimals", numberFromValue(rule.value("decimals", Record(2)), kRoundingDecimalsRule)}};
  }
  return table;
}

// Runs before checkValue so that a figure typed as text becomes a number before the kind
// comparison. Without it, repriceThresholdPct "7" would clash with the numeric default 5. Other
// sections and keys pass through unchanged.
Record readTypedFigures(std::string_view section, std::string_view key, const Record& value) {
  if (section != "multiCurrency") return value;
  if (key == "rounding") return roundingTableOf(value);
  if (key == "repriceThresholdPct") return Record(numberFromValue(value, kRepriceThresholdRule));
  return value;
}

// Marks the theme as explicitly chosen and records the choice device-wide. effectiveSettings falls
// back on this value when the scope has no boolean darkMode preference.
void storeDarkModeChoice(DeviceStorage& storage, bool dark) {
  storage.set(kThemeExplicitKey, "true");
  storage.set(kDarkModeKey, dark ? "true" : "false");
}

}  // namespace

// Built fresh on each call, so callers may modify the result freely. The deployment fields are
// filled in at the end, so even the defaults carry the environment's key and URL.
Record defaultAppSettings() {
  Record settings = {
      {"appearance",
       {{"darkMode", false},
        {"sidebarVisible", true},
        {"headerVisible", true},
        {"footerVisible", false},
        {"companyName", ""},
        {"logoUrl", nullptr},
        {"sidebarColor", "bg-primary"},
        {"fontWeight", "400"},
        {"zoom", 100},
        {"hideStaffFromSidebar", false},
        {"hideRolesFromSidebar", false},
        {"hideShiftsFromSidebar", false},
        {"showGlobalCameraScanner", false},
        {"cameraFacing", "environment"},
        {"navMode", "sidebar"}}},
      {"companyInfo",
       {{"phone", ""},
        {"phone2", ""},
        {"email", ""},
        {"website", ""},
        {"address", ""},
        {"mapsUrl", ""},
        {"city", ""},
        {"country", ""},
        {"taxNumber", ""},
        {"commercialReg", ""},
        {"description", ""},
        {"vatRate", 0}}},
      {"general",
       {{"unifiedSalesScreen", true},
        {"showZeroQty", true},
        {"hidePurchasePrice", true},
        {"autoSaveDevice", false},
        {"updatePricesAfterPurchase", false},
        {"showImagesInSales", true},
        {"allowSellingBelowCost", false},
        {"showBarcodeInInvoice", false},
        {"showSalePriceInPurchase", false},
        {"defaultProductType", "general"},
        {"storeType", "general"},
        {"posCategoryMode", "chips"},
        {"posCartSide", "start"},
        {"autoPrintAfterSale", false},
        {"hideExpectedProfit", false},
        {"hideWholesaleToggle", false},
        {"shiftsEnabled", true},
        {"onboardingComplete", false},
        {"primaryCurrency", "SYP"},
        {"secondaryCurrency", ""},
        {"hintsDismissed", false},
        {"cardTreasuryId", nullptr}}},
      // adminPassword and employeePassword are absent until the owner sets
      // them.
      {"security",
       {{"appLockEnabled", false},
        {"adminPinLength", 4},
        {"employeePinLength", 4},
        {"autoLockEnabled", false},
        {"autoLockTimeout", 5},
        {"preventStaffExport", true}}},
      {"invoice",
       {{"headerText", "شكراً لتسوقكم معنا"},
        {"footerText", "البضاعة المباعة لا ترد ولا تستبدل"},
        {"extraFooterText", ""},
        {"showLogo", true},
        {"showStoreName", true},
        {"showInvoiceTitle", false},
        {"showInvoiceCode", true},
        {"showDate", true},
        {"showCustomerName", true},
        {"showCashierName", true},
        {"showItemPrice", true},
        {"showDiscount", true},
        {"showBarcode", true},
        {"showReceivedCash", true},
        {"showChange", true},
        {"showHeaderText", true},
        {"showFooterText", true},
        {"paperSize", "80mm"},
        {"storeFontSize", 20},
        {"headerFontSize", 11},
        {"itemFontSize", 11},
        {"totalFontSize", 16},
        {"footerFontSize", 10},
        {"invoiceCodePrefix", "INV"},
        {"invoiceCodeLength", 8},
        {"purchaseInvoiceCodePrefix", "PUR"},
        {"purchaseInvoiceCodeLength", 6},
        {"whatsappMessage",
         "تفضل عزيزي العميل، مرفق تفاصيل فاتورتك.\nنتمنى لك "
         "تسوقاً ممتعاً 🛍️"},
        {"whatsappCountryCode", "963"},
        {"whatsappAutoInvoice", true},
        {"qrAlignment", "center"},
        {"loyaltyText", "برنامج الولاء"},
        {"loyaltySubText",
         "احفظ فاتورتك لتهديك خصماً مميزاً في المرة القادمة — "
         "وردنا وانتظار عودتك!"},
        {"showLoyaltyTitle", true},
        {"loyaltyPosition", "above"}}},
      {"locale", {{"currency", ""}, {"customCurrencies", Record::array()}}},
      {"exchangeRates",
       {{"rates", Record::object()},
        {"ratesUpdatedAt", nullptr},
        {"apiKey", ""},
        {"apiUrl", ""},
        {"fetchIntervalHours", 24},
        {"showHeaderButton", true},
        {"autoFetch", true}}},
      {"lockScreen",
       {{"bgType", "gradient"},
        {"bgGradient", "default"},
        {"bgColor", "#0a231f"},
        {"bgImage", nullptr},
        {"welcomeText", ""},
        {"welcomeSubText", ""},
        {"textColor", "white"},
        {"glassEffect", true},
        {"showStaffList", true},
        {"showVersion", true},
        {"logoOverride", nullptr},
        {"showClock", false},
        {"clockFormat", "24h"},
        {"fullScreenBg", false},
        {"uiScale", "default"}}},
      {"prayerTimes",
       {{"enabled", false},
        {"cityId", "damascus"},
        {"cityName", "دمشق"},
        {"lat", 33.5138},
        {"lng", 36.2765},
        {"method", "umm_al_qura"},
        {"asrFactor", 1},
        {"adjustments", {{"fajr", 0}, {"sunrise", 0}, {"dhuhr", 0}, {"asr", 0}, {"maghrib", 0}, {"isha", 0}}},
        {"alerts",
         {{"fajr", true}, {"sunrise", false}, {"dhuhr", true}, {"asr", true}, {"maghrib", true}, {"isha", true}}},
        {"sound", true},
        {"preAlert", 0},
        {"timeFormat", "12h"}}},
      {"sales", Record::object()},
      {"profits", {{"averagePurchasePrice", false}}},
      {"notifications",
       {{"outOfStock", true},
        {"lowStock", true},
        {"expiryAlert", true},
        {"stagnantProducts", false},
        {"openShift", true},
        {"lowTreasury", false},
        {"negativeBalance", false},
        {"soundEnabled", true},
        {"soundType", "info"}}},
      {"sounds", {{"icons", false}, {"productAdd", true}, {"barcode", true}}},
      {"loyalty", {{"enabled", false}, {"minInvoiceCount", 5}, {"minTotalAmount", 0}, {"discountPercent", 10}}},
      {"crm",
       {{"enabled", false},
        {"inactiveDays", 30},
        {"inactiveMinPurchases", 2},
        {"debtMinAmount", 0},
        {"debtReminderDays", 7},
        {"offerFrequencyDays", 14},
        {"cacheHours", 1},
        {"templates",
         {{"inactive",
           "مرحباً {اسم_العميل}، افتقدناك في {اسم_المتجر}! مرّ وقت "
           "على زيارتك الأخيرة ويسعدنا أن نراك قريباً."},
          {"debt_reminder",
           "مرحباً {اسم_العميل}، نذكّرك بلطف بأن عليك مبلغ "
           "{المبلغ} لدى {اسم_المتجر}. شكراً لتعاملك معنا."},
          {"targeted_offer",
           "مرحباً {اسم_العميل}، لدينا عرض خاص على {الصنف} في "
           "{اسم_المتجر}. لا تفوّته!"},
          {"new_customer",
           "أهلاً بك {اسم_العميل} في {اسم_المتجر}! سعداء "
           "بانضمامك إلى عملائنا."}}}}},
      {"scale",
       {{"enabled", false},
        {"baudRate", 9600},
        {"dataBits", 8},
        {"stopBits", 1},
        {"parity", "none"},
        {"unit", "kg"},
        {"decimals", 3},
        {"parseMode", "auto"},
        {"weightRegex", ""},
        {"requireStable", false},
        {"stableFlag", "ST"},
        {"autoReadOnSelect", true}}},
      {"multiCurrency",
       {{"enabled", false},
        {"baseCurrency", "SYP"},
        {"saleCurrencies", Record::array({"SYP"})},
        {"defaultProductCurrency", "SYP"},
        {"rateSource", "auto"},
        {"rateCity", ""},
        {"rateSide", "sell"},
        {"divideBy100", true},
        {"rounding",
         {{"SYP", {{"increment", 0}, {"decimals", 0}}},
          {"USD", {{"increment", 0}, {"decimals", 2}}},
          {"TRY", {{"increment", 0}, {"decimals", 2}}},
          {"EUR", {{"increment", 0}, {"decimals", 2}}}}},
        {"lastSyncedAt", ""},
        {"autoReprice", false},
        {"repriceThresholdPct", 5}}},
  };
  applyDeploymentSettings(settings);
  return settings;
}

Record mergeOverDefaults(const Record& stored) {
  Record merged = defaultAppSettings();
  if (!stored.is_object()) return merged;
  for (const auto& [section, storedSection] : stored.items()) {
    Record& target = merged[section];
    if (!storedSection.is_object() || !target.is_object()) {
      target = storedSection;
      continue;
    }
    for (const auto& [key, value] : storedSection.items()) {
      if (isNestedMap(section, key) && value.is_object() && target[key].is_object()) {
        layKeys(target[key], value);
      } else {
        target[key] = value;
      }
    }
  }
  // Applied after the merge so that a stored apiKey or apiUrl can never override the environment.
  applyDeploymentSettings(merged);
  return merged;
}

// Unreadable storage falls back to an empty object, which merges to plain defaults.
Record readAppSettings(const DeviceStorage& storage) {
  const auto stored = parseObject(storage.get(kAppSettingsKey));
  Record settings = mergeOverDefaults(stored.value_or(Record::object()));
  // The currency symbol belongs to the money keys; the settings show a copy.
  if (const auto symbol = storage.get(kCurrencySymbolKey); symbol && settings["locale"].is_object()) {
    settings["locale"]["currency"] = *symbol;
  }
  return settings;
}

bool isUserPreferenceKey(std::string_view key) {
  for (const auto candidate : kUserPreferenceKeys) {
    if (candidate == key) return true;
  }
  return false;
}

// A non-empty active staff id takes precedence over the account, and the device scope is used only
// when both are absent or empty.
std::string preferencesScope(const DeviceStorage& storage, const std::optional<std::string>& accountId) {
  if (const auto staff = storage.get(kActiveStaffIdKey); staff && !staff->empty()) return "staff_" + *staff;
  if (accountId && !accountId->empty()) return "user_" + *accountId;
  return "device";
}

// Only the appearance section and only whitelisted keys survive. Because updateSetting writes back
// what this returns, any other stored content in the entry is dropped on the next write.
Record readUserPreferences(const DeviceStorage& storage, std::string_view scope) {
  auto stored = parseObject(storage.get(std::string(kUserPrefsPrefix) + std::string(scope)));
  Record prefs = {{"appearance", Record::object()}};
  if (stored && stored->contains("appearance") && (*stored)["appearance"].is_object()) {
    for (const auto& [key, value] : (*stored)["appearance"].items()) {
      if (isUserPreferenceKey(key)) prefs["appearance"][key] = value;
    }
  }
  return prefs;
}

// Anything other than the exact text "true" counts as not chosen. The effective darkMode is always
// a boolean here, so get<bool> has a value to read.
std::string themeMode(const DeviceStorage& storage, const SettingsScope& scope) {
  if (storage.get(kThemeExplicitKey) != "true") return "system";
  return effectiveSettings(storage, scope)["appearance"]["darkMode"].get<bool>() ? "dark" : "light";
}

// Order matters: the shared settings, then an appearance object guaranteed to exist, then the
// scope's preferences, then darkMode. Without an explicit theme, darkMode follows systemDark
// whatever the preferences say. With one, a boolean scope preference wins, otherwise the
// device-wide darkMode entry decides. A darkMode inside the shared settings never survives either
// branch.
Record effectiveSettings(const DeviceStorage& storage, const SettingsScope& scope) {
  Record settings = readAppSettings(storage);
  Record& appearance = settings["appearance"];
  if (!appearance.is_object()) appearance = defaultAppSettings()["appearance"];
  const bool explicitTheme = storage.get(kThemeExplicitKey) == "true";
  const Record prefs = readUserPreferences(storage, preferencesScope(storage, scope.accountId));
  layKeys(appearance, prefs["appearance"]);
  if (!explicitTheme) {
    appearance["darkMode"] = scope.systemDark;
  } else if (!appearance["darkMode"].is_boolean() || !prefs["appearance"].contains("darkMode")) {
    appearance["darkMode"] = storage.get(kDarkModeKey) == "true";
  }
  return settings;
}

// Conversion happens before validation, and validation runs against fresh defaults. Preference
// keys skip the shared settings entirely. For darkMode, checkValue has already forced a boolean
// through the default false, so get<bool> cannot meet another kind. language has no default, but
// is held to the supported list.
void updateSetting(DeviceStorage& storage, const SettingsScope& scope, Store* store, std::string_view section,
                   std::string_view key, const Record& given) {
  const Record value = readTypedFigures(section, key, given);
  checkValue(defaultAppSettings(), section, key, value);
  const std::string keyText(key);
  if (section == "appearance" && isUserPreferenceKey(key)) {
    const std::string prefsKey = std::string(kUserPrefsPrefix) + preferencesScope(storage, scope.accountId);
    Record prefs = readUserPreferences(storage, preferencesScope(storage, scope.accountId));
    prefs["appearance"][keyText] = value;
    storage.set(prefsKey, prefs.dump());
    if (key == "darkMode") storeDarkModeChoice(storage, value.get<bool>());
    return;
  }
  // Reads the merged copy, so the written object includes every default and the locale.currency
  // copy, not just the changed key.
  Record settings = readAppSettings(storage);
  // The section is known from the defaults, but the stored copy may hold a non-object there; it is
  // replaced by an empty object so the key can be set.
  if (!settings[std::string(section)].is_object()) settings[std::string(section)] = Record::object();
  settings[std::string(section)][keyText] = value;
  // Any companyInfo key counts as a profile change, while only companyName and logoUrl do in
  // appearance.
  const bool profileChanged =
      section == "companyInfo" || (section == "appearance" && (key == "companyName" || key == "logoUrl"));
  // Mirrors before writing, from the updated settings, so the profile already carries the new
  // value.
  if (store && profileChanged) mirrorStoreProfile(*store, settings, scope.accountId);
  writeAppSettings(storage, std::move(settings));
}

// "light" and "dark" go through updateSetting, which stores the scope preference, the device-wide
// value and the explicit mark. "system" removes the mark and the scope's darkMode preference. It
// rewrites the preference entry only when that key was present, and stores the current systemDark
// as the device-wide value.
void setThemeMode(DeviceStorage& storage, const SettingsScope& scope, std::string_view mode) {
  if (mode == "light" || mode == "dark") {
    updateSetting(storage, scope, nullptr, "appearance", "darkMode", Record(mode == "dark"));
    return;
  }
  if (mode != "system") throw UserError("وضع المظهر غير معروف");
  storage.remove(kThemeExplicitKey);
  const std::string scopeName = preferencesScope(storage, scope.accountId);
  Record prefs = readUserPreferences(storage, scopeName);
  if (prefs["appearance"].contains("darkMode")) {
    prefs["appearance"].erase("darkMode");
    storage.set(std::string(kUserPrefsPrefix) + scopeName, prefs.dump());
  }
  storage.set(kDarkModeKey, scope.systemDark ? "true" : "false");
}

// Starts from the existing "general" record so that fields not named here survive, or from a bare
// {"id":"general"}. A missing companyName gives "" and a missing logoUrl gives null. Company
// fields absent from the settings leave the profile's value alone, and userId changes only when
// one is given.
void mirrorStoreProfile(Store& store, const Record& settings, const std::optional<std::string>& userId) {
  Record profile = store.get("settings", std::string("general")).value_or(Record{{"id", "general"}});
  const Record& appearance = settings["appearance"];
  profile["businessName"] = appearance.value("companyName", std::string());
  profile["logoUrl"] = appearance.contains("logoUrl") ? appearance["logoUrl"] : Record(nullptr);
  const Record& company = settings["companyInfo"];
  for (const auto field : kCompanyFields) {
    const std::string name(field);
    if (company.is_object() && company.contains(name)) profile[name] = company[name];
  }
  if (userId) profile["userId"] = *userId;
  store.put("settings", std::move(profile));
}

}  // namespace kaveno::store
