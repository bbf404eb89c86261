#include "stock/stock_report.h"

#include <gtest/gtest.h>

#include "store/store.h"
#include "store/store_test_fixture.h"

namespace kaveno::stock {
namespace {

using store::Record;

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
  store->add("sales", Record{{"items", {{{"productId", tea}, {"quantity", 3}}, {{"productId", tea}, {"quantity", 1.5}}}}});
  const auto report = stockReport(*store);
  ASSERT_EQ(report.rows.size(), 2u);
  EXPECT_EQ(report.rows[0].name, "شاي");
  EXPECT_EQ(report.rows[0].unitsSold, 4.5);
  EXPECT_EQ(report.costValue, 120);
  EXPECT_EQ(report.saleValue, 200 - 100);
  EXPECT_EQ(report.out, 1);
  EXPECT_EQ(report.good, 1);
}

}  // namespace
}  // namespace kaveno::stock
