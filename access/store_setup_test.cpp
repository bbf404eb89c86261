/*
 * Tests the first-run store setup: the form's field checks, the defaults it proposes (store name,
 * country, currencies, country order, dial codes), and completeSetup's writes to device storage
 * and the cloud. Validation and default tests call the free functions directly. The fixture-based
 * tests route every cloud call through a recording transport so they can assert the exact sequence
 * of requests and bodies. They also inspect the pending tenant profile left in device storage,
 * including how uploadPendingProfile later sends it or drops it.
 */
#include "access/store_setup.h"

#include <gtest/gtest.h>

#include <set>

#include "store/email_address.h"
#include "store/session_context.h"
#include "store/store_test_fixture.h"
#include "store/user_error.h"
#include "sync/cloud_client.h"
#include "sync/tenant_profile.h"

namespace kaveno::access {
namespace {

using nlohmann::json;
using store::DeviceStorage;
using store::kAppSettingsKey;
using store::kLocalStaffSuffix;
using store::Record;
using store::testing::FixedClock;
using store::testing::ScratchFolder;
using sync::kPendingTenantProfileKey;
using sync::kSetupTenantSyncPendingKey;
using sync::PendingUpload;
using sync::tenantProfilePayload;
using sync::uploadPendingProfile;

// Keeps every request; answers the method's status (200 when not set).
class CloudRecorder final : public sync::HttpTransport {
 public:
  // Every request is recorded before the answer is built, so failed calls still appear in requests
  // and calls().
  sync::HttpResponse send(const sync::HttpRequest& request) override {
    requests.push_back(request);
    sync::HttpResponse response;
    const auto status = statusByMethod.find(request.method);
    response.status = status == statusByMethod.end() ? 200 : status->second;
    // Success statuses get an empty JSON array as the body; anything at or above 300 gets an error
    // object with a message.
    response.body = response.status < 300 ? "[]" : R"({"message":"refused"})";
    return response;
  }
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (const auto& r : requests) out.push_back(r.method + " " + r.url.substr(r.url.find("/", 8)));
    return out;
  }
  // A method missing from this map is answered with 200, so clearing it returns every call to
  // success.
  std::map<std::string, long> statusByMethod;
  std::vector<sync::HttpRequest> requests;
};

sync::CloudConfig cloudConfig() {
  sync::CloudConfig config;
  config.url = "https://shop.example.com";
  config.publicKey = "pk";
  return config;
}

class StoreSetupTest : public ::testing::Test {
 protected:
  // Returns the stored pending tenant profile parsed as JSON, or nullopt when the key is absent;
  // it throws if the stored text is not JSON.
  std::optional<json> pending() const {
    const auto stored = storage.get(kPendingTenantProfileKey);
    if (!stored) return std::nullopt;
    return json::parse(*stored);
  }

  ScratchFolder folder;
  DeviceStorage storage{folder.file("device.json")};
  CloudRecorder transport;
  // This member is declared after transport, so the referenced transport is already constructed;
  // the token provider always returns the same token.
  sync::CloudClient cloud{cloudConfig(), [] { return std::string("token"); }, transport};
  // Fixed instant for the onboarded_at and savedAt stamps, which the tests expect in ISO-8601 UTC
  // form with milliseconds.
  FixedClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000))};
};

