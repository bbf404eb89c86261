// Local staff logins and the staff records that stand for a cloud account.

#include "access/staff_sign_in.h"

#include <gtest/gtest.h>

#include "access/member_link.h"
#include "store/password_hash.h"
#include "store/store.h"
#include "store/store_test_fixture.h"

namespace kaveno::access {
namespace {

using nlohmann::json;
using store::Record;
using store::RecordId;

class StaffSignInTest : public ::testing::Test {
 protected:
  // Each test opens a fresh store file in its own scratch folder and adds a cashier role granting
  // only "pos".
  StaffSignInTest() : store_(store::Store::open(folder_.file("shop.db"))) {
    cashierRole_ = store_->add("roles", Record{{"name", "كاشير"}, {"permissions", Record::array({"pos"})}});
  }

  store::testing::ScratchFolder folder_;
  std::unique_ptr<store::Store> store_;
  RecordId cashierRole_ = 0;
};

TEST_F(StaffSignInTest, UsernameIgnoresCaseAndSpacesAndPhoneWorksToo) {
  const auto ali = store_->add("staff", Record{{"name", "علي"}, {"username", "Ali"}, {"phone", "0933111222"},
                                               {"status", "active"}, {"roleId", cashierRole_}});
  // Inactive, so the "old" case below checks that status filters records out before any match.
  store_->add("staff", Record{{"name", "سابق"}, {"username", "old"}, {"status", "inactive"}});
  struct Case {
    const char* identifier;
    bool found;
  } cases[] = {{"ali ", true}, {" ALI", true}, {"0933111222 ", true}, {"old", false}, {"", false}, {"al", false}};
  for (const Case& c : cases) {
    const auto staff = findStaffForSignIn(*store_, c.identifier);
    EXPECT_EQ(staff.has_value(), c.found) << "'" << c.identifier << "'";
    if (staff) {
      EXPECT_EQ(staff->at("id"), ali);
    }
  }
  const SignedInUser user = staffUser(*store_, *findStaffForSignIn(*store_, "ali"));
  EXPECT_EQ(user.userId, "staff_" + std::to_string(ali));
  // "Ali" has no '@', so the e-mail is built from the user id and the local-staff suffix.
  EXPECT_EQ(user.email, user.userId + std::string(kLocalStaffSuffix));
  EXPECT_FALSE(user.isAdmin);
  // The cashier role lacks "all", so the user is no administrator and gets the role's list as is.
  EXPECT_EQ(user.permissions, std::vector<std::string>{"pos"});
}

TEST_F(StaffSignInTest, ACloudAccountTakesOverTheSeededAdministratorWithoutItsCredentials) {
  const auto allRole = allPermissionsRole(*store_);
  const auto admin = store_->add("staff", Record{{"name", "المدير"}, {"username", "admin"}, {"status", "active"},
                                                 {"roleId", allRole}, {"passwordHash", store::hashPassword("x")},
                                                 {"pinHash", "p"}});
  const json cloudUser{{"id", "u-7"}, {"email", "owner@shop.com"},
                       {"user_metadata", {{"full_name", "سعاد"}, {"avatar_url", "https://img/a.png"}}}};
  // Mapping the cloud account with an empty password takes over the seeded "admin" record. The
  // username becomes the account's e-mail, and name and photo come from user_metadata. The
  // password and PIN hashes are removed, as checked below.
  mapCloudUserToStaff(*store_, cloudUser, "");
  const Record taken = *store_->get("staff", admin);
  EXPECT_EQ(taken["username"], "owner@shop.com");
  EXPECT_EQ(taken["name"], "سعاد");
  EXPECT_EQ(taken["photo"], "https://img/a.png");
  EXPECT_FALSE(taken.contains("passwordHash"));
  EXPECT_FALSE(taken.contains("pinHash"));

  // The administrator's own record is found by username and linked once.
  EXPECT_EQ(ensureAdministratorStaff(*store_, cloudUser), admin);
  // The record is found by its new username and linked to the cloud id "u-7". The second call
  // returns the same record, and the count stays 1, so no duplicate is added.
  EXPECT_EQ(store_->get("staff", admin)->at("supabaseUid"), "u-7");
  EXPECT_EQ(ensureAdministratorStaff(*store_, cloudUser), admin);
  EXPECT_EQ(store_->count("staff"), 1);
  EXPECT_TRUE(staffUser(*store_, *store_->get("staff", admin)).isAdmin);
}

TEST_F(StaffSignInTest, TheInitialPasswordLeavesTheAccountsRecordButAChosenOneStays) {
  const auto allRole = allPermissionsRole(*store_);
  const auto initial = store_->add("staff", Record{{"username", "a@shop.com"}, {"status", "active"}, {"roleId", allRole},
                                                   {"passwordHash", store::hashPassword("install-pass")}});
  const auto chosen = store_->add("staff", Record{{"username", "b@shop.com"}, {"status", "active"}, {"roleId", allRole},
                                                  {"passwordHash", store::hashPassword("own-pass")}});
  // Both are mapped with "install-pass" as the initial password. a's hash matches it and is
  // removed; b's hash is of "own-pass", so it stays.
  mapCloudUserToStaff(*store_, json{{"id", "u-a"}, {"email", "a@shop.com"}}, "install-pass");
  mapCloudUserToStaff(*store_, json{{"id", "u-b"}, {"email", "b@shop.com"}}, "install-pass");
  EXPECT_FALSE(store_->get("staff", initial)->contains("passwordHash"));
  EXPECT_TRUE(store_->get("staff", chosen)->contains("passwordHash"));
}

}  // namespace
}  // namespace kaveno::access
