// The account commands on a device without a cloud: the first owner's
// password, staff sign-in and sign-out, and the caller every other command
// runs as.

#include "host/auth_commands.h"

#include <gtest/gtest.h>

#include "host/command_registry.h"
#include "host/host_context.h"
#include "store/store.h"
#include "store/store_test_fixture.h"

namespace kaveno::host {
namespace {

using nlohmann::json;
using Kind = CommandOutcome::Kind;

class AuthCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KAVENO_CLOUD_URL", "", 1);
    host = buildHostContext(folder.file("shop.db"));
  }

  CommandOutcome call(std::string_view name, const json& args = json::object()) {
    const Caller caller = currentCaller(*host);
    CommandContext context{*host, caller, nullptr};
    return host->commands.call(name, args, context);
  }

  store::testing::ScratchFolder folder;
  std::unique_ptr<HostContext> host;
};

TEST_F(AuthCommandsTest, ANewDeviceWaitsForItsOwnersPasswordThenWorksAsThatAdministrator) {
  auto session = call("session.current");
  ASSERT_EQ(session.kind, Kind::Ok) << session.error;
  EXPECT_TRUE(session.result["user"].is_null());
  EXPECT_TRUE(session.result["needsAdminPassword"]);
  EXPECT_EQ(session.result["adminUserName"], "admin");
  EXPECT_EQ(session.result["store"]["logoUrl"], "");
  // Nobody signed in: commands that need a permission are refused.
  EXPECT_NE(call("settings.update", {{"section", "invoice"}, {"key", "paperSize"}, {"value", "58mm"}}).kind, Kind::Ok);

  struct Case {
    const char* password;
    const char* confirm;
    const char* error;
  } refused[] = {{"12345", "12345", "كلمة المرور يجب أن تكون 6 أحرف على الأقل"},
                 {"123456", "1234567", "كلمتا المرور غير متطابقتين"}};
  for (const Case& c : refused) {
    const auto outcome = call("auth.setAdministratorPassword", {{"password", c.password}, {"confirmPassword", c.confirm}});
    EXPECT_EQ(outcome.error, c.error);
  }
  const std::string tooLong(5000, 'p');
  const auto longOne = call("auth.setAdministratorPassword", {{"password", tooLong}, {"confirmPassword", tooLong}});
  EXPECT_EQ(longOne.toJson()["code"], "too_long");
  EXPECT_EQ(longOne.error, "كلمة المرور أطول من المسموح (128 حرفاً)");
  EXPECT_TRUE(call("session.current").result["needsAdminPassword"]);
  const auto set = call("auth.setAdministratorPassword", {{"password", "owner-pass"}, {"confirmPassword", "owner-pass"}});
  ASSERT_EQ(set.kind, Kind::Ok) << set.error;
  EXPECT_EQ(set.result["user"]["permissions"], "all");
  // An owner without a cloud account meets the store setup too.
  EXPECT_TRUE(call("session.current").result["needsSetup"]);
  ASSERT_EQ(call("setup.complete", {{"companyName", "بقالة الحي"}, {"countryCode", "SY"}, {"primaryCurrency", "SYP"}}).kind,
            Kind::Ok);
  EXPECT_FALSE(call("session.current").result["needsSetup"]);
  EXPECT_EQ(call("settings.update", {{"section", "invoice"}, {"key", "paperSize"}, {"value", "58mm"}}).kind, Kind::Ok);
  EXPECT_EQ(call("auth.setAdministratorPassword", {{"password", "other-pass"}, {"confirmPassword", "other-pass"}}).error,
            "كلمة مرور المدير معيّنة مسبقاً");

  // A staff sign-out leaves the device at the sign-in screen and loses
  // nothing, however much waits for the cloud.
  host->store->add("parties", store::Record{{"name", "زبون"}});
  EXPECT_EQ(call("auth.signOutLoss").result["unsent"], 0);
  ASSERT_EQ(call("auth.logout").kind, Kind::Ok);
  EXPECT_TRUE(call("session.current").result["user"].is_null());
  EXPECT_FALSE(call("session.current").result["needsAdminPassword"]);
  EXPECT_EQ(call("auth.signIn", {{"identifier", "ADMIN "}, {"password", "wrong-pass"}}).error, "كلمة المرور غير صحيحة");
  EXPECT_EQ(call("auth.signIn", {{"identifier", "ADMIN"}, {"password", std::string(5000, 'x')}}).toJson()["code"], "too_long");
  EXPECT_EQ(call("auth.signIn", {{"identifier", "nobody"}, {"password", "x"}}).error,
            "لا يوجد حساب بهذه البيانات، تأكد من البريد أو اسم المستخدم");
  const auto signedIn = call("auth.signIn", {{"identifier", "ADMIN "}, {"password", "owner-pass"}});
  ASSERT_EQ(signedIn.kind, Kind::Ok) << signedIn.error;

  // The staff login survives a restart of the program.
  host.reset();
  host = buildHostContext(folder.file("shop.db"));
  EXPECT_EQ(call("session.current").result["user"]["permissions"], "all");
  // Without a cloud, e-mail accounts and members say so.
  EXPECT_EQ(call("auth.signIn", {{"identifier", "owner@shop.com"}, {"password", "x"}}).error, "Supabase غير مفعل");
  EXPECT_EQ(call("members.list").error, "Supabase غير مفعل");
}

}  // namespace
}  // namespace kaveno::host
