// Who may change which membership of a shop through REST: the row policies
// must allow what the member procedures allow and nothing more.

#include "cloud/pg.h"
#include "cloud/testing/cloud_environment.h"

#include <gtest/gtest.h>

namespace kaveno::cloud {
namespace {

using nlohmann::json;
using testing::Account;
using testing::CloudEnvironment;

// One shop with its owner, two admins and two staff, and a stranger who owns
// another shop. Callers act on rows that are not their own unless a case
// says so.
struct Shop {
  // Filled once by shop() and shared by every test in this file.
  Account owner, admin, otherAdmin, staff, otherStaff, stranger;
  std::string tenant, strangersTenant;
};

const Shop& shop() {
  // The function-local static builds the accounts and both shops only on the first call; later
  // calls return the same shop.
  static Shop s = [] {
    Shop x;
    x.owner = CloudEnvironment::confirmedAccount("rights.owner@example.com");
    x.admin = CloudEnvironment::confirmedAccount("rights.admin@example.com");
    x.otherAdmin = CloudEnvironment::confirmedAccount("rights.admin2@example.com");
    x.staff = CloudEnvironment::confirmedAccount("rights.staff@example.com");
    x.otherStaff = CloudEnvironment::confirmedAccount("rights.staff2@example.com");
    x.stranger = CloudEnvironment::confirmedAccount("rights.stranger@example.com");
    x.tenant = CloudEnvironment::createTenant(x.owner, "rights");
    x.strangersTenant = CloudEnvironment::createTenant(x.stranger, "rights elsewhere");
    return x;
  }();
  return s;
}

// Puts every membership back as the shop started, as the superuser.
void resetMemberships(PgConnection& db) {
  const auto& s = shop();
  // Drops every extra member of the shop, such as a newcomer added by a case, before the five
  // starting rows are restored.
  db.exec("delete from public.store_users where tenant_id = $1::uuid and auth_user_id not in "
          "($2::uuid, $3::uuid, $4::uuid, $5::uuid, $6::uuid)",
          {s.tenant, s.owner.userId, s.admin.userId, s.otherAdmin.userId, s.staff.userId, s.otherStaff.userId});
  // The upsert re-creates deleted rows and puts back the role and active flag of changed ones. It
  // also restores the stranger's ownership of their own shop.
  db.exec("insert into public.store_users (tenant_id, auth_user_id, role) values "
          "($1, $2, 'owner'), ($1, $3, 'admin'), ($1, $4, 'admin'), ($1, $5, 'staff'), ($1, $6, 'staff'), "
          "($7, $8, 'owner') "
          "on conflict (tenant_id, auth_user_id) do update set role = excluded.role, is_active = true",
          {s.tenant, s.owner.userId, s.admin.userId, s.otherAdmin.userId, s.staff.userId, s.otherStaff.userId,
           s.strangersTenant, s.stranger.userId});
}

// "role:active" of a membership, or "none".
std::string rowOf(PgConnection& db, const std::string& tenant, const std::string& userId) {
  // is_active turns into "true" or "false" in the concatenation, which gives values such as
  // "admin:true".
  auto r = db.exec("select role || ':' || is_active from public.store_users where tenant_id = $1 and auth_user_id = $2",
                   {tenant, userId});
  return r.rows() == 0 ? "none" : r.text(0, 0);
}

enum class Outcome {
  // The three outcomes map to the checks in the test loop: the status must be 204 unless the
  // outcome is kRefused, and the row must equal Change::after only for kDone. Otherwise it must
  // equal the row read before the request.
  kDone,       // answered 204 and the row changed
  kUntouched,  // answered 204: the row is out of the caller's reach
  kRefused,    // answered 403: the row would break a rule
};

struct Target {
  std::string what;
  std::string tenant;
  std::string userId;
  std::string role;
  // Written as REST query filters, for example "tenant_id=eq.<tenant>&auth_user_id=eq.<user>".
  std::string filter;  // selects the row in a REST request
};

struct Change {
  std::string what;
  std::string method;
  json body;
  std::string after;  // the row once the change is done
};

// Returns four changes in a fixed order that matches the role, disable, grantOwner and remove
// fields of each case. For a staff target the first change is "role to admin" with "admin:true"
// after it. For an admin target it is "role to staff" with "staff:true" after it, and disabling it
// leaves "admin:false".
std::vector<Change> changesOf(const Target& t) {
  // Owner and admins step down to staff; staff step up to admin.
  const std::string other = t.role == "staff" ? "admin" : "staff";
  return {
      {"role to " + other, "PATCH", {{"role", other}}, other + ":true"},
      {"disable", "PATCH", {{"is_active", false}}, t.role + ":false"},
      {"grant owner", "PATCH", {{"role", "owner"}}, "owner:true"},
      {"delete", "DELETE", nullptr, "none"},
  };
}

TEST(MemberRights, OnlyOwnersAndAdminsManageMembersAndNobodyTouchesTheOwner) {
  const auto& s = shop();
  // Builds a target that selects one member by shop and user id.
  auto row = [&](const std::string& tenant, const Account& a, const std::string& role) {
    return Target{a.email, tenant, a.userId, role, "tenant_id=eq." + tenant + "&auth_user_id=eq." + a.userId};
  };
  // The owner's row is selected by role rather than by user id.
  const Target ownerRow{"the owner's row", s.tenant, s.owner.userId, "owner",
                        "tenant_id=eq." + s.tenant + "&role=eq.owner"};
  const Target adminRow = row(s.tenant, s.otherAdmin, "admin");
  const Target staffRow = row(s.tenant, s.otherStaff, "staff");
  using enum Outcome;
  struct Case {
    const Account* caller;
    Target target;
    Outcome role, disable, grantOwner, remove;
  } cases[] = {
      {&s.owner, ownerRow, kUntouched, kUntouched, kUntouched, kUntouched},
      {&s.owner, adminRow, kDone, kDone, kRefused, kDone},
      {&s.owner, staffRow, kDone, kDone, kRefused, kDone},
      {&s.admin, ownerRow, kUntouched, kUntouched, kUntouched, kUntouched},
      {&s.admin, adminRow, kDone, kDone, kRefused, kDone},
      {&s.admin, staffRow, kDone, kDone, kRefused, kDone},
      // update_store_member lets an admin change their own row; remove-member
      // never removes the caller.
      {&s.admin, row(s.tenant, s.admin, "admin"), kDone, kDone, kRefused, kUntouched},
      {&s.staff, ownerRow, kUntouched, kUntouched, kUntouched, kUntouched},
      {&s.staff, adminRow, kUntouched, kUntouched, kUntouched, kUntouched},
      {&s.staff, staffRow, kUntouched, kUntouched, kUntouched, kUntouched},
      {&s.staff, row(s.tenant, s.staff, "staff"), kUntouched, kUntouched, kUntouched, kUntouched},
      {&s.stranger, ownerRow, kUntouched, kUntouched, kUntouched, kUntouched},
      {&s.stranger, adminRow, kUntouched, kUntouched, kUntouched, kUntouched},
      {&s.stranger, staffRow, kUntouched, kUntouched, kUntouched, kUntouched},
      {&s.stranger, row(s.strangersTenant, s.stranger, "owner"), kUntouched, kUntouched, kUntouched, kUntouched},
  };
  PgConnection db(CloudEnvironment::superuserUrl());
  // Every case tries all four changes on its target, through the caller's own access token.
  for (const auto& c : cases) {
    auto changes = changesOf(c.target);
    const Outcome outcomes[] = {c.role, c.disable, c.grantOwner, c.remove};
    for (size_t i = 0; i < changes.size(); ++i) {
      // Reset before each change so that no change sees the effect of an earlier one.
      resetMemberships(db);
      const auto& change = changes[i];
      const std::string label = c.caller->email + " / " + c.target.what + " / " + change.what;
      // Read after the reset, so "before" is always the starting state of the row.
      const std::string before = rowOf(db, c.target.tenant, c.target.userId);
      auto r = CloudEnvironment::client(c.caller->accessToken)
                   .send(change.method, "/rest/v1/store_users?" + c.target.filter,
                         change.body.is_null() ? "" : change.body.dump());
      EXPECT_EQ(r.status, outcomes[i] == kRefused ? 403 : 204) << label << ": " << r.body;
      EXPECT_EQ(rowOf(db, c.target.tenant, c.target.userId), outcomes[i] == kDone ? change.after : before) << label;
    }
  }
  resetMemberships(db);
}

TEST(MemberRights, NobodyAddsAnOwnerAndOnlyOwnersAndAdminsAddMembers) {
  const auto& s = shop();
  const auto newcomer = CloudEnvironment::confirmedAccount("rights.newcomer@example.com");
  struct Case {
    const Account* caller;
    std::string userId;
    std::string role;
    int status;
  } cases[] = {
      {&s.owner, newcomer.userId, "owner", 403},     {&s.admin, newcomer.userId, "owner", 403},
      {&s.staff, newcomer.userId, "owner", 403},     {&s.stranger, newcomer.userId, "owner", 403},
      {&s.stranger, s.stranger.userId, "owner", 403}, {&s.admin, newcomer.userId, "admin", 201},
      {&s.owner, newcomer.userId, "staff", 201},     {&s.staff, newcomer.userId, "staff", 403},
      {&s.stranger, newcomer.userId, "staff", 403},
  };
  PgConnection db(CloudEnvironment::superuserUrl());
  for (const auto& c : cases) {
    // The newcomer is removed again before each case, so each POST adds a new row.
    resetMemberships(db);
    const std::string label = c.caller->email + " adds " + c.role;
    auto r = CloudEnvironment::client(c.caller->accessToken)
                 .send("POST", "/rest/v1/store_users",
                       json{{"tenant_id", s.tenant}, {"auth_user_id", c.userId}, {"role", c.role}}.dump());
    EXPECT_EQ(r.status, c.status) << label << ": " << r.body;
    // A refused insert must leave the newcomer with no membership in the shop.
    EXPECT_EQ(rowOf(db, s.tenant, c.userId), c.status == 201 ? c.role + ":true" : "none") << label;
  }
  // After all cases the shop still has exactly one owner.
  EXPECT_EQ(db.exec("select count(*) from public.store_users where tenant_id = $1 and role = 'owner'", {s.tenant})
                .text(0, 0),
            "1");
  resetMemberships(db);
}

// update_store_member runs as the caller, under these policies; it and
// remove-member must still do all they did.
TEST(MemberRights, TheMemberProceduresStillDoWhatTheyAllow) {
  const auto& s = shop();
  PgConnection db(CloudEnvironment::superuserUrl());
  resetMemberships(db);
  // Looks up the membership id that the procedures take instead of a user id.
  auto memberId = [&](const Account& a) {
    return std::stoll(db.exec("select id from public.store_users where tenant_id = $1 and auth_user_id = $2",
                              {s.tenant, a.userId}).text(0, 0));
  };
  auto admin = CloudEnvironment::client(s.admin.accessToken);
  // The procedure accepts a role other than admin or staff, here "manager".
  auto changed = admin.send("POST", "/rest/v1/rpc/update_store_member",
                            json{{"p_member_id", memberId(s.otherAdmin)}, {"p_role", "manager"}}.dump());
  EXPECT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(rowOf(db, s.tenant, s.otherAdmin.userId), "manager:true");
  auto promoted = CloudEnvironment::client(s.owner.accessToken)
                      .send("POST", "/rest/v1/rpc/update_store_member",
                            json{{"p_member_id", memberId(s.otherStaff)}, {"p_role", "admin"}}.dump());
  EXPECT_EQ(promoted.status, 200) << promoted.body;
  EXPECT_EQ(rowOf(db, s.tenant, s.otherStaff.userId), "admin:true");
  // An admin may not disable the owner through the procedure: it answers 400 and leaves the row
  // alone.
  auto owner = admin.send("POST", "/rest/v1/rpc/update_store_member",
                          json{{"p_member_id", memberId(s.owner)}, {"p_is_active", false}}.dump());
  EXPECT_EQ(owner.status, 400) << owner.body;
  EXPECT_EQ(rowOf(db, s.tenant, s.owner.userId), "owner:true");

  // remove-member takes an admin away too.
  const auto leaving = CloudEnvironment::confirmedAccount("rights.leaving.admin@example.com");
  // Added directly as the superuser so that remove-member has an admin other than the caller to
  // remove.
  db.exec("insert into public.store_users (tenant_id, auth_user_id, role) values ($1, $2, 'admin')",
          {s.tenant, leaving.userId});
  auto removed = admin.send("POST", "/functions/v1/remove-member", json{{"member_id", memberId(leaving)}}.dump());
  EXPECT_EQ(removed.json(), (json{{"ok", true}})) << removed.body;
  EXPECT_EQ(rowOf(db, s.tenant, leaving.userId), "none");
  // Puts back the other admin's and the other staff member's starting roles.
  resetMemberships(db);
}

}  // namespace
}  // namespace kaveno::cloud
