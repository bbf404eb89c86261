/*
 * Drives the shop-account flows end to end through the test cloud's HTTP endpoints: sign-up
 * opening a shop, invite-member and its refusals, the gate in front of functions, the
 * update_store_member RPC, remove-member, the welcome mail, the relay's mail text and the tenant
 * profile's row rules. The helpers act as browsers do: sign up or invite, then confirm with the
 * token hash read from the outbox. Results are read back through scalar over a superuser
 * connection, so row security does not hide them. Each test works with its own addresses and
 * shops.
 */
#include "cloud/account_functions.h"
#include "cloud/jwt.h"
#include "cloud/mail_relay.h"
#include "cloud/pg.h"
#include "cloud/testing/cloud_environment.h"

#include <gtest/gtest.h>

namespace kaveno::cloud {
namespace {

using nlohmann::json;
using testing::Account;
using testing::CloudEnvironment;
using testing::Reply;

// The password signUp sets, signIn uses by default, and inviteAndAccept chooses for invited
// people.
const std::string kPassword = "s3cret-pass";
// Sent as redirect_to with every invitation; the invite test checks that the outbox row keeps it.
const std::string kInvitePage = "http://127.0.0.1:5173/accept-invite";

// Any non-200 reply throws with its body. Otherwise the verify or token reply becomes an Account
// of user id, address, access token and refresh token.
Account sessionFrom(const Reply& r, const std::string& email) {
  if (r.status != 200) throw std::runtime_error("no session for " + email + ": " + r.body);
  auto s = r.json();
  return {s["user"]["id"], email, s["access_token"], s["refresh_token"]};
}

// Signs up with the metadata the sign-up screen sends, confirms the mailed
// token and returns the session the confirmation opened.
Account signUp(const std::string& email, const json& data) {
  auto c = CloudEnvironment::client();
  auto r = c.send("POST", "/auth/v1/signup", json{{"email", email}, {"password", kPassword}, {"data", data}}.dump());
  if (r.status != 200) throw std::runtime_error("signup failed: " + r.body);
  return sessionFrom(c.send("POST", "/auth/v1/verify",
                            json{{"type", "signup"}, {"token_hash", CloudEnvironment::mailedTokenHash(email, "signup")}}.dump()),
                     email);
}

Account signIn(const std::string& email, const std::string& password = kPassword) {
  return sessionFrom(CloudEnvironment::client().send("POST", "/auth/v1/token?grant_type=password",
                                                     json{{"email", email}, {"password", password}}.dump()),
                     email);
}

// A shop opened at sign-up; returns its owner and the tenant id.
std::pair<Account, std::string> openShop(const std::string& email, const std::string& business) {
  // The owner's full_name is "مالك " followed by the business name; the welcome-mail test looks
  // for that text in the mail body.
  auto owner = signUp(email, {{"business_name", business}, {"full_name", "مالك " + business}});
  PgConnection db(CloudEnvironment::superuserUrl());
  auto t = db.exec("select id from public.tenants where owner_id = $1", {owner.userId});
  // Exactly one tenant must exist for the new owner; zero or several throw, naming the count.
  if (t.rows() != 1) throw std::runtime_error("sign-up opened " + std::to_string(t.rows()) + " shops");
  return {owner, t.text(0, 0)};
}

Reply callFunction(const Account& who, const std::string& name, const json& body) {
  return CloudEnvironment::client(who.accessToken).send("POST", "/functions/v1/" + name, body.dump());
}

// branch is a json so cases can pass null or the string "2", which wholeNumber rejects, to reach
// no_branch.
json invitation(const std::string& email, const json& branch, const std::string& role = "staff") {
  return {{"email", email}, {"branch_local_id", branch}, {"role", role}, {"redirect_to", kInvitePage}};
}

// Invites, accepts the mailed invitation and chooses a password, as the
// invited person's browser does; returns their signed-in session.
Account inviteAndAccept(const Account& owner, const std::string& email, long long branch, const std::string& role) {
  // Refusals also come back as 200, so the body must be exactly {"ok": true}.
  auto invited = callFunction(owner, "invite-member", invitation(email, branch, role));
  if (invited.status != 200 || invited.json() != json{{"ok", true}}) throw std::runtime_error("invite: " + invited.body);
  auto session = sessionFrom(
      CloudEnvironment::client().send("POST", "/auth/v1/verify",
                                      json{{"type", "invite"}, {"token_hash", CloudEnvironment::mailedTokenHash(email, "invite")}}.dump()),
      email);
  // The password is set with the invitation session; a fresh password sign-in then supplies the
  // returned session.
  auto set = CloudEnvironment::client(session.accessToken).send("PUT", "/auth/v1/user", json{{"password", kPassword}}.dump());
  if (set.status != 200) throw std::runtime_error("password: " + set.body);
  return signIn(email);
}

// Reads as the superuser so the answer does not depend on row security.
std::string scalar(const std::string& sql, const PgParams& params) {
  PgConnection db(CloudEnvironment::superuserUrl());
  auto r = db.exec(sql, params);
  return r.rows() == 0 ? std::string("<none>") : r.optText(0, 0).value_or("<null>");
}

// Returns the id as text; callers use std::stoll where a JSON number is needed.
std::string memberId(const std::string& tenant, const std::string& userId) {
  return scalar("select id from public.store_users where tenant_id = $1 and auth_user_id = $2", {tenant, userId});
}

TEST(Accounts, SignUpOpensTheNamedShopOnceWithItsOwnerMember) {
  struct Case {
    std::string email;
    json data;
    std::string shopName;
    std::string ownerName;
  } cases[] = {
      {"acct.bakery@example.com", {{"business_name", "مخبز الأمل"}, {"full_name", "سارة علي"}}, "مخبز الأمل", "سارة علي"},
      {"acct.person@example.com", {{"full_name", "خالد"}}, "خالد", "خالد"},
      {"acct.blank@example.com", {{"business_name", ""}, {"full_name", ""}}, "acct.blank", ""},
  };
  for (const auto& k : cases) {
    auto c = CloudEnvironment::client();
    auto body = json{{"email", k.email}, {"password", kPassword}, {"data", k.data}}.dump();
    ASSERT_EQ(c.send("POST", "/auth/v1/signup", body).status, 200) << k.email;
    // Signing up again before confirming finds the shop made the first time.
    ASSERT_EQ(c.send("POST", "/auth/v1/signup", body).status, 200) << k.email;
    auto owner = sessionFrom(
        c.send("POST", "/auth/v1/verify",
               json{{"type", "signup"}, {"token_hash", CloudEnvironment::mailedTokenHash(k.email, "signup")}}.dump()),
        k.email);
    // The two sign-ins must not add shops or memberships; the counts below stay at 1.
    signIn(k.email);
    auto again = signIn(k.email);

    EXPECT_EQ(scalar("select count(*) from public.tenants where owner_id = $1", {owner.userId}), "1") << k.email;
    EXPECT_EQ(scalar("select count(*) from public.store_users where auth_user_id = $1", {owner.userId}), "1") << k.email;
    // Under the owner's token, row rules leave exactly their one shop and one member row visible.
    auto shops = CloudEnvironment::client(again.accessToken).send("GET", "/rest/v1/tenants?select=id,name,owner_id");
    ASSERT_EQ(shops.status, 200) << shops.body;
    ASSERT_EQ(shops.json().size(), 1u) << shops.body;
    EXPECT_EQ(shops.json()[0]["name"], k.shopName);
    EXPECT_EQ(shops.json()[0]["owner_id"], owner.userId);
    auto members = CloudEnvironment::client(again.accessToken).send("GET", "/rest/v1/store_users?select=role,name,email,tenant_id");
    ASSERT_EQ(members.json().size(), 1u) << members.body;
    EXPECT_EQ(members.json()[0], (json{{"role", "owner"}, {"name", k.ownerName}, {"email", k.email},
                                       {"tenant_id", shops.json()[0]["id"]}}));
  }

  // A sign-up that names no business opens nothing: such programs make their
  // tenant themselves.
  auto plain = CloudEnvironment::confirmedAccount("acct.plain@example.com");
  EXPECT_EQ(scalar("select count(*) from public.tenants where owner_id = $1", {plain.userId}), "0");
}

TEST(Accounts, InvitedPersonAcceptsAndSeesOnlyTheirShopsMembers) {
  auto [owner, tenant] = openShop("acct.inviter@example.com", "بقالة النور");
  auto [otherOwner, otherTenant] = openShop("acct.other.shop@example.com", "متجر آخر");
  const std::string email = "acct.new.member@example.com";

  // The address is sent mixed-case, and inviteMember lowercases it, so every later lookup uses the
  // lowercase email.
  auto invited = callFunction(owner, "invite-member", invitation("Acct.New.Member@Example.com", 3, "manager"));
  ASSERT_EQ(invited.status, 200) << invited.body;
  EXPECT_EQ(invited.json(), (json{{"ok", true}}));
  EXPECT_EQ(scalar("select redirect_to from auth.outbox where recipient = $1 and kind = 'invite'", {email}), kInvitePage);
  // The invited account exists before acceptance, with no password and an unconfirmed address.
  EXPECT_EQ(scalar("select encrypted_password is null and email_confirmed_at is null from auth.users where email = $1",
                   {email}), "t");

  auto session = sessionFrom(
      CloudEnvironment::client().send("POST", "/auth/v1/verify",
                                      json{{"type", "invite"}, {"token_hash", CloudEnvironment::mailedTokenHash(email, "invite")}}.dump()),
      email);
  // Verifying the invite token is what confirms the address.
  EXPECT_EQ(scalar("select email_confirmed_at is not null from auth.users where email = $1", {email}), "t");
  ASSERT_EQ(CloudEnvironment::client(session.accessToken).send("PUT", "/auth/v1/user", json{{"password", "chosen-pass"}}.dump()).status, 200);
  auto member = signIn(email, "chosen-pass");
  // An invited person works in the inviter's shop and owns none.
  EXPECT_EQ(scalar("select count(*) from public.tenants where owner_id = $1", {member.userId}), "0");

  auto me = CloudEnvironment::client(member.accessToken);
  // order=id puts the owner's row, made at sign-up, before the member's; both rows belong to the
  // inviter's tenant.
  auto rows = me.send("GET", "/rest/v1/store_users?select=id,name,role,is_active,branch_local_id,auth_user_id,email,tenant_id&order=id");
  ASSERT_EQ(rows.status, 200) << rows.body;
  ASSERT_EQ(rows.json().size(), 2u) << rows.body;
  for (const auto& row : rows.json()) EXPECT_EQ(row["tenant_id"], tenant) << rows.body;
  EXPECT_EQ(rows.json()[0]["role"], "owner");
  auto mine = rows.json()[1];
  EXPECT_EQ(mine["auth_user_id"], member.userId);
  EXPECT_EQ(mine["role"], "manager");
  EXPECT_EQ(mine["branch_local_id"], 3);
  // The member's name defaults to the address's local part, as split_part in the insert gives it.
  EXPECT_EQ(mine["name"], "acct.new.member");
  EXPECT_EQ(mine["email"], email);
  EXPECT_EQ(mine["is_active"], true);
  // A filter on another tenant returns nothing rather than an error.
  EXPECT_EQ(me.send("GET", "/rest/v1/store_users?tenant_id=eq." + otherTenant).json().size(), 0u);

  // A member does not promote themselves over REST.
  me.send("PATCH", "/rest/v1/store_users?id=eq." + mine["id"].dump(), json{{"role", "admin"}}.dump());
  // The PATCH reply is not checked; only the stored role matters.
  EXPECT_EQ(scalar("select role from public.store_users where id = $1", {mine["id"].dump()}), "manager");

  // Inviting a member again updates their place and mails a new invitation.
  ASSERT_EQ(callFunction(owner, "invite-member", invitation(email, 5, "staff")).json(), (json{{"ok", true}}));
  // The second invitation replaces both role and branch, and the outbox then holds two invite
  // mails.
  EXPECT_EQ(scalar("select role || ':' || branch_local_id from public.store_users where id = $1", {mine["id"].dump()}),
            "staff:5");
  EXPECT_EQ(scalar("select count(*) from auth.outbox where recipient = $1 and kind = 'invite'", {email}), "2");

  // Someone invited who signs up on the sign-up screen instead of opening the
  // link still joins the inviter's shop only.
  const std::string direct = "acct.signs.up.instead@example.com";
  ASSERT_EQ(callFunction(owner, "invite-member", invitation(direct, 1)).json(), (json{{"ok", true}}));
  auto joined = signUp(direct, {{"business_name", "متجري"}, {"full_name", "منى"}});
  EXPECT_EQ(scalar("select count(*) from public.tenants where owner_id = $1", {joined.userId}), "0");
  // string_agg of the memberships equals the one tenant id only when there is exactly one
  // membership; two rows would give "id,id".
  EXPECT_EQ(scalar("select string_agg(tenant_id::text, ',') from public.store_users where auth_user_id = $1",
                   {joined.userId}), tenant);
}

// inviteMember checks caller, then email, then role, then branch, and each case gets the first
// failing reason. A staff caller with a bad email and role "owner" gets forbidden; an empty email
// with role "owner" gets invalid_email; a null branch with role "" gets invalid_role.
TEST(Accounts, InviteIsRefusedInOrderWithTheReason) {
  auto [owner, tenant] = openShop("acct.refusing.owner@example.com", "متجر الرفض");
  // A staff member is neither owner nor admin of any shop, so managedTenant finds nothing for
  // them.
  auto staff = inviteAndAccept(owner, "acct.refused.staff@example.com", 1, "staff");
  auto loner = CloudEnvironment::confirmedAccount("acct.no.shop@example.com");
  const std::string good = "acct.would.join@example.com";
  struct Case {
    const Account* caller;
    json body;
    std::string error;
  } cases[] = {
      {&staff, invitation(good, 1), "forbidden"},
      {&loner, invitation(good, 1), "forbidden"},
      {&staff, invitation("not an email", 1, "owner"), "forbidden"},
      {&owner, invitation("no-at-sign.example.com", 1), "invalid_email"},
      {&owner, invitation("two words@example.com", 1), "invalid_email"},
      {&owner, invitation("nodot@example", 1), "invalid_email"},
      {&owner, invitation("a@@example.com", 1), "invalid_email"},
      {&owner, invitation("", 1, "owner"), "invalid_email"},
      {&owner, invitation(good, 1, "owner"), "invalid_role"},
      {&owner, invitation(good, 1, "admin"), "invalid_role"},
      {&owner, invitation(good, nullptr, ""), "invalid_role"},
      {&owner, invitation(good, nullptr), "no_branch"},
      {&owner, invitation(good, "2"), "no_branch"},
      {&owner, {{"email", good}, {"role", "staff"}}, "no_branch"},
  };
  for (const auto& k : cases) {
    auto r = callFunction(*k.caller, "invite-member", k.body);
    // The test expects every refusal as status 200, with the code in "error".
    EXPECT_EQ(r.status, 200) << k.body.dump();
    EXPECT_EQ(r.json(), (json{{"ok", false}, {"error", k.error}})) << k.body.dump() << " " << r.body;
  }
  // Nothing refused leaves an account or a mail behind.
  EXPECT_EQ(scalar("select count(*) from auth.users where email = $1", {good}), "0");
  EXPECT_EQ(scalar("select count(*) from auth.outbox where recipient = $1", {good}), "0");
  // Only the owner and the staff member remain in the shop.
  EXPECT_EQ(scalar("select count(*) from public.store_users where tenant_id = $1", {tenant}), "2");
}

TEST(Accounts, FunctionsNeedTheApiKeyAndAValidSignedInSession) {
  auto [owner, tenant] = openShop("acct.gate@example.com", "متجر البوابة");
  auto body = invitation("acct.gate.member@example.com", 1).dump();

  // Each of these four callers lacks something: the API key, a well-formed token, an unexpired
  // token (exp 1000 is long past, though signed with the real secret) or any session. All must get
  // 401.
  auto noKey = CloudEnvironment::client(owner.accessToken);
  noKey.setApiKey("");
  EXPECT_EQ(noKey.send("POST", "/functions/v1/invite-member", body).status, 401);
  EXPECT_EQ(CloudEnvironment::client("not-a-token").send("POST", "/functions/v1/invite-member", body).status, 401);
  auto expired = signJwt({{"sub", owner.userId}, {"role", "authenticated"}, {"exp", 1000}}, CloudEnvironment::jwtSecret());
  EXPECT_EQ(CloudEnvironment::client(expired).send("POST", "/functions/v1/invite-member", body).status, 401);
  EXPECT_EQ(CloudEnvironment::client().send("POST", "/functions/v1/invite-member", body).status, 401);
  // With a valid session, an unknown function name gets 404, not 401.
  EXPECT_EQ(callFunction(owner, "no-such-function", json::object()).status, 404);

  // A session that signed out cannot use its remaining token here.
  auto other = signIn(owner.email);
  // A local logout ends only that session; the owner's first session remains.
  ASSERT_EQ(CloudEnvironment::client(other.accessToken).send("POST", "/auth/v1/logout?scope=local").status, 204);
  EXPECT_EQ(CloudEnvironment::client(other.accessToken).send("POST", "/functions/v1/invite-member", body).status, 401);
  // None of the refused calls created the invited account.
  EXPECT_EQ(scalar("select count(*) from auth.users where email = $1", {"acct.gate.member@example.com"}), "0");
}

TEST(Accounts, UpdateStoreMemberChangesOnlyWhatIsGivenAndOnlyForAdmins) {
  auto [owner, tenant] = openShop("acct.updater@example.com", "متجر التعديل");
  auto [otherOwner, otherTenant] = openShop("acct.updater.other@example.com", "متجر غريب");
  auto staff = inviteAndAccept(owner, "acct.updated.staff@example.com", 4, "staff");
  auto colleague = inviteAndAccept(owner, "acct.colleague@example.com", 4, "staff");
  auto id = std::stoll(memberId(tenant, staff.userId));
  auto rpc = [](const Account& who, const json& args) {
    return CloudEnvironment::client(who.accessToken).send("POST", "/rest/v1/rpc/update_store_member", args.dump());
  };

  // Each step's expected values are the row after that call, so unchanged fields carry over from
  // earlier steps. Role admin keeps branch 4 from the invitation; branch 9 keeps admin;
  // p_clear_branch makes the branch null; the last step changes all three.
  struct Step {
    json args;
    std::string role;
    json branch;
    bool active;
  } steps[] = {
      {{{"p_member_id", id}, {"p_role", "admin"}}, "admin", 4, true},
      {{{"p_member_id", id}, {"p_branch_local_id", 9}}, "admin", 9, true},
      {{{"p_member_id", id}, {"p_clear_branch", true}}, "admin", nullptr, true},
      {{{"p_member_id", id}, {"p_role", "manager"}, {"p_branch_local_id", 2}, {"p_is_active", false}}, "manager", 2, false},
  };
  for (const auto& s : steps) {
    auto r = rpc(owner, s.args);
    ASSERT_EQ(r.status, 200) << s.args.dump() << " " << r.body;
    auto row = r.json();
    EXPECT_EQ(row["id"], id);
    EXPECT_EQ(row["role"], s.role) << s.args.dump();
    EXPECT_EQ(row["branch_local_id"], s.branch) << s.args.dump();
    EXPECT_EQ(row["is_active"], s.active) << s.args.dump();
  }

  auto ownerRow = std::stoll(memberId(tenant, owner.userId));
  // Non-managers get 403; the owner's own row and the role "owner" get 400. says is a substring
  // expected in the reply's message.
  struct Refusal {
    const Account* caller;
    json args;
    int status;
    std::string says;
  } refusals[] = {
      {&colleague, {{"p_member_id", id}, {"p_role", "admin"}}, 403, "forbidden"},
      {&otherOwner, {{"p_member_id", id}, {"p_role", "admin"}}, 403, "forbidden"},
      {&owner, {{"p_member_id", ownerRow}, {"p_role", "admin"}}, 400, "owner"},
      {&owner, {{"p_member_id", id}, {"p_role", "owner"}}, 400, "invalid role"},
  };
  for (const auto& k : refusals) {
    auto r = rpc(*k.caller, k.args);
    EXPECT_EQ(r.status, k.status) << k.args.dump() << " " << r.body;
    // value with an empty default makes a reply without a message fail the find rather than throw.
    EXPECT_NE(r.json().value("message", "").find(k.says), std::string::npos) << r.body;
  }
  // The refused calls left the member as the last step set it.
  EXPECT_EQ(scalar("select role || ':' || is_active from public.store_users where id = $1", {std::to_string(id)}),
            "manager:false");
  EXPECT_EQ(scalar("select role from public.store_users where id = $1", {std::to_string(ownerRow)}), "owner");
}

TEST(Accounts, RemoveMemberTakesTheLoginWithTheLastMembership) {
  auto [owner, tenant] = openShop("acct.remover@example.com", "متجر الحذف");
  auto [otherOwner, otherTenant] = openShop("acct.remover.other@example.com", "متجر ثان");
  auto leaving = inviteAndAccept(owner, "acct.leaving@example.com", 1, "staff");
  auto twoShops = inviteAndAccept(owner, "acct.two.shops@example.com", 1, "staff");
  // The other shop's invitation reuses the existing account and adds a second membership without
  // acceptance.
  ASSERT_EQ(callFunction(otherOwner, "invite-member", invitation("acct.two.shops@example.com", 1)).json()["ok"], true);
  auto admin = inviteAndAccept(owner, "acct.remover.admin@example.com", 1, "staff");
  ASSERT_EQ(CloudEnvironment::client(owner.accessToken)
                .send("POST", "/rest/v1/rpc/update_store_member",
                      json{{"p_member_id", std::stoll(memberId(tenant, admin.userId))}, {"p_role", "admin"}}.dump())
                .status, 200);

  auto remove = [](const Account& who, const std::string& member) {
    return callFunction(who, "remove-member", {{"member_id", std::stoll(member)}}).json();
  };
  auto leavingRow = memberId(tenant, leaving.userId);
  // twoShops is only staff here, and otherOwner manages another shop; both get the same forbidden
  // as an unknown member would.
  EXPECT_EQ(remove(twoShops, leavingRow), (json{{"ok", false}, {"error", "forbidden"}}));
  EXPECT_EQ(remove(otherOwner, leavingRow), (json{{"ok", false}, {"error", "forbidden"}}));
  // The self check comes before the owner check, so the owner removing themself gets the self
  // message, while an admin removing the owner gets the owner message.
  EXPECT_EQ(remove(owner, memberId(tenant, owner.userId)), (json{{"ok", false}, {"message", "لا يمكنك حذف نفسك من المتجر"}}));
  EXPECT_EQ(remove(admin, memberId(tenant, owner.userId)), (json{{"ok", false}, {"message", "لا يمكن حذف مالك المتجر"}}));
  // Owner, leaving, twoShops and admin are all still members after the refusals.
  EXPECT_EQ(scalar("select count(*) from public.store_users where tenant_id = $1", {tenant}), "4");

  // Removing the last membership also deletes the login, so the password sign-in afterwards fails
  // with 400.
  EXPECT_EQ(remove(admin, leavingRow), (json{{"ok", true}}));
  EXPECT_EQ(scalar("select count(*) from public.store_users where id = $1", {leavingRow}), "0");
  EXPECT_EQ(scalar("select count(*) from auth.users where id = $1", {leaving.userId}), "0");
  EXPECT_EQ(CloudEnvironment::client().send("POST", "/auth/v1/token?grant_type=password",
                                            json{{"email", leaving.email}, {"password", kPassword}}.dump()).status, 400);

  // Still working in the other shop: the membership goes, the login stays.
  EXPECT_EQ(remove(owner, memberId(tenant, twoShops.userId)), (json{{"ok", true}}));
  EXPECT_EQ(memberId(tenant, twoShops.userId), "<none>");
  EXPECT_NE(memberId(otherTenant, twoShops.userId), "<none>");
  signIn(twoShops.email);
}

TEST(Accounts, WelcomeMailWaitsInTheOutboxForTheCaller) {
  auto [owner, tenant] = openShop("acct.welcome@example.com", "متجر الترحيب");
  // The template name is the only input; the address and name come from the caller's account.
  auto r = callFunction(owner, "send-email", {{"template", "welcome"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json(), (json{{"ok", true}}));
  PgConnection db(CloudEnvironment::superuserUrl());
  auto mail = db.exec("select kind, subject, body from auth.outbox where recipient = $1 and kind = 'welcome'", {owner.email});
  ASSERT_EQ(mail.rows(), 1);
  EXPECT_FALSE(mail.text(0, 1).empty());
  // The greeting uses the full_name saved at sign-up.
  EXPECT_NE(mail.text(0, 2).find("مالك متجر الترحيب"), std::string::npos) << mail.text(0, 2);

  auto unknown = callFunction(owner, "send-email", {{"template", "newsletter"}});
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.json(), (json{{"ok", false}, {"error", "unknown_template"}}));
  // An unknown template queues nothing, so the welcome mail is still the only non-signup mail.
  EXPECT_EQ(db.exec("select count(*) from auth.outbox where recipient = $1 and kind <> 'signup'", {owner.email}).text(0, 0), "1");
}

// The relay writes an Arabic subject as encoded words that fit header lines
// and decode back to the subject.
TEST(Accounts, WrittenMailKeepsItsArabicSubjectAndText) {
  Config config;
  config.smtpFrom = "shop@example.com";
  OutboxMail mail{"a@example.com", "welcome", "", "", "", "مرحباً بك، متجرك جاهز للعمل مع فريقك كله", "سطر أول\nسطر ثان"};
  auto message = composeMail(mail, config);
  auto start = message.find("Subject: ");
  ASSERT_NE(start, std::string::npos);
  // The header is cut from "Subject: " up to the CRLF before Message-ID, so this relies on
  // Message-ID following the subject.
  auto end = message.find("\r\nMessage-ID:", start);
  // The +2 keeps the last line's CRLF so the length loop below also measures the final line.
  std::string header = message.substr(start, end - start + 2);
  std::string decoded;
  size_t at = 0;
  // Each encoded word is turned from the standard base64 alphabet to the URL alphabet and stripped
  // of padding so base64UrlDecode can read it. A word that fails to decode adds "?" and makes the
  // comparison fail.
  while ((at = header.find("=?UTF-8?B?", at)) != std::string::npos) {
    auto close = header.find("?=", at + 10);
    std::string word = header.substr(at + 10, close - at - 10);
    for (auto& ch : word) ch = ch == '+' ? '-' : ch == '/' ? '_' : ch;
    while (!word.empty() && word.back() == '=') word.pop_back();
    decoded += base64UrlDecode(word).value_or("?");
    at = close + 2;
  }
  EXPECT_EQ(decoded, mail.subject);
  size_t lineStart = 0;
  // Every header line must be at most 76 characters without its CRLF.
  for (size_t nl; (nl = header.find("\r\n", lineStart)) != std::string::npos; lineStart = nl + 2)
    EXPECT_LE(nl - lineStart, 76u) << header;
  // The blank line ends the headers, and the body's newlines come out as CRLF.
  EXPECT_NE(message.find("\r\n\r\nسطر أول\r\nسطر ثان\r\n"), std::string::npos) << message;
  EXPECT_EQ(message.find("Your code"), std::string::npos);
}

TEST(Accounts, ShopProfileIsChangedByItsOwnerOnly) {
  auto [owner, tenant] = openShop("acct.profile@example.com", "متجر الملف");
  auto [otherOwner, otherTenant] = openShop("acct.profile.other@example.com", "متجر المنافس");
  auto staff = inviteAndAccept(owner, "acct.profile.staff@example.com", 1, "staff");
  const std::string target = "/rest/v1/tenants?id=eq." + tenant;
  json profile = {{"name", "متجر الملف الجديد"}, {"phone", "0599000000"}, {"currency", "ILS"},
                  {"store_type", "grocery"}, {"onboarded_at", "2026-01-02T03:04:05+00:00"}, {"data", {{"logo", "x"}}}};

  auto changed = CloudEnvironment::client(owner.accessToken).send("PATCH", target, profile.dump(), {{"Prefer", "return=representation"}});
  ASSERT_EQ(changed.status, 200) << changed.body;
  ASSERT_EQ(changed.json().size(), 1u) << changed.body;
  for (const auto& [key, value] : profile.items()) {
    if (key == "onboarded_at") continue;  // compared as a time below, whatever the server's zone
    EXPECT_EQ(changed.json()[0][key], value) << key;
  }
  // The stored time is compared in SQL against the same instant written with Z.
  EXPECT_EQ(scalar("select onboarded_at = '2026-01-02T03:04:05Z' from public.tenants where id = $1", {tenant}), "t");

  // Others' attempts change nothing: the row is not theirs to see or to edit.
  json hijack = {{"name", "مسروق"}, {"phone", "1"}};
  // A PATCH that matches no visible row still answers 204 without a representation, so the
  // unchanged row is checked through the GET below.
  EXPECT_EQ(CloudEnvironment::client(otherOwner.accessToken).send("PATCH", target, hijack.dump()).status, 204);
  EXPECT_EQ(CloudEnvironment::client(staff.accessToken).send("PATCH", target, hijack.dump()).status, 204);
  // Who owns the shop is not part of its profile.
  auto steal = CloudEnvironment::client(owner.accessToken).send("PATCH", target, json{{"owner_id", otherOwner.userId}}.dump());
  // Changing owner_id is refused outright with 403, even for the owner.
  EXPECT_EQ(steal.status, 403) << steal.body;

  // The staff member can read the profile the owner set but could not edit it.
  auto seen = CloudEnvironment::client(staff.accessToken).send("GET", target + "&select=name,phone,currency,store_type,owner_id");
  ASSERT_EQ(seen.json().size(), 1u) << seen.body;
  EXPECT_EQ(seen.json()[0], (json{{"name", profile["name"]}, {"phone", "0599000000"}, {"currency", "ILS"},
                                  {"store_type", "grocery"}, {"owner_id", owner.userId}}));
  // The other owner cannot even see the row.
  EXPECT_EQ(CloudEnvironment::client(otherOwner.accessToken).send("GET", target).json().size(), 0u);
}

}  // namespace
}  // namespace kaveno::cloud
