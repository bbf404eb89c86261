/*
 * Tests the schema history against a real database file in a scratch folder. atVersion creates the
 * file at an older version and fills it with records. upgrade reopens the file at the current
 * version, optionally with pinned or failing random draws. The tests then check records through
 * the Store and the raw file through direct SQL. They cover the tables, indexes, triggers and
 * query plans of a fresh database, several data-changing upgrade steps, the whole chain from 23,
 * and an upgrade that fails partway.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "store/request_keys.h"
#include "store/schema.h"
#include "store/store.h"
#include "store/store_test_fixture.h"
#include "store/sync_policy.h"
#include "store/table_sql.h"

namespace kaveno::store {
namespace {

using testing::PinnedRandom;
using testing::RawDatabase;
using testing::ScratchFolder;

// Each test gets its own ScratchFolder, so every test starts from a file that does not yet exist.
class SchemaHistoryTest : public ::testing::Test {
 protected:
  // Builds the database an older build would have left, at `version`.
  void atVersion(int version, const std::function<void(Store&)>& fill) {
    // Opening with schemaVersion creates or keeps the file at that older version. The store is
    // released when this function returns, which leaves the file closed for upgrade.
    auto store = Store::open(file(), StoreOptions{.schemaVersion = version});
    // The pause lives for exactly the duration of fill, so every record that fill writes is
    // written while it is in force.
    SyncHooksPause pause(*store);
    fill(*store);
  }

  // Default options open the file at kSchemaVersion, which runs every step above the file's
  // version. A null random leaves StoreOptions to choose the source of draws.
  std::unique_ptr<Store> upgrade(RandomSource* random = nullptr) {
    return Store::open(file(), StoreOptions{.random = random});
  }

  std::filesystem::path file() const { return folder_.file("shop.db"); }
  // Reads user_version straight from the file, so the check does not depend on what the Store
  // reports.
  int fileVersion() const { return std::stoi(RawDatabase(file()).scalar("PRAGMA user_version")); }

  ScratchFolder folder_;
};

// Sorts names so that lists built in different orders can be compared.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh file must hold exactly the tables of schemaAt(66), which must also be exactly the tables
// that have a sync policy. Everything else must be one of the known tables that sit beside the
// record tables.
TEST_F(SchemaHistoryTest, AFreshDatabaseHasTheCurrentTablesAndIndexes) {
  upgrade();
  EXPECT_EQ(fileVersion(), 66);
  std::vector<std::string> expectedTables;
  std::vector<std::string> expectedIndexes;
  for (const TableDef& table : schemaAt(kSchemaVersion)) {
    expectedTables.push_back(table.name);
    for (const IndexDef& index : table.indexes) expectedIndexes.push_back(indexSqlName(table, index));
  }
  std::vector<std::string> policyTables;
  for (const TablePolicy& policy : tablePolicies()) policyTables.emplace_back(policy.table);

  // Beside the record tables: the products' search index, a full-text table
  // with its shadow tables and a table of keys (store/product_search_index.h),
  // and the units sold of every product (store/product_units_sold.h).
  const std::set<std::string> besideExpected = {"productSearch",         "productSearch_config", "productSearch_content",
                                                "productSearch_data",    "productSearch_docsize", "productSearch_idx",
                                                "productSearchKeys",     "productUnitsSold"};

  RawDatabase raw(file());
  std::vector<std::string> tables;
  std::set<std::string> besideTables;
  // The sqlite_ prefix excludes SQLite's own internal tables.
  for (const std::string& name :
       raw.column("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")) {
    if (besideExpected.contains(name)) {
      besideTables.insert(name);
    } else {
      tables.push_back(name);
    }
  }
  tables = sorted(tables);
  // The 62 record tables of version 66.
  EXPECT_EQ(tables.size(), 62u);
  EXPECT_EQ(tables, sorted(expectedTables));
  EXPECT_EQ(tables, sorted(policyTables));
  EXPECT_EQ(besideTables, besideExpected);
  // This index belongs to the search index's key table, not to any TableDef, so it is added to the
  // expected list by hand.
  expectedIndexes.push_back("productSearchKeys.productId");
  // `sql IS NOT NULL` leaves out the indexes SQLite creates automatically for PRIMARY KEY and
  // UNIQUE constraints.
  EXPECT_EQ(sorted(raw.column("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL")),
            sorted(expectedIndexes));
  EXPECT_EQ(sorted(raw.column("SELECT name FROM sqlite_master WHERE type = 'trigger'")),
            (std::vector<std::string>{"products.searchOnDelete", "products.searchOnInsert", "products.searchOnUpdate",
                                      "sales.unitsSoldOnDelete", "sales.unitsSoldOnInsert", "sales.unitsSoldOnUpdate"}));
  EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), "wal");
}

// For every declared index, an equality query must seek through that index ("SEARCH … USING
// INDEX") and must not need a sort through a temporary B-tree.
TEST_F(SchemaHistoryTest, EveryIndexAnswersEqualityQueriesBySeeking) {
  upgrade();
  RawDatabase raw(file());
  for (const TableDef& table : schemaAt(kSchemaVersion)) {
    for (const IndexDef& index : table.indexes) {
      const std::string sql = indexQuerySql(table, &index, IndexQueryShape{.equality = true});
      std::string plan;
      // Column 3 of EXPLAIN QUERY PLAN output is the detail text of each plan step.
      for (const std::string& step : raw.column("EXPLAIN QUERY PLAN " + sql, 3)) plan += step + "; ";
      EXPECT_NE(plan.find("SEARCH " + table.name + " USING INDEX " + indexSqlName(table, index)),
                std::string::npos)
          << sql << " → " << plan;
      EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << sql << " → " << plan;
    }
  }
}

// isArchived true becomes "hidden", and false or missing becomes "active". A status that is
// already set is kept (d stays active). isArchived itself is gone from every record afterwards.
TEST_F(SchemaHistoryTest, Version24TakesProductStatusFromIsArchived) {
  atVersion(23, [](Store& store) {
    store.add("products", Record{{"name", "a"}, {"isArchived", true}});
    store.add("products", Record{{"name", "b"}, {"isArchived", false}});
    store.add("products", Record{{"name", "c"}});
    store.add("products", Record{{"name", "d"}, {"status", "active"}, {"isArchived", true}});
  });
  auto store = upgrade();
  std::vector<Record> expected = {{{"id", 1}, {"name", "a"}, {"status", "hidden"}},
                                  {{"id", 2}, {"name", "b"}, {"status", "active"}},
                                  {{"id", 3}, {"name", "c"}, {"status", "active"}},
                                  {{"id", 4}, {"name", "d"}, {"status", "active"}}};
  EXPECT_EQ(store->all("products"), expected);
}

// At 32 the movements table has a writer-given integer id, so adding a movement without an id
// throws. After 33 gives it "++id", the existing ids 100 and 200 stay, and the counter continues
// from the highest one: 200 gives 201.
TEST_F(SchemaHistoryTest, Version33KeepsTreasuryMovementIdsAndStartsCountingAfterThem) {
  atVersion(32, [](Store& store) {
    EXPECT_THROW(store.add("treasuryMovements", Record{{"amount", 1}}), std::invalid_argument);
    store.add("treasuryMovements", Record{{"id", 100}, {"treasuryId", 1}});
    store.add("treasuryMovements", Record{{"id", 200}, {"treasuryId", 1}});
  });
  auto store = upgrade();
  EXPECT_EQ(store->count("treasuryMovements", "treasuryId", 1), 2);
  EXPECT_EQ(store->add("treasuryMovements", Record{{"treasuryId", 1}}), 201);
}

// Treasuries 1, 2 and 3 are identical cash treasuries. The first one is kept, 3 survives because a
// movement points at it, and only 2 is removed. Treasury 4 has a different name and type, so it is
// not a duplicate.
TEST_F(SchemaHistoryTest, Version34RemovesDuplicateTreasuriesExceptThoseInUse) {
  atVersion(33, [](Store& store) {
    store.add("treasuries", Record{{"name", "الصندوق"}, {"type", "cash"}});
    store.add("treasuries", Record{{"name", "الصندوق"}, {"type", "cash"}});
    store.add("treasuries", Record{{"name", "الصندوق"}, {"type", "cash"}});
    store.add("treasuries", Record{{"name", "البنك"}, {"type", "bank"}});
    store.add("treasuryMovements", Record{{"treasuryId", 3}, {"amount", 50}});
  });
  auto store = upgrade();
  std::vector<RecordId> ids;
  for (const Record& treasury : store->all("treasuries")) ids.push_back(treasury["id"]);
  EXPECT_EQ(ids, (std::vector<RecordId>{1, 3, 4}));
}

// The queue is emptied even though it holds a well-formed entry.
TEST_F(SchemaHistoryTest, Version35EmptiesTheQueue) {
  atVersion(34, [](Store& store) {
    store.add("syncQueue", Record{{"tableName", "sales"}, {"action", "insert"}, {"branchId", 1}});
  });
  auto store = upgrade();
  EXPECT_EQ(store->count("syncQueue"), 0);
}

// The first sale keeps its code, and only the repeats get new ones. The sale without a code gets
// none.
TEST_F(SchemaHistoryTest, Version45GivesRepeatedInvoiceCodesNewOnes) {
  atVersion(44, [](Store& store) {
    for (int i = 0; i < 3; ++i) store.add("sales", Record{{"invoiceCode", "INV-AAAAAAAA"}, {"total", i}});
    store.add("sales", Record{{"total", 9}});  // no code: left alone
  });
  // The first draw repeats the kept code and must be drawn again; each letter
  // is the alphabet entry at draw % 32.
  std::vector<std::uint32_t> draws(8, 0);
  // Eight draws of 0 give "INV-AAAAAAAA", which repeats the kept code. The next eight draws of 1
  // give sale 2 "INV-BBBBBBBB".
  draws.insert(draws.end(), 8, 1);
  // Sale 3 first draws "INV-BBBBBBBB" again. That repeats the code just given to sale 2, so newly
  // drawn codes are checked against each other too and this one is drawn again.
  draws.insert(draws.end(), 8, 1);
  // 34 % 32 = 2, which is the third letter, C. Only the remainder of a draw chooses the letter.
  draws.insert(draws.end(), 8, 2 + 32);
  PinnedRandom random(draws);
  auto store = upgrade(&random);
  const std::vector<Record> sales = store->all("sales");
  EXPECT_EQ(sales[0]["invoiceCode"], "INV-AAAAAAAA");
  EXPECT_EQ(sales[1]["invoiceCode"], "INV-BBBBBBBB");
  EXPECT_EQ(sales[2]["invoiceCode"], "INV-CCCCCCCC");
  EXPECT_FALSE(sales[3].contains("invoiceCode"));
  // From 46, invoiceCode has a unique index, so reusing a drawn code is rejected.
  EXPECT_THROW(store->add("sales", Record{{"invoiceCode", "INV-BBBBBBBB"}}), ConstraintError);
}

// Default random draws: both repeats of "X-1" get different codes of four letters "INV-" and eight
// characters from the 32-character alphabet in the pattern below.
TEST_F(SchemaHistoryTest, Version45CodesComeFromTheRestrictedAlphabet) {
  atVersion(44, [](Store& store) {
    for (int i = 0; i < 3; ++i) store.add("sales", Record{{"invoiceCode", "X-1"}});
  });
  auto store = upgrade();
  const std::vector<Record> sales = store->all("sales");
  const std::regex code("INV-[ABCDEFGHJKLMNPQRSTUVWXYZ23456789]{8}");
  EXPECT_EQ(sales[0]["invoiceCode"], "X-1");
  EXPECT_TRUE(std::regex_match(sales[1]["invoiceCode"].get<std::string>(), code)) << sales[1];
  EXPECT_TRUE(std::regex_match(sales[2]["invoiceCode"].get<std::string>(), code)) << sales[2];
  EXPECT_NE(sales[1]["invoiceCode"], sales[2]["invoiceCode"]);
}

// Customers and suppliers become parties with new ids. Every customerId and supplierId that points
// at them is rewritten to the new party id.
TEST_F(SchemaHistoryTest, Version47MovesCustomersAndSuppliersIntoParties) {
  atVersion(46, [](Store& store) {
    store.add("customers", Record{{"id", 7},
                                  {"name", "أبو خالد"},
                                  {"phone", "0944"},
                                  {"openingBalance", 50},
                                  {"customerType", "wholesale"}});
    store.add("suppliers", Record{{"id", 3}, {"name", "مورد"}, {"email", "s@x.sy"}});
    store.add("sales", Record{{"customerId", 7}, {"total", 1}});
    store.add("sales", Record{{"customerId", 99}, {"total", 2}});
    store.add("sales", Record{{"customerName", "عابر"}, {"total", 3}});
    store.add("customerPayments", Record{{"customerId", 7}, {"amount", 10}});
    store.add("purchases", Record{{"supplierId", 3}, {"total", 4}});
  });
  auto store = upgrade();
  EXPECT_EQ(store->findTable("customers"), nullptr);
  EXPECT_EQ(store->findTable("suppliers"), nullptr);

  const Record customer = *store->first("parties", "partyType", "customer");
  const Record supplier = *store->first("parties", "partyType", "supplier");
  const RecordId n = customer["id"];
  const RecordId m = supplier["id"];
  EXPECT_EQ(customer["name"], "أبو خالد");
  EXPECT_EQ(customer["legalType"], "individual");
  EXPECT_EQ(customer["phone"], "0944");
  EXPECT_EQ(customer["openingBalance"], 50);
  // The customer's customerType moves to priceTier, and the supplier, which had no customerType,
  // gets none.
  EXPECT_EQ(customer["priceTier"], "wholesale");
  EXPECT_EQ(customer["isActive"], true);
  EXPECT_EQ(supplier["email"], "s@x.sy");
  EXPECT_FALSE(supplier.contains("priceTier"));

  const std::vector<Record> sales = store->all("sales");
  EXPECT_EQ(sales[0]["customerId"], n);
  // A sale pointing at customer 99, which does not exist, loses its customerId. A sale with only a
  // customerName is left exactly as it was.
  EXPECT_FALSE(sales[1].contains("customerId"));
  EXPECT_EQ(sales[2], (Record{{"id", 3}, {"customerName", "عابر"}, {"total", 3}}));
  EXPECT_EQ(store->all("customerPayments")[0]["customerId"], n);
  EXPECT_EQ(store->all("purchases")[0]["supplierId"], m);
}

// Barcodes are trimmed, and an empty barcode is removed. A number becomes text. A later product
// whose barcode repeats an earlier one gets "<code>__dup<its id>", and, when the barcode changes,
// the old code is kept in barcodeConflict.
TEST_F(SchemaHistoryTest, Version49NormalisesBarcodesForTheUniqueIndexOf50) {
  atVersion(48, [](Store& store) {
    store.add("products", Record{{"name", "a"}, {"barcode", "  123  "}});
    store.add("products", Record{{"name", "b"}, {"barcode", "123"}});
    store.add("products", Record{{"name", "c"}, {"barcode", ""}});
    store.add("products", Record{{"name", "d"}});
    store.add("products", Record{{"name", "e"}, {"barcode", 456}});
    // Product f is id 6 and already holds a code of that shape. It is unique, so it stays
    // unchanged.
    store.add("products", Record{{"name", "f"}, {"barcode", "123__dup6"}});  // a real code of that shape
    store.add("products", Record{{"name", "g"}, {"barcode", "123"}});
  });
  auto store = upgrade();
  const std::vector<Record> products = store->all("products");
  EXPECT_EQ(products[0], (Record{{"id", 1}, {"name", "a"}, {"barcode", "123"}}));
  EXPECT_EQ(products[1], (Record{{"id", 2}, {"name", "b"}, {"barcode", "123__dup2"}, {"barcodeConflict", "123"}}));
  EXPECT_EQ(products[2], (Record{{"id", 3}, {"name", "c"}}));
  EXPECT_EQ(products[3], (Record{{"id", 4}, {"name", "d"}}));
  EXPECT_EQ(products[4]["barcode"], "456");
  EXPECT_EQ(products[5]["barcode"], "123__dup6");
  // Product g, id 7, repeats "123" and becomes "123__dup7". This cannot collide with f's
  // "123__dup6".
  EXPECT_EQ(products[6]["barcode"], "123__dup7");
  EXPECT_THROW(store->add("products", Record{{"barcode", "123"}}), ConstraintError);
  EXPECT_EQ(store->first("products", "barcode", "456")->at("name"), "e");
}

// A shift cash movement without a treasury is assigned the cash-type treasury, which is id 2 here,
// not the first treasury. A movement that already names a treasury keeps it.
TEST_F(SchemaHistoryTest, Version51PutsShiftCashMovementsInTheMainCashTreasury) {
  atVersion(50, [](Store& store) {
    store.add("treasuries", Record{{"name", "خزنة"}, {"type", "safe"}});
    store.add("treasuries", Record{{"name", "الصندوق"}, {"type", "cash"}});
    store.add("shiftCashMovements", Record{{"shiftId", 1}, {"amount", 5}});
    store.add("shiftCashMovements", Record{{"shiftId", 1}, {"amount", 6}, {"treasuryId", 1}});
  });
  auto store = upgrade();
  EXPECT_EQ(store->where("shiftCashMovements", "treasuryId", 2).size(), 1u);
  EXPECT_EQ(store->where("shiftCashMovements", "treasuryId", 1).size(), 1u);
}

// Keys written while the file was at 63 must be found through the index that 64 adds. The same key
// is told apart per treasury, and an empty key finds nothing.
TEST_F(SchemaHistoryTest, Version64FindsTreasuryMovementsKeyedBeforeTheUpgrade) {
  atVersion(63, [](Store& store) {
    store.add("treasuryMovements", Record{{"treasuryId", 1}, {"amount", 5}});
    store.add("treasuryMovements", Record{{"treasuryId", 1}, {"amount", 40}, {"requestKey", "k-1"}});
    store.add("treasuryMovements", Record{{"treasuryId", 2}, {"amount", 30}, {"requestKey", "k-1"}});
    store.add("treasuryMovements", Record{{"treasuryId", 1}, {"amount", 10}, {"requestKey", "k-2"}});
  });
  auto store = upgrade();
  const RequestKeyScope movements{"treasuryMovements", "treasuryId"};
  struct Case {
    RecordId treasury;
    std::string key;
    std::optional<double> amount;  // of the movement found; none: not found
  } cases[] = {{1, "k-1", 40}, {2, "k-1", 30}, {1, "k-2", 10}, {2, "k-2", std::nullopt}, {1, "", std::nullopt}};
  for (const Case& c : cases) {
    const std::optional<Record> found = recordWithRequestKey(*store, movements, Record(c.treasury), c.key);
    SCOPED_TRACE(std::to_string(c.treasury) + " " + c.key);
    ASSERT_EQ(found.has_value(), c.amount.has_value());
    if (found) EXPECT_EQ(found->at("amount"), *c.amount);
  }
}

// Runs every step from 23 to 66 on one file: the customer becomes a party that both sales point
// at, the repeated invoice code is redrawn, the barcode is trimmed, isArchived becomes a status,
// and the settings record keeps its text id.
TEST_F(SchemaHistoryTest, TheOldestDatabaseComesUpToTheCurrentVersion) {
  atVersion(23, [](Store& store) {
    store.add("customers", Record{{"name", "زبون"}});
    store.add("sales", Record{{"customerId", 1}, {"invoiceCode", "A"}});
    store.add("sales", Record{{"customerId", 1}, {"invoiceCode", "A"}});
    store.add("products", Record{{"name", "p"}, {"barcode", " 9 "}, {"isArchived", true}});
    store.put("settings", Record{{"id", "general"}, {"userId", "u1"}});
  });
  auto store = upgrade();
  EXPECT_EQ(store->version(), 66);
  EXPECT_EQ(fileVersion(), 66);
  EXPECT_EQ(store->tableNames().size(), 62u);
  const RecordId party = store->first("parties", "name", "زبون")->at("id");
  EXPECT_EQ(store->where("sales", "customerId", party).size(), 2u);
  EXPECT_EQ(*store->first("products", "barcode", "9"), (Record{{"id", 1}, {"name", "p"}, {"barcode", "9"}, {"status", "hidden"}}));
  EXPECT_EQ(store->first("settings", "userId", "u1")->at("id"), "general");
}

// Throws on the first draw, so the version 45 step fails as soon as it needs a new invoice code.
class FailingRandom final : public RandomSource {
 public:
  std::uint32_t nextU32() override { throw std::runtime_error("no entropy"); }
};

// At 40, two sales share the code "A", so the step to 45 must draw and fails. The file must come
// back at version 40 with its tables and codes unchanged and its integrity intact.
TEST_F(SchemaHistoryTest, AFailedUpgradeLeavesTheDatabaseAtItsOldVersion) {
  atVersion(40, [](Store& store) {
    store.add("customers", Record{{"name", "زبون"}});
    store.add("sales", Record{{"invoiceCode", "A"}, {"customerId", 1}});
    store.add("sales", Record{{"invoiceCode", "A"}, {"customerId", 1}});
  });
  FailingRandom failing;
  EXPECT_THROW(upgrade(&failing), std::runtime_error);
  EXPECT_EQ(fileVersion(), 40);
  RawDatabase raw(file());
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM customers"), "1");
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'parties'"), "0");
  EXPECT_EQ(raw.column("SELECT json_extract(doc, '$.invoiceCode') FROM sales"),
            (std::vector<std::string>{"A", "A"}));
  EXPECT_EQ(raw.scalar("PRAGMA integrity_check"), "ok");

  // Nothing of the failed attempt stays in the way of the next one.
  auto store = upgrade();
  EXPECT_EQ(store->version(), 66);
  EXPECT_EQ(store->count("parties"), 1);
}

}  // namespace
}  // namespace kaveno::store
