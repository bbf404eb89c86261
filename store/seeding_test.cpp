/*
 * Tests start-up seeding and the id band through the store's public functions. SeedingTest covers
 * an empty store opened through openShopDatabase, the choice of default warehouse, duplicate
 * removal with in-use protection, password hashing and treasury repairs. IdBandTest covers how
 * reserveIdBand picks and keeps a band and how later ids are numbered from it. Every case opens a
 * fresh database in a scratch folder, and looping cases make one folder per iteration so runs
 * never share a file.
 */
#include "store/seeding.h"

#include <gtest/gtest.h>

#include "store/id_band.h"
#include "store/password_hash.h"
#include "store/startup.h"
#include "store/store.h"
#include "store/store_test_fixture.h"

namespace kaveno::store {
namespace {

using testing::PinnedRandom;
using testing::ScratchFolder;

// Keeps ids in the order all() returns them; the assertions compare that order against expected id
// lists.
std::vector<RecordId> idsOf(const std::vector<Record>& records) {
  std::vector<RecordId> ids;
  for (const Record& record : records) ids.push_back(record.at("id").get<RecordId>());
  return ids;
}

class SeedingTest : public ::testing::Test {
 protected:
  std::unique_ptr<Store> open() { return Store::open(folder_.file("shop.db")); }

