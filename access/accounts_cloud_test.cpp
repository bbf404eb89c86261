// Accounts against our cloud server: registration by the mailed link, the
// remembered owner while offline, sign-out, invitations with their branch,
// member changes, and the forced sign-out of other devices.

#include "access/accounts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "cloud/testing/cloud_environment.h"
#include "store/session_context.h"
#include "store/store.h"
#include "store/store_test_fixture.h"
#include "store/user_error.h"

namespace kaveno::access {
namespace {

using cloud::testing::CloudEnvironment;
using nlohmann::json;
using store::Record;
using namespace std::chrono_literals;

// Points the client at the loopback address on `port` with the environment's API key; the restart
// test passes port 1, where nothing listens, to make every request fail.
sync::CloudConfig cloudAt(unsigned short port) {
  return sync::CloudConfig{"http://127.0.0.1:" + std::to_string(port), CloudEnvironment::apiKey(), ""};
}

// One device of a shop: its database, its program session and its accounts.
struct Device {
  // The store is opened once and restart rebuilds only what sits on top of it, so device storage,
  // the remembered owner and the sync identity carry over a restart.
  Device(const std::filesystem::path& db, const sync::CloudConfig& config) : store(store::Store::open(db)) {
    restart(config);
  }

  // The same database after the program restarts, reaching the cloud at `config`.
  void restart(const sync::CloudConfig& config) {
    // Accounts is destroyed first because it holds references to the auth and cloud objects that
    // are about to be replaced.
    accounts.reset();
    auth = std::make_unique<sync::CloudAuth>(config, store->deviceStorage());
    // The lambda reads `auth` through `this` at each call, so the client always asks whichever
    // CloudAuth the device holds at that moment.
    cloud = std::make_unique<sync::CloudClient>(config, [this] { return auth->accessToken(); });
    accounts = std::make_unique<Accounts>(*store, session, config, *auth, *cloud);
    accounts->restore();
  }

  std::unique_ptr<store::Store> store;
  store::SessionStorage session;
  std::unique_ptr<sync::CloudAuth> auth;
  std::unique_ptr<sync::CloudClient> cloud;
  // The members are declared in dependency order, so destruction runs in reverse: accounts goes
  // before cloud, auth and store, which it references.
  std::unique_ptr<Accounts> accounts;
};

// Returns the UserError text, or "no failure" when the call returns; any other exception escapes
// and fails the test.
template <class Call>
std::string failureOf(Call call) {
  try {
    call();
    return "no failure";
  } catch (const UserError& error) {
    return error.what();
  }
}

// Polls every 25 ms for up to 20 s; past the deadline it checks once more, so a condition met
// during the last sleep still counts as success.
template <class Condition>
bool eventually(Condition done) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return done();
    std::this_thread::sleep_for(25ms);
  }
  return true;
}

class AccountsCloudTest : public ::testing::Test {
 protected:
  // The counter is static and atomic, so every address made in the test process is distinct on the
  // shared cloud environment.
  std::string nextEmail(const std::string& who) { return who + "." + std::to_string(++serial_) + "@accounts.example"; }

  // Registers and confirms by the mailed link on `device`; returns the e-mail.
  std::string registerOwner(Device& device, const std::string& fullName) {
    const std::string email = nextEmail("owner");
    // Password and confirmation match and consent is true, so signUp passes its checks and returns
    // the e-mail.
    SignUpForm form{fullName, "", email, "owner-pass", "owner-pass", true, "http://127.0.0.1:9"};
    EXPECT_EQ(device.accounts->signUp(form), email);
    // Confirms with the token hash the environment recorded for the signup mail, as opening the
    // mailed link would.
    device.accounts->verifyEmail(CloudEnvironment::mailedTokenHash(email, "signup"), "signup");
    return email;
  }

  static inline std::atomic<int> serial_{0};
  store::testing::ScratchFolder folder_;
  sync::CloudConfig online_ = cloudAt(CloudEnvironment::port());
};

