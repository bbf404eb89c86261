/*
 * Registers the settings, theme, language, device-session and branch commands. Each settings
 * command reads the device storage of the open store, applies its change, and answers through
 * settingsView, so the interface gets the whole resulting state after every call. withPlatformArgs
 * adds the optional systemDark flag to each settings command, and scopeOf carries it into the
 * scope. The branch commands rely on branchViewOf for the administrator check and on
 * switchableBranches for the allowed list. store.blockedReason does not touch the store.
 */
#include "host/settings_commands.h"

#include <string>
#include <vector>

#include "host/command_registry.h"
#include "host/host_context.h"
#include "store/app_settings.h"
#include "store/db_events.h"
#include "store/field_input.h"
#include "store/language.h"
#include "store/session_context.h"
#include "store/user_error.h"

namespace kaveno::host {

using nlohmann::json;

namespace {

// Limits on settings.get's preference list and on section names: at most 32 tags, each tag at most
// 35 characters, and sections at most 64 characters.
constexpr std::size_t kMaxPreferredLanguages = 32;
constexpr std::size_t kMaxLanguageTagLength = 35;
constexpr std::size_t kMaxSectionLength = 64;

// Accounts sign in later; until then preferences belong to the staff session
// or to the device.
store::SettingsScope scopeOf(const json& args) {
  store::SettingsScope scope;
  // Without systemDark, the scope keeps its default.
  if (args.contains("systemDark")) scope.systemDark = args.at("systemDark").get<bool>();
  return scope;
}

std::vector<std::string> preferredLanguagesOf(const json& args) {
  std::vector<std::string> languages;
  // An absent list gives no preferences, and startLanguage chooses without them.
  if (!args.contains("preferredLanguages")) return languages;
  const json& list = args.at("preferredLanguages");
  // The length is checked before any element, so 33 tags are refused as a whole.
  if (list.size() > kMaxPreferredLanguages) throw UserError("قائمة اللغات المفضلة طويلة جدًا");
  for (const json& tag : list) {
    // Each tag must be a string of at most 35 characters. A number such as 1 is refused with the
    // field error.
    if (!tag.is_string() || tag.get_ref<const std::string&>().size() > kMaxLanguageTagLength) {
      store::refuseInvalidField("preferredLanguages");
    }
    languages.push_back(tag.get<std::string>());
  }
  return languages;
}

std::string stringArg(const json& args, const char* name, std::size_t maxLength) {
  // get_ref throws when the value is not a string. An empty value, or one longer than maxLength,
  // is refused with the field error.
  const auto& value = args.at(name).get_ref<const std::string&>();
  if (value.empty() || value.size() > maxLength) store::refuseInvalidField(name);
  return value;
}

// What the interface needs after every load or change: the settings it
// shows, the theme choice, and the language with its direction.
json settingsView(store::DeviceStorage& storage, const store::SettingsScope& scope, const std::string& language) {
  // The effective settings go through dump and parse to become an nlohmann json value. The
  // direction is derived from the language passed in.
  return json{{"settings", json::parse(store::effectiveSettings(storage, scope).dump())},
              {"themeMode", store::themeMode(storage, scope)},
              {"language", language},
              {"dir", std::string(store::directionOf(language))}};
}

// The stored app language, resolved with no preferences. Used by commands that answer without
// changing the language.
std::string currentLanguage(store::DeviceStorage& storage) {
  return store::chooseLanguage(storage.get(store::kAppLanguageKey), {});
}

// The optional arguments every settings command accepts so that its answer
// reflects the platform the interface runs on.
std::vector<CommandArg> withPlatformArgs(std::vector<CommandArg> args) {
  args.push_back({"systemDark", ArgType::Boolean, false});
  return args;
}

}  // namespace

void registerSettingsCommands(CommandRegistry& registry) {
  registry.add({"settings.get", "", withPlatformArgs({{"preferredLanguages", ArgType::Array, false}}),
                [](const json& args, CommandContext& context) {
                  auto& storage = storeOf(context.host).deviceStorage();
                  // Only settings.get resolves the language from the caller's preferred languages.
                  const auto language = store::startLanguage(storage, preferredLanguagesOf(args));
                  return settingsView(storage, scopeOf(args), language);
                }});

  // Open to every caller: the per-user appearance keys belong to whoever is
  // using the device; every other key needs the "settings" permission,
  // checked below.
  registry.add({"settings.update", "",
                withPlatformArgs({{"section", ArgType::String}, {"key", ArgType::String}, {"value", ArgType::Any}}),
                [](const json& args, CommandContext& context) {
                  const auto section = stringArg(args, "section", kMaxSectionLength);
                  const auto key = args.at("key").get<std::string>();
                  // The permission is skipped only for appearance keys that isUserPreferenceKey
                  // accepts. A cashier may set appearance/zoom, but appearance/companyName needs
                  // "settings".
                  const bool preference = section == "appearance" && store::isUserPreferenceKey(key);
                  if (!preference && !context.caller.allows("settings")) {
                    throw UserError("غير مصرح لك بتنفيذ هذه العملية");
                  }
                  auto& database = storeOf(context.host);
                  const auto scope = scopeOf(args);
                  // The value, which may be any JSON, is passed on as a store Record by dumping
                  // and reparsing it. The database is passed along with its device storage.
                  store::updateSetting(database.deviceStorage(), scope, &database, section, key,
                                       store::Record::parse(args.at("value").dump()));
                  // Answers with the stored language, not one derived from preferences, because
                  // update takes no preference list.
                  return settingsView(database.deviceStorage(), scope, currentLanguage(database.deviceStorage()));
                }});

  registry.add({"settings.setTheme", "", withPlatformArgs({{"mode", ArgType::String}}),
                [](const json& args, CommandContext& context) {
                  auto& storage = storeOf(context.host).deviceStorage();
                  const auto scope = scopeOf(args);
                  store::setThemeMode(storage, scope, args.at("mode").get<std::string>());
                  // Answers with the scope that was just used, so a "system" mode shows the dark
                  // state the caller reported.
                  return settingsView(storage, scope, currentLanguage(storage));
                }});

  registry.add({"settings.setLanguage", "", withPlatformArgs({{"language", ArgType::String}}),
                [](const json& args, CommandContext& context) {
                  auto& storage = storeOf(context.host).deviceStorage();
                  const auto language = args.at("language").get<std::string>();
                  store::changeLanguage(storage, language);
                  // Answers with the language just set, so the direction follows it: "ar" gives
                  // rtl.
                  return settingsView(storage, scopeOf(args), language);
                }});

  registry.add({"session.device", "", {}, [](const json&, CommandContext& context) {
                  auto& storage = storeOf(context.host).deviceStorage();
                  const auto identity = store::syncIdentity(storage);
                  const auto branch = store::deviceBranch(storage);
                  // identity and deviceBranch are null while unset. The device id is the same on
                  // every call.
                  return json{{"deviceId", store::deviceId(storage)},
                              {"identity", identity ? json{{"tenantId", identity->tenantId}, {"role", identity->role}}
                                                    : json(nullptr)},
                              {"deviceBranch", branch ? json(*branch) : json(nullptr)}};
                }});

  // The header's branch switch: offered to administrators when the shop has
  // at least two active branches.
  registry.add({"session.branches", "", {}, [](const json&, CommandContext& context) {
                  auto& shop = storeOf(context.host);
                  const auto view = store::branchViewOf(shop.deviceStorage(), shop);
                  json branches = json::array();
                  for (const auto& branch : store::switchableBranches(shop)) {
                    // A branch without a name is offered with an empty string.
                    branches.push_back({{"id", branch["id"]}, {"name", branch.value("name", "")}});
                  }
                  return json{{"isAdmin", view.isAdmin},
                              {"deviceBranchId", view.deviceBranchId ? json(*view.deviceBranchId) : json(nullptr)},
                              {"branches", branches}};
                }});
  registry.add({"session.switchBranch", "", {{"branchId", ArgType::Integer}},
                [](const json& args, CommandContext& context) {
                  auto& shop = storeOf(context.host);
                  // The administrator check comes before the branch lookup, so a non-administrator
                  // gets the permission error even for an unknown id.
                  if (!store::branchViewOf(shop.deviceStorage(), shop).isAdmin) {
                    throw UserError("تغيير فرع الجهاز متاح لمدير المتجر فقط");
                  }
                  const auto branchId = args.at("branchId").get<std::int64_t>();
                  bool known = false;
                  // Only ids in the switchable list pass. An inactive, deleted or unknown id is
                  // refused before setDeviceBranch, so the stored branch stays as it was.
                  for (const auto& branch : store::switchableBranches(shop)) known = known || branch["id"] == branchId;
                  if (!known) throw UserError("الفرع غير موجود");
                  store::setDeviceBranch(shop.deviceStorage(), branchId);
                  return json{{"deviceBranchId", branchId}};
                }});

  // Needs no open store: a blocked upgrade is exactly when the store is not
  // open.
  registry.add({"store.blockedReason", "", {}, [](const json&, CommandContext&) {
                  // Null when nothing blocks the store.
                  const auto reason = store::getDbBlockedReason();
                  return reason ? json(*reason) : json(nullptr);
                }});
}

}  // namespace kaveno::host