TEST(StoreSetupValidation, NamesPhonesAndLogosGiveTheFieldsMessage) {
  const std::optional<std::string> fine;
  const std::string nameNeeded = "اسم المتجر مطلوب";
  const std::string nameShort = "اسم المتجر قصير جداً";
  const std::string phoneWrong = "أدخل رقماً صحيحاً (٧-١٥ رقماً)";
  struct NameCase {
    std::string name;
    std::optional<std::string> problem;
  } names[] = {{"", nameNeeded}, {"   ", nameNeeded}, {"ب", nameShort}, {"  x ", nameShort}, {"بن", fine},
               {"متجر الأمل", fine}};
  // Whitespace is trimmed before the length check, so "   " counts as empty and "  x " counts as
  // one character.
  for (const auto& c : names) EXPECT_EQ(storeNameProblem(c.name), c.problem) << c.name;

  struct PhoneCase {
    std::string dial, phone;
    std::optional<std::string> problem;
  } phones[] = {{"+963", "", fine},       {"+963", "  ", fine},           {"+963", "12", phoneWrong},
                {"+1", "23456", phoneWrong}, {"+1", "234567", fine},      {"+963", "944 123 456", fine},
                {"+963", "٩٤٤١٢٣٤٥٦", fine}, {"+90", "1234567890123", fine}, {"+90", "12345678901234", phoneWrong}};
  // An empty or blank phone passes because the field is optional. The cases fit a 7 to 15 digit
  // count that includes the dial's digits and ignores spaces, with Arabic-Indic digits counted: +1
  // with 234567 makes 7 and passes, +1 with 23456 makes 6 and fails, +90 with 13 digits makes 15
  // and passes, and +90 with 14 makes 16 and fails.
  for (const auto& c : phones) EXPECT_EQ(phoneProblem(c.dial, c.phone), c.problem) << c.dial << c.phone;

  const std::string notImage = "اختر ملف صورة";
  const std::string tooBig = "حجم الصورة يجب أن يكون أقل من 2 ميغابايت";
  // 2·1024·1024/3 is 699050 in integer division, and times 4 gives 2796200 base64 characters,
  // which decode to 2097150 bytes, just under 2 MiB (2097152). Adding 4 characters adds 3 bytes,
  // giving 2097153.
  const std::string twoMiB(2u * 1024u * 1024u / 3u * 4u + 4u, 'A');  // just over 2 MiB decoded
  struct LogoCase {
    std::string logo;
    std::optional<std::string> problem;
  } logos[] = {{"data:image/png;base64,iVBORw0KGgo=", fine},
               {"data:application/pdf;base64,JVBERi0=", notImage},
               {"https://example.com/logo.png", notImage},
               {"data:image/png;base64," + std::string(2u * 1024u * 1024u / 3u * 4u, 'A'), fine},
               {"data:image/jpeg;base64," + twoMiB, tooBig}};
  // Only image data URLs pass; a non-image MIME type and a plain https URL both get the
  // not-an-image message.
  for (const auto& c : logos) EXPECT_EQ(logoProblem(c.logo), c.problem) << c.logo.substr(0, 30);
}

TEST(StoreSetupDefaults, StoreNameFallsBackToTheUsersNameThenMailbox) {
  struct Case {
    std::string name, email, expected;
  } cases[] = {{"سامر", "samer@example.com", "متجر سامر"},
               {"  ", "rami.k@example.com", "متجر rami.k"},
               {"", "", "متجري"},
               {"", "@example.com", "متجري"},
               // A local staff login's made-up address names nobody.
               {"", "staff_1" + std::string(kLocalStaffSuffix), "متجري"},
               {" ", " staff_12" + std::string(kLocalStaffSuffix) + " ", "متجري"},
               {"ليلى", "staff_3" + std::string(kLocalStaffSuffix), "متجر ليلى"}};
  // A blank name falls back to the mailbox part, and an empty mailbox falls back to the fixed
  // default. Staff addresses give the default even when padded with spaces, while a real user name
  // still wins over a staff address.
  for (const auto& c : cases) EXPECT_EQ(defaultStoreName(c.name, c.email), c.expected) << c.email;
}