TEST_F(AccountsCloudTest, RegisteredOwnerIsBoundToTheNewShopAndCanSignInOfflineLater) {
  Device device(folder_.file("owner.db"), online_);
  // Each refusal is reached by fixing the previous fault: five characters fail the length rule,
  // then six characters with consent withdrawn fail on consent.
  SignUpForm refused{"سعاد", "", nextEmail("x"), "12345", "12345", true, ""};
  EXPECT_EQ(failureOf([&] { device.accounts->signUp(refused); }), "كلمة المرور يجب أن تكون 6 أحرف على الأقل");
  refused.password = refused.confirmPassword = "123456";
  refused.consent = false;
  EXPECT_EQ(failureOf([&] { device.accounts->signUp(refused); }), "يجب الموافقة على الشروط وسياسة الخصوصية");

  const std::string email = registerOwner(device, "سعاد");
  const auto user = device.accounts->user();
  ASSERT_TRUE(user);
  EXPECT_TRUE(user->isCloudOwner());
  EXPECT_TRUE(user->roleVerified);
  // Confirming the sign-up binds the device's sync identity to a new tenant with the owner role,
  // and the tenant row takes the full name given.
  const auto identity = store::syncIdentity(device.store->deviceStorage());
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->role, "owner");
  const json tenant = device.cloud->select("tenants", "select=name&id=eq." + identity->tenantId);
  ASSERT_EQ(tenant.size(), 1u);
  EXPECT_EQ(tenant[0]["name"], "سعاد");
  // The owner has a staff record that stands for the account.
  bool linked = false;
  // The flag is ORed over every staff record, so any one record carrying the account's user id
  // makes it true.
  for (const Record& staff : device.store->all("staff")) linked |= staff.value("supabaseUid", "") == user->userId;
  EXPECT_TRUE(linked);

  // A wrong password online is refused without trying the remembered owner.
  EXPECT_EQ(failureOf([&] { device.accounts->signInWithEmail(email, "owner-pass-wrong"); }),
            "خطأ ببيانات الدخول، تأكد من البريد الإلكتروني وكلمة المرور");

  // An online sign-in with the password is what lets the owner in offline later.
  device.accounts->signInWithEmail(email, "owner-pass");

  // Signing out with unsent changes asks first.
  device.store->add("parties", Record{{"name", "زبون"}});
  // With a record added locally, logout(false) must throw a message about operations still bound
  // for the cloud and keep the user signed in; logout(true) then goes ahead and the local parties
  // are gone.
  EXPECT_NE(failureOf([&] { device.accounts->logout(false); }).find("عملية إلى السحابة بعد"), std::string::npos);
  ASSERT_TRUE(device.accounts->user());
  device.accounts->logout(true);
  EXPECT_FALSE(device.accounts->user());
  EXPECT_EQ(device.store->count("parties"), 0);

  // Offline (nothing listens on port 1), the remembered owner signs in.
  device.restart(cloudAt(1));
  // The remembered entry now decides: a wrong password gets the offline refusal, and the right one
  // returns the same user id with admin rights but an unverified role, since no server confirmed
  // it.
  EXPECT_EQ(failureOf([&] { device.accounts->signInWithEmail(email, "not-it"); }), "كلمة المرور غير صحيحة");
  EXPECT_EQ(device.accounts->signIn(email, "owner-pass").userId, user->userId);
  EXPECT_FALSE(device.accounts->user()->roleVerified);
  EXPECT_TRUE(device.accounts->user()->isAdmin);
}

