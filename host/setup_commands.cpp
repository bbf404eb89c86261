/*
 * Registers the two first-run setup commands and builds their answers. setup.defaults reads device
 * storage to propose a country, dial code and currency for the setup dialog. It guesses the
 * country from the stored approximate location and the caller's language tags, lists countries
 * named in the interface language, and adds the stored logo and phone. setup.complete refuses
 * anyone but a signed-in administrator. It then gathers the form's text fields and hands them,
 * with the store, cloud and clock, to access::completeSetup, answering only the resulting store
 * name.
 */
#include "host/setup_commands.h"

#include <string>
#include <vector>

#include "access/accounts.h"
#include "host/host_context.h"
#include "store/app_settings.h"
#include "store/field_input.h"
#include "store/language.h"
#include "access/store_setup.h"
#include "store/user_error.h"

namespace kaveno::host {

using nlohmann::json;

namespace {

// Caps on the languages argument: a list of more than 32 tags is refused as a whole, and any
// single tag longer than 35 characters is refused with the field name.
constexpr std::size_t kMaxLanguageTags = 32;
constexpr std::size_t kMaxLanguageTagLength = 35;

// An absent languages key gives an empty list, so detection then has only the stored location to
// go on; for example {"languages": ["en", "tr-TR"]} yields {"en", "tr-TR"}.
std::vector<std::string> languageTagsOf(const json& args) {
  std::vector<std::string> tags;
  if (!args.contains("languages")) return tags;
  const json& list = args.at("languages");
  if (list.size() > kMaxLanguageTags) throw UserError("قائمة اللغات المفضلة طويلة جدًا");
  for (const json& tag : list) {
    // Each entry is checked before it is kept, so a non-string or over-long tag refuses the whole
    // command rather than being skipped.
    if (!tag.is_string() || tag.get_ref<const std::string&>().size() > kMaxLanguageTagLength) {
      store::refuseInvalidField("languages");
    }
    tags.push_back(tag.get<std::string>());
  }
  return tags;
}

// A missing or non-string field reads as an empty string, so optional form fields reach
// completeSetup as "" instead of failing here.
std::string text(const json& args, const char* name) {
  return args.contains(name) && args.at(name).is_string() ? args.at(name).get<std::string>() : std::string{};
}

json setupDefaults(HostContext& context, const json& args) {
  store::DeviceStorage& storage = storeOf(context).deviceStorage();
  // The stored interface language, passed with an empty second argument, picks the language of the
  // country names; the test stores "en" and gets "Syria".
  const std::string language = store::chooseLanguage(storage.get(store::kAppLanguageKey), {});
  const auto detected = access::detectCountry(storage.get(access::kApproximateLocationKey), languageTagsOf(args));
  // A detected country supplies its own currency, else the setup default; in the tests "tr-TR"
  // gives TRY and no tags give SYP.
  const std::string currency = detected ? access::currencyOfCountry(*detected) : std::string(access::kDefaultSetupCurrency);

  json countries = json::array();
  for (const access::Country* country : access::countryList(language)) {
    countries.push_back({{"code", country->code}, {"dial", country->dial}, {"name", country->nameIn(language)}});
  }
  json currencies = json::array();
  for (const auto& c : access::setupCurrencies()) {
    currencies.push_back({{"code", c.code}, {"label", c.label}, {"symbol", c.symbol}});
  }
  const std::string defaultCountry = detected ? *detected : std::string(access::kDefaultSetupCountry);
  // findCountry can return null, in which case defaultDial falls back to kDefaultSetupDial below.
  const access::Country* country = access::findCountry(defaultCountry);
  const store::Record settings = store::readAppSettings(storage);
  // Logo and phone are answered as empty strings whenever the stored setting is not a string.
  const store::Record& logo = settings["appearance"]["logoUrl"];
  const store::Record& phone = settings["companyInfo"]["phone"];
  // suggestedCurrencies receives the currency twice only when a country was detected; the test
  // expects TRY, SYP, USD, EUR for a Turkish tag.
  return json{{"countries", std::move(countries)},
              {"currencies", std::move(currencies)},
              {"detectedCountry", detected ? json(*detected) : json(nullptr)},
              {"defaultCountry", defaultCountry},
              {"defaultDial", country ? std::string(country->dial) : std::string(access::kDefaultSetupDial)},
              {"defaultCurrency", currency},
              {"suggested", access::suggestedCurrencies(currency, detected ? std::optional(currency) : std::nullopt)},
              {"logoUrl", logo.is_string() ? logo.get<std::string>() : std::string()},
              {"phone", phone.is_string() ? phone.get<std::string>() : std::string()}};
}

json completeSetup(HostContext& context, const json& args) {
  store::Store& store = storeOf(context);
  // With no accounts object or no signed-in user the optional stays empty, and the check below
  // refuses before any setting is written.
  const auto user = context.accounts ? context.accounts->user() : std::nullopt;
  if (!user || !user->isAdmin) throw UserError("غير مصرح لك بتنفيذ هذه العملية");
  // The settings scope is keyed to the administrator's user id.
  store::SettingsScope scope;
  scope.accountId = user->userId;
  const access::SetupForm form{text(args, "companyName"), text(args, "logo"), text(args, "countryCode"),
                              text(args, "phone"), text(args, "primaryCurrency")};
  const auto result = access::completeSetup(store.deviceStorage(), &store, scope, form, {user->name, user->email},
                                           cloudOf(context), store.clock());
  return json{{"storeName", result.storeName}};
}

}  // namespace

// languages is optional: the test calls setup.defaults with an empty object and still gets an
// answer.
void registerSetupCommands(CommandRegistry& registry) {
  registry.add({"setup.defaults", "", {{"languages", ArgType::Array, false}},
                [](const json& args, CommandContext& context) { return setupDefaults(context.host, args); }});
  registry.add({"setup.complete",
                "",
                {{"companyName", ArgType::String, false},
                 {"logo", ArgType::String, false},
                 {"countryCode", ArgType::String},
                 {"phone", ArgType::String, false},
                 {"primaryCurrency", ArgType::String}},
                [](const json& args, CommandContext& context) { return completeSetup(context.host, args); }});
}

}  // namespace kaveno::host