TEST(StoreSetupDefaults, CountryComesFromTheLocationThenTheFirstLanguageWithAKnownRegion) {
  struct Case {
    std::optional<std::string> location;
    std::vector<std::string> languages;
    std::optional<std::string> expected;
  } cases[] = {
      {R"({"countryCode":"tr","city":"Gaziantep"})", {"ar-SY"}, "TR"},
      {R"({"countryCode":"ZZ"})", {"ar-SY"}, "SY"},
      {"not json", {"en", "en_GB", "ar-SA"}, "GB"},
      {std::nullopt, {"zh-Hant-TW"}, "TW"},
      {std::nullopt, {"ar-XX", "de-DE"}, "DE"},
      {R"({"lat":33.5})", {"ar", "fr"}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The location's countryCode is upper-cased ("tr" gives TR). An unknown code, text that is not
    // JSON, or JSON without countryCode falls through to the language tags. There, tags without a
    // region ("en", "ar", "fr") or with an unknown region (XX) are skipped, and a script subtag is
    // passed over (zh-Hant-TW gives TW).
    EXPECT_EQ(detectCountry(c.location, c.languages), c.expected) << c.location.value_or("-");
  }
  struct Currency {
    std::string country, currency;
  } currencies[] = {{"SY", "SYP"}, {"PS", "ILS"}, {"HR", "EUR"}, {"BR", "USD"}, {"ZZ", ""}};
  // BR stands for a known country without its own entry, so it gets USD; ZZ is unknown, so it gets
  // the empty string.
  for (const auto& c : currencies) EXPECT_EQ(currencyOfCountry(c.country), c.currency) << c.country;
}

TEST(StoreSetupDefaults, SuggestedCurrenciesPutTheChoiceFirstWithoutRepeats) {
  using List = std::vector<std::string>;
  struct Case {
    std::string selected;
    std::optional<std::string> detected;
    List expected;
  } cases[] = {{"SYP", "SYP", {"SYP", "USD", "EUR", "TRY"}},
               {"USD", std::nullopt, {"USD", "SYP", "EUR", "TRY"}},
               {"SAR", "SAR", {"SAR", "SYP", "USD", "EUR", "TRY"}},
               {"GBP", "AED", {"GBP", "AED", "SYP", "USD", "EUR", "TRY"}}};
  // The order is the selected currency, then the detected one if different, then SYP, USD, EUR and
  // TRY, with repeats skipped. GBP with AED reaches the limit of six.
  for (const auto& c : cases) EXPECT_EQ(suggestedCurrencies(c.selected, c.detected), c.expected) << c.selected;
}

TEST(StoreSetupCountries, NeighboursComeFirstThenTheRestByNameInTheLanguage) {
  const std::vector<std::string> first = {"SY", "SA", "AE", "KW", "QA", "BH", "OM", "JO", "IQ", "LB",
                                          "EG", "PS", "YE", "LY", "TN", "DZ", "MA", "SD", "TR"};
  for (const std::string language : {"ar", "en", "tr"}) {
    const auto list = countryList(language);
    // Each language's list must hold every country exactly once; the set catches duplicates that
    // would hide a missing one.
    ASSERT_EQ(list.size(), countries().size());
    std::set<std::string_view> seen;
    for (const Country* country : list) seen.insert(country->code);
    EXPECT_EQ(seen.size(), list.size()) << language;
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(list[i]->code, first[i]) << language;
  }
  // Collation, not byte order: "Åland" sorts with the A's.
  const auto english = countryList("en");
  // Index 19 is the first entry after the 19 fixed neighbours, where the name-sorted rest begins.
  EXPECT_EQ(english[19]->code, "AF");
  EXPECT_EQ(english[20]->code, "AX");
  EXPECT_EQ(english[21]->code, "AL");
  EXPECT_EQ(english.back()->code, "ZW");

  struct Dial {
    std::string code, dial;
  } dials[] = {{"SY", "+963"}, {"SA", "+966"}, {"AE", "+971"}, {"TR", "+90"},  {"EG", "+20"},
               {"US", "+1"},   {"GB", "+44"},  {"PS", "+970"}, {"DE", "+49"},  {"IQ", "+964"},
               {"RU", "+7"},   {"IN", "+91"},  {"CN", "+86"},  {"LB", "+961"}, {"JO", "+962"}};
  for (const auto& d : dials) {
    const Country* country = findCountry(d.code);
    ASSERT_NE(country, nullptr) << d.code;
    EXPECT_EQ(country->dial, d.dial) << d.code;
  }
}

TEST_F(StoreSetupTest, EmptyNameCompletesWithTheUsersStoreNameAndWritesTheSettings) {
  setSyncIdentity(storage, {"tenant-1", "owner"});
  const SetupForm form{"  ", "", "+963", "944123456", "USD"};
  // A blank company name is replaced by the default store name; with a null Store and an empty
  // scope, settings go to device storage only.
  const auto result = completeSetup(storage, nullptr, {}, form, {"سامر", "samer@example.com"}, &cloud, clock);

  EXPECT_EQ(result.storeName, "متجر سامر");
  EXPECT_TRUE(result.profileUploaded);
  const Record settings = readAppSettings(storage);
  EXPECT_EQ(settings["appearance"]["companyName"], "متجر سامر");
  EXPECT_TRUE(settings["appearance"]["logoUrl"].is_null());
  // The stored phone is the dial code joined directly to the number, with no separator.
  EXPECT_EQ(settings["companyInfo"]["phone"], "+963944123456");
  EXPECT_EQ(settings["general"]["primaryCurrency"], "USD");
  EXPECT_EQ(settings["general"]["secondaryCurrency"], "");
  EXPECT_EQ(settings["general"]["storeType"], "general");
  EXPECT_EQ(settings["general"]["defaultProductType"], "general");
  EXPECT_EQ(settings["general"]["onboardingComplete"], true);

  // Expected order: the tenant row update (addressed by the sync identity's tenant id), then the
  // user-metadata update, then the welcome e-mail request.
  EXPECT_EQ(transport.calls(), (std::vector<std::string>{"PATCH /rest/v1/tenants?id=eq.tenant-1",
                                                          "PUT /auth/v1/user", "POST /functions/v1/send-email"}));
  EXPECT_EQ(json::parse(transport.requests[0].body),
            (json{{"name", "متجر سامر"}, {"phone", "+963944123456"}, {"currency", "USD"},
                  {"store_type", "general"}, {"onboarded_at", "2027-01-15T08:00:00.000Z"}}));
  EXPECT_EQ(json::parse(transport.requests[1].body), (json{{"data", {{"onboarding_complete", true}}}}));
  // The metadata update carries its own 5-second timeout.
  EXPECT_EQ(transport.requests[1].timeout, std::chrono::seconds(5));
  EXPECT_EQ(json::parse(transport.requests[2].body), (json{{"template", "welcome"}}));
  // A successful upload leaves no pending profile behind.
  EXPECT_FALSE(pending());
}

TEST_F(StoreSetupTest, RefusedFormChangesNothing) {
  struct Case {
    SetupForm form;
    std::string message;
    std::string field;
  } cases[] = {{{"ب", "", "+963", "", "SYP"}, "اسم المتجر قصير جداً", "companyName"},
               {{"متجر", "", "+963", "12", "SYP"}, "أدخل رقماً صحيحاً (٧-١٥ رقماً)", "phone"},
               {{"متجر", "data:text/plain;base64,aGk=", "+963", "", "SYP"}, "اختر ملف صورة", "logo"},
               {{"متجر", "", "+963", "", "XYZ"}, "العملة غير معروفة", "primaryCurrency"}};
  // Each case breaks exactly one field, and the UserError carries both the field's message and the
  // field's name. XYZ is not one of the setup currencies.
  for (const auto& c : cases) {
    try {
      completeSetup(storage, nullptr, {}, c.form, {"سامر", ""}, &cloud, clock);
      ADD_FAILURE() << "accepted " << c.message;
    } catch (const UserError& error) {
      EXPECT_EQ(error.what(), c.message);
      EXPECT_EQ(error.field(), c.field) << c.message;
    }
  }
  // Refusal happens before any write: no settings and no cloud request for any case.
  EXPECT_FALSE(storage.get(kAppSettingsKey));
  EXPECT_TRUE(transport.requests.empty());
}

TEST_F(StoreSetupTest, FailedCloudUpdateKeepsTheProfilePendingAndSetupStillCompletes) {
  setSyncIdentity(storage, {"tenant-1", "owner"});
  transport.statusByMethod["PATCH"] = 503;
  const SetupForm form{"متجر الأمل", "", "+963", "", "SYP"};
  // The PATCH fails with 503, but completeSetup does not throw and still writes the settings.
  completeSetup(storage, nullptr, {}, form, {"سامر", ""}, &cloud, clock);

  EXPECT_EQ(readAppSettings(storage)["general"]["onboardingComplete"], true);
  const auto saved = pending();
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["tenantId"], "tenant-1");
  EXPECT_EQ((*saved)["payload"]["name"], "متجر الأمل");
  // An empty phone is sent as JSON null, not as an empty string.
  EXPECT_TRUE((*saved)["payload"]["phone"].is_null());
  EXPECT_EQ((*saved)["savedAt"], "2027-01-15T08:00:00.000Z");

  // Back online: only a row not yet onboarded takes it.
  transport.statusByMethod.clear();
  transport.requests.clear();
  // The resend adds onboarded_at=is.null, so it only updates a tenant row that has not been
  // onboarded yet; no welcome e-mail is sent on this path.
  EXPECT_EQ(uploadPendingProfile(storage, &cloud), PendingUpload::Uploaded);
  EXPECT_EQ(transport.calls(), (std::vector<std::string>{
                                   "PATCH /rest/v1/tenants?id=eq.tenant-1&onboarded_at=is.null", "PUT /auth/v1/user"}));
  EXPECT_EQ(json::parse(transport.requests[0].body), (*saved)["payload"]);
  EXPECT_FALSE(pending());
}

