/*
 * Runs the setup commands through the registry against a store opened in a scratch folder, always
 * as the owner caller. One test checks that language tags drive the proposed country, dial code
 * and currency, and that the defaults apply without tags. The other checks that completing setup
 * with no signed-in account fails and leaves onboarding incomplete.
 */
#include "host/setup_commands.h"

#include <gtest/gtest.h>

#include "host/caller_test_support.h"
#include "host/command_registry.h"
#include "host/host_context.h"
#include "store/app_settings.h"
#include "store/language.h"
#include "store/store_test_fixture.h"

namespace kaveno::host {
namespace {

using nlohmann::json;
using Kind = CommandOutcome::Kind;

class SetupCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Commands are registered on host.commands before the store is opened, and every call goes
    // through that registry.
    registerSetupCommands(host.commands);
    host.store = store::Store::open(folder.file("shop.db"));
  }

  CommandOutcome call(std::string_view name, const json& args) {
    CommandContext context{host, owner, nullptr};
    return host.commands.call(name, args, context);
  }

  store::testing::ScratchFolder folder;
  HostContext host;
  Caller owner = testing::ownerCaller();
};

TEST_F(SetupCommandsTest, DefaultsFollowTheBrowserRegionAndTheInterfaceLanguage) {
  host.store->deviceStorage().set(store::kAppLanguageKey, "en");
  // The "tr-TR" tag yields TR with +90 and TRY, while the stored "en" language makes the first
  // country name English.
  const auto outcome = call("setup.defaults", {{"languages", {"en", "tr-TR"}}});
  ASSERT_EQ(outcome.kind, Kind::Ok) << outcome.error;
  const json& answer = outcome.result;
  EXPECT_EQ(answer["detectedCountry"], "TR");
  EXPECT_EQ(answer["defaultCountry"], "TR");
  EXPECT_EQ(answer["defaultDial"], "+90");
  EXPECT_EQ(answer["defaultCurrency"], "TRY");
  EXPECT_EQ(answer["suggested"], (json{"TRY", "SYP", "USD", "EUR"}));
  EXPECT_EQ(answer["currencies"].size(), 22u);
  EXPECT_EQ(answer["countries"][0], (json{{"code", "SY"}, {"dial", "+963"}, {"name", "Syria"}}));

  // With no tags and nothing stored for location, no country is detected and every default falls
  // back.
  const auto none = call("setup.defaults", json::object());
  ASSERT_EQ(none.kind, Kind::Ok) << none.error;
  EXPECT_TRUE(none.result["detectedCountry"].is_null());
  EXPECT_EQ(none.result["defaultDial"], "+963");
  EXPECT_EQ(none.result["defaultCurrency"], "SYP");
}

TEST_F(SetupCommandsTest, CompletingNeedsASignedInAdministrator) {
  // No account is signed in on this host, so the call fails even though the caller is the owner.
  const auto outcome = call("setup.complete", {{"companyName", "متجر الأمل"},
                                               {"countryCode", "+963"},
                                               {"phone", ""},
                                               {"primaryCurrency", "SYP"}});
  EXPECT_EQ(outcome.kind, Kind::Failed);
  EXPECT_EQ(outcome.error, "غير مصرح لك بتنفيذ هذه العملية");
  // The refusal comes before anything is saved, so onboardingComplete stays false.
  EXPECT_EQ(store::readAppSettings(host.store->deviceStorage())["general"]["onboardingComplete"], false);
}

}  // namespace
}  // namespace kaveno::host
