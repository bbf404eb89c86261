/*
 * Tests the device's stored session values and the branch visibility rules. The device id is
 * created once and survives reopening, and stored identity and branch values that cannot be read
 * come back as absent. The remaining cases check which records a BranchView lets a member see,
 * whether the view is built by hand or from the stored role, the stored branch and the default
 * branch record.
 */
#include "store/session_context.h"

#include <gtest/gtest.h>

#include <regex>

#include "store/store.h"
#include "store/store_test_fixture.h"
#include "store/user_error.h"

namespace kaveno::store {
namespace {

using testing::ScratchFolder;

TEST(SessionContext, DeviceIdIsAUuidCreatedOnceAndKept) {
  ScratchFolder folder;
  DeviceStorage storage(folder.file("d.json"));
  const std::string id = deviceId(storage);
  // The pattern requires a lowercase version 4 UUID: the third group starts with 4 and the fourth
  // group starts with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-["
                                              "89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  EXPECT_EQ(deviceId(storage), id);
  // A fresh DeviceStorage on the same file reads the same id, so the id is written to the file and
  // not only held in memory.
  EXPECT_EQ(deviceId(*std::make_unique<DeviceStorage>(storage.file())), id);
  // With every random byte pinned to zero, only the fixed version and variant bits stay set, which
  // gives the expected string.
  testing::PinnedRandom zeros({0});
  EXPECT_EQ(newUuid(zeros), "00000000-0000-4000-8000-000000000000");
}

TEST(SessionContext, IdentityAndBranchReadUnreadableValuesAsAbsent) {
  ScratchFolder folder;
  DeviceStorage storage(folder.file("d.json"));
  EXPECT_FALSE(syncIdentity(storage).has_value());
  setSyncIdentity(storage, {"tenant-1", "cashier"});
  ASSERT_TRUE(syncIdentity(storage).has_value());
  EXPECT_EQ(syncIdentity(storage)->tenantId, "tenant-1");
  EXPECT_EQ(syncIdentity(storage)->role, "cashier");
  // The stored identity is absent when it is malformed JSON, is not an object, lacks tenantId or
  // has an empty tenantId.
  for (const char* bad : {"{", "[]", R"({"role":"admin"})", R"({"tenantId":""})"}) {
    storage.set(kSyncIdentityKey, bad);
    EXPECT_FALSE(syncIdentity(storage).has_value()) << bad;
  }
  setSyncIdentity(storage, {"tenant-1", "owner"});
  clearSyncIdentity(storage);
  EXPECT_FALSE(syncIdentity(storage).has_value());

  // A branch is read only as a positive whole number, so zero, negatives, text, empty and
  // fractions all read as absent.
  for (const char* bad : {"0", "-3", "abc", "", "3.5"}) {
    storage.set(kDeviceBranchKey, bad);
    EXPECT_FALSE(deviceBranch(storage).has_value()) << bad;
  }
  setDeviceBranch(storage, 3);
  EXPECT_EQ(deviceBranch(storage), 3);
  // An invalid branch throws UserError before anything is stored, so the earlier branch 3
  // survives.
  EXPECT_THROW(setDeviceBranch(storage, 0), UserError);
  EXPECT_EQ(deviceBranch(storage), 3);
  setDeviceBranch(storage, std::nullopt);
  EXPECT_FALSE(deviceBranch(storage).has_value());
}

TEST(SessionBranchVisibility, BranchBoundMemberSeesOwnBranchAndDefaultBranchRecords) {
  const Record ofBranch3 = {{"id", 1}, {"branchId", 3}};
  const Record ofBranch4 = {{"id", 2}, {"branchId", 4}};
  const Record noBranch = {{"id", 3}};
  struct Case {
    BranchView view;
    bool sees3, sees4, seesNone;
  };
  // Each view reads as {isAdmin, own branch, default branch}, going by the administrator row. A
  // record without branchId is seen only by administrators or when the view's own branch equals
  // its default branch, including both being absent.
  const Case cases[] = {
      {{false, 3, 3}, true, false, true},   // branch 3 is the default
      {{false, 3, 1}, true, false, false},  // another branch is the default
      {{false, 3, std::nullopt}, true, false, false},
      {{false, 4, 3}, false, true, false},
      {{true, 3, 1}, true, true, true},  // administrators see everything
      {{false, std::nullopt, std::nullopt}, false, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isVisibleToBranch(ofBranch3, c.view), c.sees3);
    EXPECT_EQ(isVisibleToBranch(ofBranch4, c.view), c.sees4);
    EXPECT_EQ(isVisibleToBranch(noBranch, c.view), c.seesNone);
    const auto visible = visibleToBranch({ofBranch3, ofBranch4, noBranch}, c.view);
    // The filtered list must keep exactly the records that the single-record check accepts.
    EXPECT_EQ(visible.size(), static_cast<std::size_t>(c.sees3 + c.sees4 + c.seesNone));
  }
}

TEST(SessionBranchVisibility, ViewComesFromStoredRoleBranchAndTheDefaultBranchRecord) {
  ScratchFolder folder;
  auto store = Store::open(folder.file("shop.db"));
  DeviceStorage& storage = store->deviceStorage();
  store->put("branches", Record{{"id", 2}, {"name", "القديم"}, {"isDefault", true}, {"deletedAt", "2026-01-02T00:00:00.000Z"}});
  store->put("branches", Record{{"id", 3}, {"name", "الرئيسي"}, {"isDefault", true}, {"isActive", true}});
  store->put("branches", Record{{"id", 4}, {"name", "الميدان"}, {"isDefault", false}});
  // Branch 2 is also flagged isDefault but carries deletedAt, so branch 3 is chosen.
  EXPECT_EQ(defaultBranchId(*store), 3);
  std::vector<std::int64_t> switchable;
  for (const Record& branch : switchableBranches(*store)) switchable.push_back(branch["id"]);
  EXPECT_EQ(switchable, std::vector<std::int64_t>{3}) << "deleted and inactive branches are not offered";
  setSyncIdentity(storage, {"t", "cashier"});
  setDeviceBranch(storage, 3);
  const BranchView cashier = branchViewOf(storage, *store);
  EXPECT_FALSE(cashier.isAdmin);
  // A record with no branchId is visible because the cashier's branch 3 is the default branch.
  EXPECT_TRUE(isVisibleToBranch(Record{{"id", 9}, {"total", 5}}, cashier));
  EXPECT_FALSE(isVisibleToBranch(Record{{"id", 9}, {"branchId", 4}}, cashier));
  // Both roles count as administrators in the derived view.
  for (const char* role : {"admin", "owner"}) {
    setSyncIdentity(storage, {"t", role});
    EXPECT_TRUE(branchViewOf(storage, *store).isAdmin) << role;
  }
}

}  // namespace
}  // namespace kaveno::store