TEST_F(StoreSetupTest, WithoutATenantNothingIsKeptPending) {
  // With no sync identity and a null cloud client there is no tenant to address, so nothing is
  // kept pending, while the settings are still written.
  completeSetup(storage, nullptr, {}, {"متجر الأمل", "", "+963", "", "SYP"}, {"سامر", ""}, nullptr, clock);
  EXPECT_FALSE(pending());
  EXPECT_EQ(readAppSettings(storage)["appearance"]["companyName"], "متجر الأمل");
}

TEST_F(StoreSetupTest, PendingProfilesThatCannotBeSentAreDroppedUnsent) {
  setSyncIdentity(storage, {"tenant-1", "owner"});
  const json payload = tenantProfilePayload("متجر", "", "SYP", "2027-01-15T08:00:00.000Z");
  // The stored entries are, in order: text that is not JSON, a profile for a different tenant than
  // the sync identity, and a payload that is a string instead of an object.
  const std::string cases[] = {
      "{not json",
      json{{"tenantId", "tenant-2"}, {"payload", payload}, {"savedAt", "x"}}.dump(),
      json{{"tenantId", "tenant-1"}, {"payload", "متجر"}, {"savedAt", "x"}}.dump(),
  };
  for (const auto& stored : cases) {
    storage.set(kPendingTenantProfileKey, stored);
    storage.set(kSetupTenantSyncPendingKey, "true");
    // Each entry is dropped without a request, and both the profile and the setup-sync flag are
    // removed.
    EXPECT_EQ(uploadPendingProfile(storage, &cloud), PendingUpload::Dropped) << stored;
    EXPECT_FALSE(storage.get(kPendingTenantProfileKey));
    EXPECT_FALSE(storage.get(kSetupTenantSyncPendingKey));
  }
  EXPECT_TRUE(transport.requests.empty());
}

}  // namespace
}  // namespace kaveno::access
