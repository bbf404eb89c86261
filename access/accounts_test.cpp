// The sign-in screen's choice between a cloud account and a local staff
// login, on a device whose cloud is out of reach.

#include "access/accounts.h"

#include <gtest/gtest.h>

#include "access/remembered_owners.h"
#include "store/device_storage.h"
#include "store/store.h"
#include "store/store_test_fixture.h"

namespace kaveno::access {
namespace {

using nlohmann::json;

// Every request fails to reach the server; the requests are kept.
class UnreachableCloud final : public sync::HttpTransport {
 public:
  sync::HttpResponse send(const sync::HttpRequest& request) override {
    requests.push_back(request);
    sync::HttpResponse answer;
    answer.networkFailure = true;
    answer.error = "Couldn't connect to server";
    return answer;
  }
  std::vector<sync::HttpRequest> requests;
};

class AccountsTest : public ::testing::Test {
 protected:
  AccountsTest()
      : store_(store::Store::open(folder_.file("shop.db"))),
        auth_(config_, store_->deviceStorage(), transport_),
        cloud_(config_, [this] { return auth_.accessToken(); }, transport_),
        accounts_(*store_, session_, config_, auth_, cloud_, AccountsHooks{.realtime = false}) {}

  store::testing::ScratchFolder folder_;
  sync::CloudConfig config_{"https://shop.example", "pk", ""};
  UnreachableCloud transport_;
  std::unique_ptr<store::Store> store_;
  store::SessionStorage session_;
  sync::CloudAuth auth_;
  sync::CloudClient cloud_;
  Accounts accounts_;
};

TEST_F(AccountsTest, AnAddressTypedWithBlanksAroundItSignsTheOwnerIn) {
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(store_->clock().now().time_since_epoch()).count();
  rememberOwner(store_->deviceStorage(), "owner@shop.sy", "owner-pass", json{{"id", "u-1"}, {"email", "owner@shop.sy"}},
                now);
  for (const char* typed : {"owner@shop.sy ", " owner@shop.sy", "\towner@shop.sy\r\n"}) {
    SCOPED_TRACE(json(typed).dump());
    transport_.requests.clear();
    const SignedInUser user = accounts_.signIn(typed, "owner-pass");
    EXPECT_EQ(user.userId, "u-1");
    EXPECT_TRUE(user.cloudUser);
    // The auth service is asked about the address itself, without the blanks.
    ASSERT_EQ(transport_.requests.size(), 1u);
    EXPECT_EQ(json::parse(transport_.requests[0].body).at("email"), "owner@shop.sy");
  }
}

TEST(NewPassword, LengthCountsCharactersAndEachRefusalNamesItsField) {
  struct Case {
    std::string password, confirm;
    const char* code;  // "" when accepted
    const char* field;
  };
  const Case cases[] = {
      {"كلمةسر", "كلمةسر", "", ""},                 // six Arabic letters (twelve bytes)
      {"سرّي", "سرّي", "too_short", "password"},      // four characters, eight bytes
      {"12345", "12345", "too_short", "password"},
      {"123456", "123457", "mismatch", "confirmPassword"},
      {std::string(129, 'a'), std::string(129, 'a'), "too_long", "password"},
  };
  for (const Case& c : cases) {
    try {
      checkNewPassword(c.password, c.confirm);
      EXPECT_STREQ(c.code, "") << c.password;
    } catch (const UserError& error) {
      EXPECT_EQ(error.code(), c.code) << c.password;
      EXPECT_EQ(error.field(), c.field) << c.password;
    }
  }
}

}  // namespace
}  // namespace kaveno::access
