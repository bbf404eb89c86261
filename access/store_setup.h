#pragma once
// The first-run setup of a new store: the currencies and countries the form
// offers, what it proposes by default, how it checks what was entered, and
// completing it (settings, the tenant's cloud row, the account's metadata).
// The tenant's profile goes through sync/tenant_profile.h; a null cloud
// client means no cloud.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/app_settings.h"
#include "store/clock.h"
#include "store/device_storage.h"
#include "store/record.h"

namespace kaveno::sync {
class CloudClient;
}

namespace kaveno::store {
class Store;
}

namespace kaveno::access {

using store::Clock;
using store::DeviceStorage;
using store::Record;
using store::SettingsScope;
using store::Store;

inline constexpr std::string_view kApproximateLocationKey = "kaveno_geo_approx_v1";

inline constexpr std::string_view kDefaultSetupCountry = "SY";
inline constexpr std::string_view kDefaultSetupDial = "+963";
inline constexpr std::string_view kDefaultSetupCurrency = "SYP";

struct SetupCurrency {
  std::string_view code;
  std::string_view label;
  std::string_view symbol;
};

struct Country {
  std::string_view code;  // ISO 3166-1 alpha-2
  std::string_view dial;  // E.164 country code with its plus sign
  std::string_view arabicName;
  std::string_view englishName;

  // The name shown in the interface language; Turkish uses the English one.
  std::string_view nameIn(std::string_view language) const;
};

// The 22 currencies of the setup form, in the order shown.
std::span<const SetupCurrency> setupCurrencies();
bool isSetupCurrency(std::string_view code);

// Every country or territory with a calling code, by ISO code.
std::span<const Country> countries();
const Country* findCountry(std::string_view code);

// The form's list: the region's neighbours first in a fixed order, then the
// rest by name in the language's collation.
std::vector<const Country*> countryList(std::string_view language);

// The currency a shop in the country most likely sells in: USD for a known
// country without its own entry, empty for an unknown code.
std::string currencyOfCountry(std::string_view code);

// The approximate location's country when known, else the region of the
// first language tag ("ar-SY", "en_GB") that names a known country.
std::optional<std::string> detectCountry(const std::optional<std::string>& approximateLocation,
                                         std::span<const std::string> languageTags);

// The chips shown before "all currencies": at most six, no repeats.
std::vector<std::string> suggestedCurrencies(std::string_view selected, const std::optional<std::string>& detected);

// The problems the form shows under each field; none when the value is fine.
std::optional<std::string> storeNameProblem(std::string_view name);
std::optional<std::string> phoneProblem(std::string_view dial, std::string_view phone);
std::optional<std::string> logoProblem(std::string_view dataUrl);

// "متجر " and the user's name, else the mailbox part of the e-mail, else
// "متجري" (also for a local staff login's made-up address).
std::string defaultStoreName(std::string_view userName, std::string_view email);

struct SetupForm {
  std::string companyName;
  std::string logo;         // a data URL, the stored logo, or empty
  std::string countryCode;  // the calling code, "+963"
  std::string phone;
  std::string primaryCurrency;
};

struct SetupUser {
  std::string name;
  std::string email;
};

struct SetupResult {
  std::string storeName;
  bool profileUploaded = false;  // false: it waits as the pending profile
};

// Checks the form (UserError with the field's message), writes the settings,
// sends the tenant profile (or keeps it pending), marks the account as
// onboarded and asks for the welcome e-mail. Cloud failures never fail it.
SetupResult completeSetup(DeviceStorage& storage, Store* store, const SettingsScope& scope, const SetupForm& form,
                          const SetupUser& user, sync::CloudClient* cloud, const Clock& clock = store::systemClock());

}  // namespace kaveno::access