  ScratchFolder folder_;
};

TEST_F(SeedingTest, AnEmptyStoreGetsItsFirstRecordsAndNothingIsQueued) {
  struct Case {
    const char* what;
    std::optional<std::string> password;
  };
  // Both cases run the full start-up (open, seed, band), so seeding with and without an initial
  // password is checked against the same expectations.
  for (const Case& c : {Case{"with an initial password", "s3cret-ين"}, Case{"without one", std::nullopt}}) {
    ScratchFolder folder;
    // Pins the band draw: a draw of 41 yields a band of 42 steps, just as a draw of 4 yields 5
    // steps in IdBandTest.
    PinnedRandom random({41});
    auto store = openShopDatabase(folder.file("shop.db"),
                                  StartupSettings{.seed = {.initialAdminPassword = c.password}, .random = &random});
    SCOPED_TRACE(c.what);
    EXPECT_EQ(store->version(), 66);

    const std::vector<Record> warehouses = store->all("warehouses");
    ASSERT_EQ(warehouses.size(), 1u);
    EXPECT_EQ(warehouses[0]["name"], "المستودع الرئيسي");
    EXPECT_EQ(warehouses[0]["isDefault"], true);
    EXPECT_EQ(warehouses[0]["status"], "active");

    const std::vector<Record> categories = store->all("categories");
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_EQ(categories[0]["name"], "بدون تصنيف");

    const std::vector<Record> treasuries = store->all("treasuries");
    ASSERT_EQ(treasuries.size(), 1u);
    EXPECT_EQ(treasuries[0]["type"], "cash");
    EXPECT_EQ(treasuries[0]["balance"], 0);

    const std::vector<Record> roles = store->all("roles");
    ASSERT_EQ(roles.size(), 1u);
    EXPECT_EQ(roles[0]["permissions"], Record::array({"all"}));

    const std::vector<Record> staff = store->all("staff");
    ASSERT_EQ(staff.size(), 1u);
    EXPECT_EQ(staff[0]["username"], "admin");
    EXPECT_EQ(staff[0]["roleId"], roles[0]["id"]);
    EXPECT_EQ(staff[0]["status"], "active");
    EXPECT_FALSE(staff[0].contains("password"));
    if (c.password) {
      // The credential is checked with verifyPassword against the original text rather than by
      // comparing hash strings.
      EXPECT_TRUE(verifyPassword(*c.password, staff[0]["passwordHash"].get<std::string>()));
      EXPECT_FALSE(staff[0].contains("mustSetPassword"));
    } else {
      EXPECT_FALSE(staff[0].contains("passwordHash"));
      EXPECT_EQ(staff[0]["mustSetPassword"], true);
    }

    // Seeded records were numbered before the band; the band is reserved.
    EXPECT_EQ(store->idBand(), 42 * kIdBandStep);
    // The sync queue stays empty because seeding runs with hooks paused.
    EXPECT_EQ(store->count("syncQueue"), 0);
  }
}

TEST_F(SeedingTest, OneWarehouseBecomesTheDefaultAndAllAreKept) {
  struct Case {
    const char* what;
    std::vector<bool> marked;
    std::vector<bool> expected;
  };
  // Each case lists the isDefault marks given, in insertion order, and the flags expected after
  // seeding; only one warehouse may end up true, and none is deleted.
  const std::vector<Case> cases = {
      {"none marked: the lowest id", {false, false}, {true, false}},
      {"the later one marked", {false, true}, {false, true}},
      {"two marked: the first of them", {false, true, true}, {false, true, false}},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    auto store = Store::open(folder.file("shop.db"));
    for (std::size_t i = 0; i < c.marked.size(); ++i) {
      store->add("warehouses", Record{{"name", "مستودع " + std::to_string(i)}, {"isDefault", c.marked[i]}});
    }
    // Default options mean no initial password. Only the warehouse flags are inspected here.
    seedDatabase(*store, {});
    std::vector<bool> defaults;
    for (const Record& warehouse : store->all("warehouses")) defaults.push_back(warehouse["isDefault"]);
    EXPECT_EQ(defaults, c.expected) << c.what;
  }
}

TEST_F(SeedingTest, DuplicatesAreRemovedOnlyWhenNothingPointsAtThem) {
  auto store = open();
  Store& s = *store;
  // Paused so the setup rows themselves are not captured for upload.
  SyncHooksPause pause(s);
  s.add("treasuries", Record{{"name", "الصندوق"}, {"type", "cash"}});          // 1 kept
  s.add("treasuries", Record{{"name", "الصندوق"}, {"type", "cash"}});          // 2 has movements
  s.add("treasuries", Record{{"name", "الصندوق"}, {"type", "cash"}});          // 3 unused
  s.add("treasuries", Record{{"name", "الصندوق"}, {"type", "cash"}});          // 4 in a pending transfer
  s.add("treasuryMovements", Record{{"treasuryId", 2}, {"amount", 100}});
  // toTreasuryId "4" here and userId "2" below are numeric text. Records 4 and 2 must still be
  // kept, so the in-use checks have to match ids written as text.
  s.add("pendingTransfers", Record{{"fromTreasuryId", 1}, {"toTreasuryId", "4"}});
  s.add("roles", Record{{"name", "كاشير"}, {"permissions", {"pos"}}});          // 1
  s.add("roles", Record{{"name", "كاشير"}, {"permissions", {"pos"}}});          // 2 held by staff
  s.add("roles", Record{{"name", "كاشير"}, {"permissions", {"pos"}}});          // 3 unused
  s.add("staff", Record{{"name", "سعيد"}, {"username", "saeed"}, {"roleId", 2}});  // 1
  s.add("staff", Record{{"name", "سعيد"}, {"username", "saeed"}, {"roleId", 1}});  // 2 has a shift
  s.add("staff", Record{{"name", "سعيد"}, {"username", "saeed"}, {"roleId", 1}});  // 3 unused
  s.add("staff", Record{{"name", "مدير"}, {"username", "@admin"}, {"roleId", 1}});  // 4 → admin
  s.add("staff", Record{{"name", "مدير"}, {"username", "admin"}, {"roleId", 1}});   // 5 duplicate of 4
  s.add("shifts", Record{{"userId", "2"}, {"status", "closed"}});
  s.add("categories", Record{{"name", "عام"}});
  s.add("categories", Record{{"name", "عام"}});

  seedDatabase(s, {});

  // Treasury 3 is the only unreferenced copy after 1. Role 3 goes while role 2 stays because staff
  // 1 holds it. Staff 3 goes, and staff 5 loses to the renamed staff 4.
  EXPECT_EQ(idsOf(s.all("treasuries")), (std::vector<RecordId>{1, 2, 4}));
  EXPECT_EQ(idsOf(s.all("roles")), (std::vector<RecordId>{1, 2, 4}));  // 4: the added "all" role
  // None of the "pos" roles holds "all", so a new administrator role is appended.
  EXPECT_EQ(s.all("roles").back()["permissions"], Record::array({"all"}));
  EXPECT_EQ(idsOf(s.all("staff")), (std::vector<RecordId>{1, 2, 4}));
  EXPECT_EQ(s.get("staff", 4)->at("username"), "admin");
  EXPECT_EQ(idsOf(s.all("categories")), std::vector<RecordId>{1});

  // A second start finds nothing to do.
  const std::vector<Record> before = s.all("staff");
  seedDatabase(s, {});
  EXPECT_EQ(s.all("staff"), before);
  EXPECT_EQ(idsOf(s.all("treasuries")), (std::vector<RecordId>{1, 2, 4}));
}

TEST_F(SeedingTest, PlainPasswordsAreHashedAndOldTreasuriesRepaired) {
  auto store = open();
  Store& s = *store;
  SyncHooksPause pause(s);
  s.add("staff", Record{{"username", "a"}, {"password", "1234"}});
  // Member b already has a hash, so it is kept: "y" still verifies, and "x" is never hashed.
  s.add("staff", Record{{"username", "b"}, {"password", "x"}, {"passwordHash", hashPassword("y")}});
  s.add("treasuries", Record{{"name", "الحساب البنكي"}, {"type", "bank"}});
  s.add("treasuries", Record{{"name", "محفظة"}, {"type", "wallet"}});
  s.add("treasuries", Record{{"name", "محفظة 2"}, {"type", "wallet"}, {"subLabel", "سيرياتيل"}});

  seedDatabase(s, {});

  const Record a = *s.first("staff", "username", "a");
  EXPECT_FALSE(a.contains("password"));
  EXPECT_TRUE(verifyPassword("1234", a["passwordHash"].get<std::string>()));
  EXPECT_TRUE(verifyPassword("y", s.first("staff", "username", "b")->at("passwordHash").get<std::string>()));

  const std::vector<Record> treasuries = s.all("treasuries");
  // Records come back in insertion order, so index 0 is the bank account that has been rewritten
  // as a safe.
  EXPECT_EQ(treasuries[0]["name"], "الخزنة");
  EXPECT_EQ(treasuries[0]["type"], "safe");
  EXPECT_EQ(treasuries[1]["subLabel"], "شام كاش");
  EXPECT_EQ(treasuries[2]["subLabel"], "سيرياتيل");
}

class IdBandTest : public ::testing::Test {
 protected:
  std::unique_ptr<Store> open() { return Store::open(folder_.file("shop.db")); }