TEST_F(AccountsCloudTest, AnInvitedMemberIsBoundToTheirBranchAndCannotInvite) {
  Device owner(folder_.file("owner.db"), online_);
  registerOwner(owner, "مالك");
  // The malformed address is refused even with a branch given; a valid address with no branch is
  // refused separately.
  EXPECT_EQ(failureOf([&] { owner.accounts->inviteMember("ali@shop", "staff", 7, "http://127.0.0.1:9"); }),
            "بريد إلكتروني غير صالح");
  EXPECT_EQ(failureOf([&] { owner.accounts->inviteMember("ali@shop.com", "staff", std::nullopt, ""); }),
            "اختر الفرع المسنَد");
  const std::string memberEmail = nextEmail("member");
  EXPECT_EQ(owner.accounts->inviteMember(memberEmail, "staff", 7, "http://127.0.0.1:9"),
            "أُرسلت دعوة إلى " + memberEmail + " — يفتح الرابط في بريده ليعيّن كلمة مروره");

  // The member uses a separate database, so the tenant and branch 7 it ends up with come only from
  // the invitation.
  Device member(folder_.file("member.db"), online_);
  EXPECT_EQ(member.accounts->acceptInvite(CloudEnvironment::mailedTokenHash(memberEmail, "invite"), "invite"),
            memberEmail);
  const SignedInUser joined = member.accounts->setInvitePassword("member-pass", "member-pass");
  EXPECT_FALSE(joined.isAdmin);
  EXPECT_TRUE(joined.roleVerified);
  EXPECT_EQ(store::syncIdentity(member.store->deviceStorage())->tenantId,
            store::syncIdentity(owner.store->deviceStorage())->tenantId);
  EXPECT_EQ(store::deviceBranch(member.store->deviceStorage()), 7);
  EXPECT_EQ(failureOf([&] { member.accounts->inviteMember(nextEmail("x"), "staff", 7, ""); }),
            "لا تملك صلاحية دعوة الموظفين");

  const json members = owner.accounts->listMembers();
  ASSERT_EQ(members.size(), 2u);
  // No order of listMembers is assumed: the row that is not the owner's own is picked.
  const json& row = members[0]["isSelf"].get<bool>() ? members[1] : members[0];
  const std::int64_t memberId = row["id"].get<std::int64_t>();
  // The first update changes only the role and the second only deactivates; listing again checks
  // that both took effect.
  EXPECT_EQ(owner.accounts->updateMember({memberId, std::string("manager"), false, std::nullopt, std::nullopt}),
            "حُدّث دور الموظف");
  EXPECT_EQ(owner.accounts->updateMember({memberId, std::nullopt, false, std::nullopt, false}), "عُطّلت العضوية");
  const json changed = owner.accounts->listMembers();
  for (const json& m : changed) {
    if (m["id"] != memberId) continue;
    EXPECT_EQ(m["role"], "manager");
    EXPECT_EQ(m["isActive"], false);
  }
}

TEST_F(AccountsCloudTest, ARecoveryLinkCarryingItsSessionSetsANewPassword) {
  Device first(folder_.file("first.db"), online_);
  const std::string email = registerOwner(first, "مالك");
  first.accounts->forgotPassword(email, "http://127.0.0.1:9");
  // What the hosted service's link hands over in its fragment.
  const auto verified = CloudEnvironment::client().send(
      "POST", "/auth/v1/verify",
      json{{"type", "recovery"}, {"token_hash", CloudEnvironment::mailedTokenHash(email, "recovery")}}.dump());
  ASSERT_EQ(verified.status, 200) << verified.body;
  const json session = verified.json();

  Device other(folder_.file("other.db"), online_);
  // A forged token must throw and leave no current session on the device.
  EXPECT_NE(failureOf([&] { other.accounts->adoptLinkSession("forged", "x", 3600, "recovery"); }), "no failure");
  EXPECT_FALSE(other.auth->current());
  // The real tokens are adopted on a second device, where the new password is set and then used
  // for an online sign-in.
  EXPECT_EQ(other.accounts->adoptLinkSession(session["access_token"], session["refresh_token"], 3600, "recovery"), email);
  other.accounts->resetPassword("new-pass-1", "new-pass-1");
  EXPECT_EQ(other.accounts->signInWithEmail(email, "new-pass-1").email, email);
}

TEST_F(AccountsCloudTest, SigningOutOtherDevicesSignsOutTheSecondDeviceOnly) {
  Device first(folder_.file("first.db"), online_);
  const std::string email = registerOwner(first, "مالك");
  Device second(folder_.file("second.db"), online_);
  second.accounts->signInWithEmail(email, "owner-pass");
  ASSERT_TRUE(second.accounts->user());

  // The channel may still be joining on the second device: ask again until
  // it hears it.
  ASSERT_TRUE(eventually([&] {
    // The request is repeated until the second device drops its user, waiting 200 ms after each
    // one so it has time to arrive.
    first.accounts->signOutOtherDevices();
    std::this_thread::sleep_for(200ms);
    return !second.accounts->user().has_value();
  }));
  // Only the second device is marked as forcibly signed out; the device that sent the request
  // keeps its user.
  EXPECT_TRUE(second.accounts->forcedLogout());
  EXPECT_TRUE(first.accounts->user());
  EXPECT_FALSE(first.accounts->forcedLogout());
}

}  // namespace
}  // namespace kaveno::access
