/*
 * Checks Store::readReport. JSON fields read through ->> keep their full numeric value, and a
 * missing field reads as NULL rather than zero. The call refuses writing SQL, an empty table list,
 * unknown tables, SQL that fails to prepare, and tables outside the running transaction's scope.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "store/store.h"
#include "store/store_test_fixture.h"

namespace kaveno::store {
namespace {

using testing::ScratchFolder;

class ReadReportTest : public ::testing::Test {
 protected:
  void SetUp() override { store_ = Store::open(folder_.file("shop.db")); }

  ScratchFolder folder_;
  std::unique_ptr<Store> store_;
};

TEST_F(ReadReportTest, ReadsTheFieldsOfEveryRecordWithTheirNumbersWhole) {
  // 9007199254740993 is 2^53 + 1, which no double holds exactly, so the value survives only if
  // integer() reads it as a 64-bit integer.
  store_->add("products", Record{{"name", "شاي"}, {"price", 1.0 / 3}, {"stock", 9007199254740993}});
  store_->add("products", Record{{"name", "قهوة"}});
  struct Read {
    std::int64_t id;
    std::string name;
    double price;
    bool noPrice;
    std::int64_t stock;
  };
  std::vector<Read> read;
  store_->readReport({"products"},
                     "SELECT id, doc ->> '$.name', doc ->> '$.price', doc ->> '$.stock' FROM products ORDER BY id DESC",
                     [&](const Store::ReportRow& row) {
                       read.push_back({row.integer(0), std::string(row.text(1)), row.number(2), row.isNull(2),
                                       row.integer(3)});
                     });
  ASSERT_EQ(read.size(), 2u);
  // ORDER BY id DESC puts the second record, the one without price or stock, first.
  EXPECT_EQ(read[0].id, 2);
  EXPECT_EQ(read[0].name, "قهوة");
  EXPECT_TRUE(read[0].noPrice);
  EXPECT_EQ(read[0].price, 0);
  EXPECT_EQ(read[1].name, "شاي");
  EXPECT_FALSE(read[1].noPrice);
  EXPECT_EQ(read[1].price, 1.0 / 3);  // every digit, not the 15 of SQLite's text
  EXPECT_EQ(read[1].stock, 9007199254740993);
}

TEST_F(ReadReportTest, OnlyReadsAndOnlyTheTablesItNames) {
  store_->add("sales", Record{{"total", 5}});
  const auto nothing = [](const Store::ReportRow&) {};
  EXPECT_THROW(store_->readReport({"sales"}, "DELETE FROM sales", nothing), std::logic_error);
  EXPECT_THROW(store_->readReport({}, "SELECT 1", nothing), std::logic_error);
  // Outside a transaction the scope check passes, so the unknown name reaches impl_->table, which
  // the test expects to throw invalid_argument.
  EXPECT_THROW(store_->readReport({"no such table"}, "SELECT 1", nothing), std::invalid_argument);
  EXPECT_THROW(store_->readReport({"sales"}, "SELECT nonsense FROM", nothing), StoreError);
  // Inside a transaction, every table named must be in its scope.
  store_->readTransaction({"products"}, [&] {
    // products is in scope but sales is not, so the second name fails.
    EXPECT_THROW(store_->readReport({"products", "sales"}, "SELECT count(*) FROM sales", nothing),
                 std::logic_error);
  });
  std::int64_t sales = 0;
  store_->readTransaction({"products", "sales"}, [&] {
    store_->readReport({"products", "sales"}, "SELECT count(*) FROM sales",
                       [&](const Store::ReportRow& row) { sales = row.integer(0); });
  });
  EXPECT_EQ(sales, 1);
  EXPECT_EQ(store_->count("sales"), 1);
}

}  // namespace
}  // namespace kaveno::store
