/*
 * Exercises Store's record API on a fresh database per test. The tests cover add, get, update, put
 * and remove round trips, the per-table id counter, unique and compound indexes, and index-ordered
 * queries with bounds, limit, offset and direction. They also cover transactions with savepoints,
 * rollback on failure and table scopes. Each test opens shop.db in its own scratch folder, so ids
 * start at 1 and every expected id below is counted from there.
 */
#include "store/store.h"

#include <gtest/gtest.h>

#include "store/store_test_fixture.h"

namespace kaveno::store {
namespace {

using testing::ScratchFolder;

class StoreTest : public ::testing::Test {
 protected:
  // folder_ is declared before store_, so it already exists when its file path is taken here.
  StoreTest() : store_(Store::open(folder_.file("shop.db"))) {}

  ScratchFolder folder_;
  std::unique_ptr<Store> store_;
};

TEST_F(StoreTest, RecordsRoundTripThroughAddGetUpdatePutAndRemove) {
  Store& store = *store_;
  const RecordId id = store.add("products", Record{{"name", "شاي"}, {"price", 2.5}, {"tags", {"a", "b"}}});
  // get returns the stored fields with the id added.
  EXPECT_EQ(*store.get("products", id),
            (Record{{"id", id}, {"name", "شاي"}, {"price", 2.5}, {"tags", {"a", "b"}}}));

  // update merges: price is replaced, unit is added, and name and tags stay.
  EXPECT_TRUE(store.update("products", id, Record{{"price", 3}, {"unit", "كيس"}}));
  EXPECT_EQ(*store.get("products", id),
            (Record{{"id", id}, {"name", "شاي"}, {"price", 3}, {"tags", {"a", "b"}}, {"unit", "كيس"}}));

  // put writes the whole record: fields it lacks are gone.
  store.put("products", Record{{"id", id}, {"name", "شاي أخضر"}});
  EXPECT_EQ(*store.get("products", id), (Record{{"id", id}, {"name", "شاي أخضر"}}));

  EXPECT_TRUE(store.remove("products", id));
  EXPECT_FALSE(store.get("products", id).has_value());
  EXPECT_FALSE(store.remove("products", id));
  EXPECT_FALSE(store.update("products", id, Record{{"price", 1}}));

  // put of an id nobody has adds the record with that id.
  store.put("products", Record{{"id", 77}, {"name", "قهوة"}});
  EXPECT_EQ(store.get("products", 77)->at("name"), "قهوة");

  store.put("settings", Record{{"id", "general"}, {"businessName", "دكان"}});
  EXPECT_EQ(*store.get("settings", "general"), (Record{{"id", "general"}, {"businessName", "دكان"}}));
  // settings is keyed by text ids: a numeric id and an add without an id are both refused.
  EXPECT_THROW(store.get("settings", 1), std::invalid_argument);
  EXPECT_THROW(store.add("settings", Record{{"x", 1}}), std::invalid_argument);
}

// Trace: 1 comes from the counter; explicit 10 moves it to 10, so the next is 11; explicit 5 is
// below and leaves it; the next is 12; an explicit 12 collides and throws ConstraintError; clear
// empties the table but keeps the counter, so the next is 13.
TEST_F(StoreTest, CounterMovesPastExplicitIdsAndSurvivesClear) {
  Store& store = *store_;
  EXPECT_EQ(store.add("expenses", Record{{"amount", 1}}), 1);
  EXPECT_EQ(store.add("expenses", Record{{"id", 10}, {"amount", 2}}), 10);
  EXPECT_EQ(store.add("expenses", Record{{"amount", 3}}), 11);
  EXPECT_EQ(store.add("expenses", Record{{"id", 5}, {"amount", 4}}), 5);  // below: counter stays
  EXPECT_EQ(store.add("expenses", Record{{"amount", 5}}), 12);
  EXPECT_THROW(store.add("expenses", Record{{"id", 12}}), ConstraintError);

  store.clear("expenses");
  EXPECT_EQ(store.count("expenses"), 0);
  EXPECT_EQ(store.add("expenses", Record{{"amount", 6}}), 13);
}

// A unique index only holds records that have its field, so the two products without a barcode do
// not collide.
TEST_F(StoreTest, UniqueIndexesRejectDuplicatesAndIgnoreRecordsWithoutTheField) {
  Store& store = *store_;
  store.add("products", Record{{"name", "a"}});
  store.add("products", Record{{"name", "b"}});  // no barcode: not indexed
  store.add("products", Record{{"name", "c"}, {"barcode", "123"}});
  try {
    store.add("products", Record{{"name", "d"}, {"barcode", "123"}});
    FAIL() << "a second product with barcode 123 was accepted";
  } catch (const ConstraintError& error) {
    EXPECT_EQ(error.table(), "products");
    EXPECT_EQ(error.index(), "barcode");
  }
  const RecordId other = store.add("products", Record{{"name", "e"}, {"barcode", "456"}});
  // A refused update leaves the stored record as it was.
  EXPECT_THROW(store.update("products", other, Record{{"barcode", "123"}}), ConstraintError);
  EXPECT_EQ(store.get("products", other)->at("barcode"), "456");

  // Unique compound: the pair must be whole to be indexed.
  store.add("branchPriceOverrides", Record{{"productId", 1}, {"branchId", 2}, {"price", 5}});
  store.add("branchPriceOverrides", Record{{"productId", 1}, {"price", 6}});
  store.add("branchPriceOverrides", Record{{"productId", 1}, {"price", 7}});
  store.add("branchPriceOverrides", Record{{"productId", 1}, {"branchId", 3}, {"price", 8}});
  try {
    store.add("branchPriceOverrides", Record{{"productId", 1}, {"branchId", 2}, {"price", 9}});
    FAIL() << "a second override of product 1 in branch 2 was accepted";
  } catch (const ConstraintError& error) {
    EXPECT_EQ(error.index(), "[productId+branchId]");
  }
  EXPECT_EQ(store.count("branchPriceOverrides"), 4);
}

// at throws if a record has no id, so every record returned must carry one.
std::vector<RecordId> idsOf(const std::vector<Record>& records) {
  std::vector<RecordId> ids;
  for (const Record& record : records) ids.push_back(record.at("id").get<RecordId>());
  return ids;
}

TEST_F(StoreTest, QueriesFollowTheIndexOrderWithBoundsLimitAndDirection) {
  Store& store = *store_;
  // Ids 1 to 5 follow this list; sorted by date, with the tie on 2024-01-15 going to the lower id,
  // they read 2, 4, 3, 1, 5, which the cases below slice.
  const std::vector<std::string> dates = {"2024-03-01", "2024-01-15", "2024-02-10", "2024-01-15", "2024-04-01"};
  for (std::size_t i = 0; i < dates.size(); ++i) {
    // shiftId is 0 for ids 1, 3, 5 and 1 for ids 2, 4; loyaltyRedeemed is true only for i == 2,
    // which is id 3.
    store.add("sales", Record{{"date", dates[i]}, {"total", i}, {"shiftId", i % 2}, {"loyaltyRedeemed", i == 2}});
  }
  store.add("sales", Record{{"total", 99}});  // no date: in no date query

  struct Case {
    const char* what;
    Bounds bounds;
    QueryOptions options;
    std::vector<RecordId> expected;
  };
  // Bounds are inclusive unless lowerOpen or upperOpen is set; reverse walks from the top, so the
  // newest two are 5 then 1, and offset 2 with limit 2 skips 2 and 4.
  const std::vector<Case> cases = {
      {"everything with a date", {}, {}, {2, 4, 3, 1, 5}},
      {"from, inclusive", {.lower = "2024-02-10"}, {}, {3, 1, 5}},
      {"after, exclusive", {.lower = "2024-02-10", .lowerOpen = true}, {}, {1, 5}},
      {"up to, exclusive", {.upper = "2024-03-01", .upperOpen = true}, {}, {2, 4, 3}},
      {"between", {.lower = "2024-01-15", .upper = "2024-03-01"}, {}, {2, 4, 3, 1}},
      {"newest two", {}, {.limit = 2, .reverse = true}, {5, 1}},
      {"page two", {}, {.limit = 2, .offset = 2}, {3, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(idsOf(store.range("sales", "date", c.bounds, c.options)), c.expected) << c.what;
  }

  EXPECT_EQ(idsOf(store.where("sales", "date", "2024-01-15")), (std::vector<RecordId>{2, 4}));
  EXPECT_EQ(idsOf(store.where("sales", "shiftId", 1)), (std::vector<RecordId>{2, 4}));
  EXPECT_EQ(idsOf(store.where("sales", "shiftId", "1")), std::vector<RecordId>{});  // text is not a number
  EXPECT_EQ(idsOf(store.where("sales", "loyaltyRedeemed", true)), std::vector<RecordId>{3});
  // Ids 1, 3 and 5; id 6 has no shiftId and is not counted.
  EXPECT_EQ(store.count("sales", "shiftId", 0), 3);
  EXPECT_EQ(store.first("sales", "date", "2024-01-15")->at("id"), 2);
  EXPECT_FALSE(store.first("sales", "date", "1999-01-01").has_value());
  // all walks ids rather than dates, so the undated id 6 comes first when reversed.
  EXPECT_EQ(idsOf(store.all("sales", {.limit = 2, .reverse = true})), (std::vector<RecordId>{6, 5}));
  // The id index takes bounds too, inclusive at both ends.
  EXPECT_EQ(idsOf(store.range("sales", "id", {.lower = 2, .upper = 4})), (std::vector<RecordId>{2, 3, 4}));

  store.add("partyGroupMembers", Record{{"partyId", 1}, {"groupId", 2}});
  store.add("partyGroupMembers", Record{{"partyId", 1}, {"groupId", 3}});
  store.add("partyGroupMembers", Record{{"partyId", 2}, {"groupId", 1}});
  // Compound keys are given as arrays in field order; (1, 3) is record 2.
  EXPECT_EQ(idsOf(store.where("partyGroupMembers", "[partyId+groupId]", {1, 3})), std::vector<RecordId>{2});
  // From (1, 3) upward: (1, 3) is record 2 and (2, 1) is record 3, while (1, 2) sorts below the
  // bound.
  EXPECT_EQ(idsOf(store.range("partyGroupMembers", "[partyId+groupId]", {.lower = Record{1, 3}})),
            (std::vector<RecordId>{2, 3}));

  EXPECT_THROW(store.where("sales", "total", 1), std::invalid_argument);  // not an index
  EXPECT_THROW(store.where("customers", "name", "x"), std::invalid_argument);  // gone at 47
  // A compound index needs a key of the same shape, not a scalar.
  EXPECT_THROW(store.where("partyGroupMembers", "[partyId+groupId]", 1), std::invalid_argument);
}

// transaction returns the callback's value; a throw out of the callback undoes every write in it
// and rethrows.
TEST_F(StoreTest, TransactionsCommitWholeOrRollBackWhole) {
  Store& store = *store_;
  const RecordId sale = store.transaction({"sales", "inventoryMovements"}, [&] {
    const RecordId id = store.add("sales", Record{{"total", 10}});
    store.add("inventoryMovements", Record{{"referenceId", id}});
    return id;
  });
  EXPECT_TRUE(store.get("sales", sale).has_value());

  EXPECT_THROW(store.transaction({"sales", "inventoryMovements"},
                                 [&] {
                                   store.add("sales", Record{{"total", 20}});
                                   store.add("inventoryMovements", Record{{"referenceId", 2}});
                                   throw std::runtime_error("cash drawer jammed");
                                 }),
               std::runtime_error);
  EXPECT_EQ(store.count("sales"), 1);
  EXPECT_EQ(store.count("inventoryMovements"), 1);

  // An inner transaction is a savepoint: when its caller catches its failure,
  // only the inner work is undone.
  store.transaction({"sales", "inventoryMovements"}, [&] {
    store.add("sales", Record{{"total", 30}});
    try {
      store.transaction({"inventoryMovements"}, [&] {
        store.add("inventoryMovements", Record{{"referenceId", 3}});
        throw std::runtime_error("stock change refused");
      });
    } catch (const std::runtime_error&) {
    }
  });
  // The sale of 30 is kept and its inventory movement undone, so sales moves to 2 and
  // inventoryMovements stays at 1.
  EXPECT_EQ(store.count("sales"), 2);
  EXPECT_EQ(store.count("inventoryMovements"), 1);

  // A failure that leaves the inner transaction leaves the outer one too.
  EXPECT_THROW(store.transaction({"sales", "inventoryMovements"},
                                 [&] {
                                   store.add("sales", Record{{"total", 40}});
                                   store.transaction({"inventoryMovements"}, [&] {
                                     store.add("inventoryMovements", Record{{"referenceId", 4}});
                                     throw std::runtime_error("stock change refused");
                                   });
                                 }),
               std::runtime_error);
  EXPECT_EQ(store.count("sales"), 2);
  EXPECT_EQ(store.count("inventoryMovements"), 1);
}

// The failing add is the third write; the sale and the movement before it are undone with it.
TEST_F(StoreTest, UniqueViolationRollsBackTheWholeEnclosingOperation) {
  Store& store = *store_;
  store.add("products", Record{{"name", "a"}, {"barcode", "111"}});
  EXPECT_THROW(store.transaction({"sales", "inventoryMovements", "products"},
                                 [&] {
                                   const RecordId sale = store.add("sales", Record{{"invoiceCode", "INV-1"}});
                                   store.add("inventoryMovements", Record{{"referenceId", sale}});
                                   store.add("products", Record{{"name", "b"}, {"barcode", "111"}});
                                 }),
               ConstraintError);
  EXPECT_EQ(store.count("sales"), 0);
  EXPECT_EQ(store.count("inventoryMovements"), 0);
  EXPECT_EQ(store.count("products"), 1);
  EXPECT_EQ(store.count("syncQueue"), 1);  // only the first product's insert
}

// Each case throws logic_error before writing: a table outside the scope, an inner transaction
// naming a table the outer one lacks, and a write inside readTransaction.
TEST_F(StoreTest, TransactionsOnlyTouchTheTablesTheyName) {
  Store& store = *store_;
  EXPECT_THROW(store.transaction({"sales"}, [&] { store.add("expenses", Record{{"amount", 1}}); }),
               std::logic_error);
  EXPECT_THROW(store.transaction({"sales"}, [&] { store.transaction({"sales", "returns"}, [] {}); }),
               std::logic_error);
  EXPECT_THROW(store.readTransaction({"sales"}, [&] { store.add("sales", Record{{"total", 1}}); }),
               std::logic_error);
  EXPECT_EQ(store.count("sales") + store.count("expenses"), 0);
  // readTransaction returns the callback's value too.
  EXPECT_EQ(store.readTransaction({"sales"}, [&] { return store.count("sales"); }), 0);
}

}  // namespace
}  // namespace kaveno::store