  ScratchFolder folder_;
};

// A draw of 4 gives a band of 5 steps. kOtherBand is a second band, used for rows that belong to
// another device.
constexpr std::int64_t kBand = 5 * kIdBandStep;  // drawn from 4
constexpr std::int64_t kOtherBand = 9 * kIdBandStep;

TEST_F(IdBandTest, NewIdsComeFromTheBandAndPulledRowsDoNotMoveTheCounter) {
  auto store = open();
  store->add("sales", Record{{"total", 1}});                                   // before the band: 1
  store->add("products", Record{{"id", kBand + 500}, {"name", "x"}});          // already in the band
  store->add("expenses", Record{{"id", kOtherBand + 3}, {"amount", 1}});       // pulled before the band
  store->add("auditLogs", Record{{"action", "a"}});                            // not synchronised

  PinnedRandom random({4});
  // The band is stored in device storage as decimal text.
  EXPECT_EQ(reserveIdBand(*store, random), kBand);
  EXPECT_EQ(store->deviceStorage().get(kIdBandKey), std::to_string(kBand));

  // sales continues from the band start because its only row (1) lies below the band. products
  // already holds kBand + 500 and goes on to 501. The expenses row sits in another band and is not
  // counted, while auditLogs keeps its own counter because it is not synchronised.
  EXPECT_EQ(store->add("sales", Record{{"total", 2}}), kBand + 1);
  EXPECT_EQ(store->add("products", Record{{"name", "y"}}), kBand + 501);  // that table was left alone
  EXPECT_EQ(store->add("expenses", Record{{"amount", 2}}), kBand + 1);
  EXPECT_EQ(store->add("auditLogs", Record{{"action", "b"}}), 2);

  // Rows pulled from another device keep their ids; ours go on in our band.
  store->put("sales", Record{{"id", kOtherBand + 7}, {"total", 3}});
  store->add("sales", Record{{"id", 3 * kIdBandStep + 1}, {"total", 4}});
  EXPECT_EQ(store->add("sales", Record{{"total", 5}}), kBand + 2);
  EXPECT_TRUE(store->get("sales", kOtherBand + 7).has_value());

  // A second run keeps the band, whatever it would draw.
  PinnedRandom other({77});
  // A second reservation returns the stored band regardless of what is drawn.
  EXPECT_EQ(reserveIdBand(*store, other), kBand);
  EXPECT_EQ(store->add("sales", Record{{"total", 6}}), kBand + 3);
}

TEST_F(IdBandTest, TheBandOutlivesReopeningWipingAndUpgrades) {
  {
    // Opened at schema 46 so that reopening at the current version runs the upgrade after the band
    // exists. The migrated party row therefore receives kBand + 1.
    auto store = Store::open(folder_.file("shop.db"), StoreOptions{.schemaVersion = 46});
    store->add("customers", Record{{"name", "زبون"}});
    PinnedRandom random({4});
    reserveIdBand(*store, random);
  }
  auto store = open();  // the upgrade to 47 adds parties after the band was chosen
  EXPECT_EQ(store->idBand(), kBand);
  EXPECT_EQ(store->all("parties").at(0)["id"], kBand + 1);

  store->add("sales", Record{{"total", 1}});
  store->clear("sales");
  // Clearing the table does not reset the counter: the next id is kBand + 2, not kBand + 1.
  EXPECT_EQ(store->add("sales", Record{{"total", 2}}), kBand + 2);
  EXPECT_EQ(store->deviceStorage().get(kIdBandKey), std::to_string(kBand));
}

}  // namespace
}  // namespace kaveno::store
