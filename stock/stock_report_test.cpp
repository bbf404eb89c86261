/*
 * Checks stockReport against reportFromRecords, a slow version that parses every product and sale
 * record, comparing every field bit for bit through expectSameReport. The store tests vary field
 * types, sale writers (add, put, update, remove, clear, rolled-back transactions and cloud rows)
 * and decimal quantities. An upgrade test writes sales under an older schema version and checks
 * that reopening counts them. Each store lives in its own scratch folder.
 */
#include "stock/stock_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>

#include "store/change_capture.h"
#include "store/store.h"
#include "store/store_test_fixture.h"
#include "store/text.h"
#include "sync/pull.h"

namespace kaveno::stock {
namespace {

using nlohmann::json;
using store::Record;
using store::RecordId;
using store::testing::ScratchFolder;

TEST(StockReportTest, StatusFollowsTheReorderLevel) {
  struct Case {
    double stock, level;
    const char* status;
  } cases[] = {{-2, 10, "out"}, {0, 0, "out"}, {3, 0, "low"}, {6, 0, "good"}, {10, 10, "low"}, {11, 10, "good"}};
  for (const auto& c : cases) EXPECT_EQ(stockStatus(c.stock, c.level), c.status) << c.stock << "/" << c.level;
}

TEST(StockReportTest, ValuesActiveProductsAndCountsUnitsSold) {
  store::testing::ScratchFolder folder;
  auto store = store::Store::open(folder.file("shop.db"));
  const auto tea = store->add("products", Record{{"name", "شاي"}, {"price", 10}, {"wholesalePrice", 6}, {"stock", 20}});
  store->add("products", Record{{"name", "قهوة"}, {"price", 50}, {"stock", -2}});
  store->add("products", Record{{"name", "مخفي"}, {"price", 1}, {"stock", 100}, {"status", "hidden"}});
  // Two lines of the same product in one sale both count: 3 + 1.5 = 4.5.
  store->add("sales", Record{{"items", {{{"productId", tea}, {"quantity", 3}}, {{"productId", tea}, {"quantity", 1.5}}}}});
  const auto report = stockReport(*store);
  ASSERT_EQ(report.rows.size(), 2u);
  EXPECT_EQ(report.rows[0].name, "شاي");
  EXPECT_EQ(report.rows[0].unitsSold, 4.5);
  EXPECT_EQ(report.costValue, 120);
  // Negative stock still counts: coffee's -2 at price 50 takes 100 off tea's 200; the hidden
  // product is left out entirely.
  EXPECT_EQ(report.saleValue, 200 - 100);
  EXPECT_EQ(report.out, 1);
  EXPECT_EQ(report.good, 1);
}

// ---------------------------------------------------------------- the report as the records define it

double numberField(const Record& record, const char* key) {
  // Same reading as the report's: a missing or non-number field is 0.
  const auto found = record.find(key);
  return found != record.end() && found->is_number() ? found->get<double>() : 0.0;
}

// Every product and every sale read whole, each line's quantity summed in
// the order of the sales: what the report's figures mean, computed the long
// way. Quantities in whole halves and quarters sum the same in any order.
StockReport reportFromRecords(store::Store& store) {
  // An entry is created for any line with an integer productId, so a non-numeric quantity adds 0
  // rather than skipping the product.
  std::map<RecordId, double> sold;
  for (const Record& sale : store.all("sales")) {
    const auto items = sale.find("items");
    // items that are missing, an object or a JSON text sell nothing.
    if (items == sale.end() || !items->is_array()) continue;
    for (const auto& line : *items) {
      const auto product = line.find("productId");
      // A productId stored as a double, text or bool does not count, even when its value equals an
      // id.
      if (product == line.end() || !product->is_number_integer()) continue;
      sold[product->get<RecordId>()] += numberField(line, "quantity");
    }
  }
  StockReport report;
  for (const Record& product : store.all("products")) {
    const std::string status = store::textOf(product, "status");
    // An absent, empty or non-text status keeps the product; any other text, including "Active"
    // with a capital, hides it.
    if (!status.empty() && status != "active") continue;
    StockReportRow row;
    row.id = product.value("id", RecordId{0});
    row.name = store::textOf(product, "name");
    row.barcode = store::barcodeText(product.value("barcode", Record()));
    row.sku = store::textOf(product, "sku");
    row.unit = store::textOf(product, "unit");
    row.stock = numberField(product, "stock");
    row.costValue = numberField(product, "wholesalePrice") * row.stock;
    row.saleValue = numberField(product, "price") * row.stock;
    // Products with no counted sale line keep unitsSold 0.
    if (const auto found = sold.find(row.id); found != sold.end()) row.unitsSold = found->second;
    row.status = stockStatus(row.stock, numberField(product, "minStockAlert"));
    report.costValue += row.costValue;
    report.saleValue += row.saleValue;
    (row.status == "out" ? report.out : row.status == "low" ? report.low : report.good) += 1;
    report.rows.push_back(std::move(row));
  }
  // stable_sort keeps equal names in the order store.all returned them, which the store test
  // expects to be by id.
  std::stable_sort(report.rows.begin(), report.rows.end(),
                   [](const StockReportRow& a, const StockReportRow& b) { return a.name < b.name; });
  return report;
}

// Doubles compared bit for bit (a -0 for a 0 included): the report must give
// the very figures the records give.
bool same(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

// Rows are compared position by position, so the sort order must match as well as every field.
void expectSameReport(const StockReport& actual, const StockReport& expected) {
  ASSERT_EQ(actual.rows.size(), expected.rows.size());
  for (std::size_t i = 0; i < actual.rows.size(); ++i) {
    const StockReportRow& a = actual.rows[i];
    const StockReportRow& e = expected.rows[i];
    SCOPED_TRACE("row " + std::to_string(i) + ", product " + std::to_string(e.id));
    EXPECT_EQ(a.id, e.id);
    EXPECT_EQ(a.name, e.name);
    EXPECT_EQ(a.barcode, e.barcode);
    EXPECT_EQ(a.sku, e.sku);
    EXPECT_EQ(a.unit, e.unit);
    EXPECT_PRED2(same, a.stock, e.stock);
    EXPECT_PRED2(same, a.costValue, e.costValue);
    EXPECT_PRED2(same, a.saleValue, e.saleValue);
    EXPECT_PRED2(same, a.unitsSold, e.unitsSold);
    EXPECT_EQ(a.status, e.status);
  }
  EXPECT_PRED2(same, actual.costValue, expected.costValue);
  EXPECT_PRED2(same, actual.saleValue, expected.saleValue);
  EXPECT_EQ(actual.out, expected.out);
  EXPECT_EQ(actual.low, expected.low);
  EXPECT_EQ(actual.good, expected.good);
}

Record line(RecordId product, double quantity) { return Record{{"productId", product}, {"quantity", quantity}}; }
Record sale(std::initializer_list<Record> lines) {
  Record items = Record::array();
  for (const Record& l : lines) items.push_back(l);
  // The status is "completed", but the report counts items regardless of status.
  return Record{{"status", "completed"}, {"items", items}};
}

class StockReportStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { store_ = store::Store::open(folder_.file("shop.db")); }

  ScratchFolder folder_;
  std::unique_ptr<store::Store> store_;
};

TEST_F(StockReportStoreTest, ReadsEveryFieldAsTheProductRecordHoldsIt) {
  // Each entry probes one way a field can be stored: plain and escaped text, numbers beyond 64-bit
  // or beyond exact doubles, tiny values, -0, and values of the wrong type that must read as empty
  // or 0. Statuses that hide or keep a product are included too.
  const std::vector<Record> products = {
      {{"name", "شاي"}, {"barcode", "  621000 "}, {"sku", "T-1"}, {"unit", "علبة"}, {"stock", 12}, {"price", 2.5},
       {"wholesalePrice", 1.25}, {"minStockAlert", 20}},
      // Escaped text, a code kept as a number by an old client, a number
      // beyond 64-bit integers, a tiny one.
      {{"name", "قهوة \"تركية\"\n\x01"}, {"barcode", 6210000000000.5}, {"stock", 1e-7},
       {"price", 18446744073709551615u}, {"sku", "\\"}},
      // Values of the wrong type read as absent.
      {{"name", 5}, {"barcode", 0}, {"stock", "7"}, {"price", true}, {"status", "active"}, {"unit", Record::object()}},
      {{"name", Record::array({"x"})}, {"barcode", 123}, {"stock", -3.75}, {"unit", nullptr}, {"status", ""},
       {"wholesalePrice", "1"}},
      {{"name", "مخفي"}, {"status", "hidden"}, {"stock", 5}},
      {{"name", "Active"}, {"status", "Active"}},
      {{"name", "حالة رقمية"}, {"status", 1}, {"stock", 0.0}, {"price", -0.0}},
      // One name twice: by id. A whole number a double cannot hold exactly.
      {{"name", "شاي"}, {"stock", 9007199254740993}, {"barcode", Record::object()}, {"minStockAlert", 1e300}},
      Record::object(),
  };
  std::vector<RecordId> ids;
  for (const Record& product : products) ids.push_back(store_->add("products", product));

  Record odd = Record::array();
  odd.push_back(line(ids[0], 2));
  odd.push_back(Record{{"productId", ids[0]}, {"quantity", "3"}});                     // text: sells nothing
  odd.push_back(Record{{"productId", ids[0]}, {"quantity", true}});
  odd.push_back(Record{{"productId", ids[0]}, {"quantity", nullptr}});
  // Cast to double, the id is stored as a JSON float, which is_number_integer rejects, so this
  // line sells nothing.
  odd.push_back(Record{{"productId", static_cast<double>(ids[1])}, {"quantity", 4}});  // not a whole number
  odd.push_back(Record{{"productId", std::to_string(ids[1])}, {"quantity", 4}});
  odd.push_back(Record{{"productId", true}, {"quantity", 4}});
  odd.push_back(Record{{"bundle", line(ids[1], 100)}});                                 // a line inside a line
  odd.push_back(7);
  odd.push_back("line");
  odd.push_back(Record::array({line(ids[1], 100)}));
  // A negative quantity lowers units sold, leaving ids[1] at -0.25.
  odd.push_back(line(ids[1], -0.25));                                                   // a returned unit
  store_->add("sales", Record{{"items", odd}});
  // Product 999 does not exist, so its line affects no row.
  store_->add("sales", sale({line(ids[0], 1.5), line(ids[3], 3), line(ids[7], 0.5), line(999, 4)}));
  store_->add("sales", Record{{"items", line(ids[0], 50)}});                            // not a list
  store_->add("sales", Record{{"items", "[{\"productId\": 1, \"quantity\": 50}]"}});
  // A cancelled sale's lines still count toward units sold.
  store_->add("sales", Record{{"status", "cancelled"}, {"items", Record::array({line(ids[6], 2)})}});  // counts all the same
  store_->add("sales", Record{{"total", 5}});

  const StockReport report = stockReport(*store_);
  // The fast path must give exactly the figures the record path gives for every odd field.
  expectSameReport(report, reportFromRecords(*store_));
  // Three without a name, then حالة رقمية, شاي twice by id, قهوة.
  ASSERT_EQ(report.rows.size(), 7u);
  // The text, bool and null quantities add nothing, so 2 + 1.5 = 3.5.
  EXPECT_EQ(report.rows[4].id, ids[0]);
  EXPECT_EQ(report.rows[4].unitsSold, 3.5);
  // Two products named the same stay by id: ids[0], then ids[7].
  EXPECT_EQ(report.rows[5].id, ids[7]);
  // The last row, ids[1], counts only its -0.25 line.
  EXPECT_EQ(report.rows[6].unitsSold, -0.25);
}

// A writer of sales, and whether it changes what was sold.
struct SaleWrite {
  const char* what;
  // Compared against the difference between the units sold before and after the write.
  bool changesUnitsSold;
  std::function<void(store::Store&)> write;
};

// Taken in row order, so a change in any row makes the vectors differ.
std::vector<double> unitsSold(const StockReport& report) {
  std::vector<double> units;
  for (const StockReportRow& row : report.rows) units.push_back(row.unitsSold);
  return units;
}

TEST_F(StockReportStoreTest, UnitsSoldFollowEveryWriterOfASale) {
  const RecordId tea = store_->add("products", Record{{"name", "شاي"}, {"stock", 40}});
  const RecordId coffee = store_->add("products", Record{{"name", "قهوة"}, {"stock", 10}});
  const RecordId sugar = store_->add("products", Record{{"name", "سكر"}, {"stock", 3}});
  const RecordId first = store_->add("sales", sale({line(tea, 2), line(coffee, 1.5)}));
  const RecordId second = store_->add("sales", sale({line(tea, 1), line(tea, 0.25)}));
  // All three cloud rows below share this local_id: the first inserts the sale, the second
  // replaces its items, and the third deletes it.
  const RecordId cloudSale = 2'000'000'007;

  // Order matters, because each write acts on what the earlier ones left: "items taken away"
  // empties the sale that "a sale written whole" replaced.
  const SaleWrite writes[] = {
      {"a new sale", true, [&](store::Store& s) { s.add("sales", sale({line(sugar, 3), line(coffee, 1)})); }},
      {"a sale written whole", true,
       [&](store::Store& s) { s.put("sales", Record{{"id", first}, {"items", Record::array({line(sugar, 5)})}}); }},
      {"a sale returned: its status only", false,
       [&](store::Store& s) { s.update("sales", second, Record{{"status", "returned"}}); }},
      {"an edit of the items", true,
       [&](store::Store& s) { s.update("sales", second, Record{{"items", Record::array({line(coffee, 7.5)})}}); }},
      {"items taken away", true, [&](store::Store& s) { s.update("sales", first, Record{{"items", nullptr}}); }},
      {"a sale and an edit that roll back", false,
       [&](store::Store& s) {
         // Every step inside the throwing transaction, including the removal, must be undone, so
         // units sold stay as before.
         EXPECT_THROW(s.transaction({"sales"},
                                    [&] {
                                      s.add("sales", sale({line(tea, 100)}));
                                      s.update("sales", second, Record{{"items", Record::array({line(sugar, 100)})}});
                                      s.remove("sales", first);
                                      throw std::runtime_error("cancelled");
                                    }),
                      std::runtime_error);
       }},
      {"a sale from the cloud", true,
       [&](store::Store& s) {
         // The cloud row's data becomes the sale, keyed by local_id.
         sync::applyCloudRow(s, "sales", json{{"local_id", cloudSale}, {"data", sale({line(tea, 4), line(sugar, 0.5)})}});
       }},
      {"the cloud's edit of it", true,
       [&](store::Store& s) {
         sync::applyCloudRow(s, "sales", json{{"local_id", cloudSale}, {"data", sale({line(tea, 6)})}});
       }},
      {"its tombstone", true,
       [&](store::Store& s) {
         // A deleted_at row acts as a tombstone; the sale's lines must stop counting.
         sync::applyCloudRow(s, "sales",
                             json{{"local_id", cloudSale}, {"deleted_at", "2026-12-16T11:00:00Z"}, {"data", json::object()}});
       }},
      {"a sale deleted", true, [&](store::Store& s) { s.remove("sales", second); }},
      {"every sale wiped", true, [&](store::Store& s) { s.clear("sales"); }},
  };
  // Each write is checked on its own: the report must still match the records, and units sold must
  // change exactly when expected.
  for (const SaleWrite& write : writes) {
    SCOPED_TRACE(write.what);
    const StockReport before = stockReport(*store_);
    write.write(*store_);
    const StockReport after = stockReport(*store_);
    expectSameReport(after, reportFromRecords(*store_));
    EXPECT_EQ(unitsSold(after) != unitsSold(before), write.changesUnitsSold);
  }
  // After the wipe every figure must be +0; same rejects -0.
  for (const StockReportRow& row : stockReport(*store_).rows) EXPECT_PRED2(same, row.unitsSold, 0.0) << row.name;
}

TEST_F(StockReportStoreTest, UnitsSoldAreExactToTheThousandthWhateverTheOrderOfWrites) {
  struct Case {
    std::vector<double> sold;          // one sale each
    std::vector<std::size_t> deleted;  // of those sales, by position
    double units;
  } cases[] = {
      {{0.1, 0.2}, {}, 0.3},  // a sum of doubles would give 0.30000000000000004
      {{0.1, 0.2, 0.3}, {0, 1, 2}, 0},
      {{0.7, 0.1, 0.2}, {0}, 0.3},
      {{1.005, 2.333, -0.338}, {}, 3},
      {{999'999'999.999, 0.001}, {}, 1'000'000'000},
      {{0.0004}, {}, 0.0004},  // no whole number of thousandths
      {{0.0004, 1.5}, {0}, 1.5},
      {{1e12, 2.5}, {0}, 2.5},  // beyond the quantities the program takes
  };
  // Each case gets a new product, so earlier cases' sales do not count toward it.
  for (const Case& c : cases) {
    const RecordId product = store_->add("products", Record{{"name", "منتج"}, {"stock", 1}});
    std::vector<RecordId> sales;
    for (const double quantity : c.sold) sales.push_back(store_->add("sales", sale({line(product, quantity)})));
    // Deleting after all adds means a removed quantity must drop out exactly: 0.1, 0.2 and 0.3 all
    // deleted must leave +0.
    for (const std::size_t at : c.deleted) store_->remove("sales", sales[at]);
    const StockReport report = stockReport(*store_);
    const auto row = std::find_if(report.rows.begin(), report.rows.end(),
                                  [&](const StockReportRow& r) { return r.id == product; });
    ASSERT_NE(row, report.rows.end());
    // Exact comparison, so 0.7 + 0.1 + 0.2 with 0.7 removed must give exactly 0.3.
    EXPECT_PRED2(same, row->unitsSold, c.units) << ::testing::PrintToString(c.sold);
  }
}

TEST(StockReportUpgrade, AnUpgradedDatabaseCountsTheSalesStoredBeforeIt) {
  ScratchFolder folder;
  {
    // Sync hooks are paused while the sales are written under the older schema; reopening with
    // default options must count them.
    auto old = store::Store::open(folder.file("shop.db"), store::StoreOptions{.schemaVersion = 65});
    store::SyncHooksPause pause(*old);
    const RecordId tea = old->add("products", Record{{"name", "شاي"}, {"stock", 4}, {"price", 10}});
    const RecordId coffee = old->add("products", Record{{"name", "قهوة"}, {"stock", 0}});
    old->add("sales", sale({line(tea, 2), line(coffee, 1.25)}));
    old->add("sales", sale({line(tea, 0.5)}));
    // Items given as text count nothing.
    old->add("sales", Record{{"items", "none"}});
  }
  auto store = store::Store::open(folder.file("shop.db"));
  const StockReport upgraded = stockReport(*store);
  expectSameReport(upgraded, reportFromRecords(*store));
  ASSERT_EQ(upgraded.rows.size(), 2u);
  // Tea sorts first by name and sums 2 + 0.5 = 2.5.
  EXPECT_EQ(upgraded.rows[0].unitsSold, 2.5);

  // The triggers came with the table: a later sale is counted too.
  store->add("sales", sale({line(upgraded.rows[1].id, 3)}));
  expectSameReport(stockReport(*store), reportFromRecords(*store));
  // Coffee had 1.25, and the new sale of 3 makes 4.25, so sales written after the upgrade are
  // counted too.
  EXPECT_EQ(stockReport(*store).rows[1].unitsSold, 4.25);
}

}  // namespace
}  // namespace kaveno::stock
