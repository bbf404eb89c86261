/*
 * Exercises changeStock, quickCount, recordDamage and branchBalances against a fresh store for
 * each test. The checks cover both the returned figures and the rows left in products,
 * inventoryMovements, expenses and auditLogs.
 */
#include "stock/stock_change.h"

#include <gtest/gtest.h>

#include <limits>

#include "store/session_context.h"
#include "store/store.h"
#include "store/store_test_fixture.h"
#include "store/user_error.h"

namespace kaveno::stock {
namespace {

using store::testing::ScratchFolder;

// A sale change with the default employee, no reference, empty notes and no count.
StockChange saleOf(RecordId product, double change) {
  StockChange c;
  c.productId = product;
  c.type = "sale";
  c.change = change;
  return c;
}

class StockChangeTest : public ::testing::Test {
 protected:
  void SetUp() override { store_ = store::Store::open(folder_.file("shop.db")); }

  // Extra fields are merged on top, so they overwrite name, price or stock when repeated.
  RecordId product(double stock, Record extra = Record::object()) {
    Record record{{"name", "أرز"}, {"price", 10}, {"stock", stock}};
    for (const auto& [key, value] : extra.items()) record[key] = value;
    return store_->add("products", record);
  }
  double stockOf(RecordId id) { return (*store_->get("products", id))["stock"].get<double>(); }
  std::vector<Record> movements(RecordId id) { return store_->where("inventoryMovements", "productId", Record(id)); }
  std::vector<Record> audits() { return store_->all("auditLogs"); }

  ScratchFolder folder_;
  std::unique_ptr<store::Store> store_;
};

TEST_F(StockChangeTest, OneChangeWritesTheStockAndExactlyOneMovement) {
  const RecordId id = product(10);
  // Gives the device a branch so the movement's branchId tag can be checked as 3.
  store::setDeviceBranch(store_->deviceStorage(), 3);
  const auto result = changeStock(*store_, {id, "sale", -4, "77", "سعاد", "", false});
  EXPECT_EQ(result.newStock, 6);
  EXPECT_EQ(stockOf(id), 6);
  const auto list = movements(id);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["type"], "sale");
  EXPECT_EQ(list[0]["previousQuantity"], 10);
  EXPECT_EQ(list[0]["currentQuantity"], 6);
  EXPECT_EQ(list[0]["referenceId"], "77");
  EXPECT_EQ(list[0]["serverApplied"], false);
  EXPECT_EQ(list[0]["branchId"], 3);
  EXPECT_FALSE(result.audit.has_value());  // a sale is not audited

  // A product id that was never added throws runtime_error.
  EXPECT_THROW(changeStock(*store_, saleOf(999, -1)), std::runtime_error);
}

TEST_F(StockChangeTest, AFailingCallerRollsTheChangeBack) {
  const RecordId id = product(5);
  // The outer transaction covers the same tables; the second call's failure must undo the first
  // call's stock write and movement, leaving stock 5 and no movements.
  EXPECT_THROW(store_->transaction({"products", "inventoryMovements"},
                                   [&] {
                                     changeStock(*store_, saleOf(id, -2));
                                     changeStock(*store_, saleOf(12345, -1));  // missing product
                                   }),
               std::runtime_error);
  EXPECT_EQ(stockOf(id), 5);
  EXPECT_TRUE(movements(id).empty());
}

TEST_F(StockChangeTest, QuickCountAdjustsTheDifferenceAndAuditsIt) {
  const RecordId id = product(10);
  EXPECT_EQ(quickCount(*store_, id, 7, "سعاد"), 7);
  const auto list = movements(id);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["type"], "adjustment");
  EXPECT_EQ(list[0]["quantityChange"], -3);
  EXPECT_EQ(list[0]["notes"], "جرد سريع");
  ASSERT_EQ(audits().size(), 1u);
  // The stored details start with [low], followed by the text changeStock built, with 10 and 7
  // printed without decimals and the note appended.
  EXPECT_EQ(audits()[0]["details"], "[low] تم تعديل رصيد المخزون للمنتج \"أرز\" من 10 إلى 7 - جرد سريع");

  EXPECT_EQ(quickCount(*store_, id, 7, "سعاد"), 7);  // equal: nothing written
  EXPECT_EQ(movements(id).size(), 1u);
  EXPECT_EQ(audits().size(), 1u);
  // A negative count is refused by kCountedRule before the product is read.
  EXPECT_THROW(quickCount(*store_, id, -1, ""), UserError);
}

// Whatever the stored figure — one left by an older version beyond today's
// bounds, one made inexact by sums of decimals, an oversold one — a count
// leaves exactly the counted figure; counts beyond the bounds are refused.
TEST_F(StockChangeTest, ARecountLandsExactlyOnTheCountedFigure) {
  // Stored figures include 1e30 and 0.1 + 0.2, where adding a difference would miss the count.
  // Each product takes every count in turn, so later counts start from an earlier counted figure.
  const double stored[] = {1e30, 0.1 + 0.2, -5, 123456789.123, 0};
  const double counts[] = {48, 0.3, 0, 999999999.999, 0.001};
  for (const double before : stored) {
    const RecordId id = product(before);
    for (const double counted : counts) {
      EXPECT_EQ(quickCount(*store_, id, counted, "سعاد"), counted) << before << " → " << counted;
      EXPECT_EQ(stockOf(id), counted) << before << " → " << counted;
      EXPECT_EQ(movements(id).back()["currentQuantity"].get<double>(), stockOf(id));
    }
  }
  const RecordId id = product(10);
  // NaN, negative and oversized counts are all refused, and the product keeps stock 10 with no
  // movement.
  for (const double counted : {1e30, 1e9, -10.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_THROW(quickCount(*store_, id, counted, "سعاد"), UserError) << counted;
  }
  EXPECT_EQ(stockOf(id), 10);
  EXPECT_TRUE(movements(id).empty());
}

TEST_F(StockChangeTest, DamageWritesTheMovementAndTheExpenseTogether) {
  const RecordId id = product(5, {{"purchasePrice", 4}});
  store_->add("shifts", Record{{"status", "open"}, {"userName", "كاشير"}});
  // Stock 5 minus 2 leaves 3; the empty reason brings the default text into the description.
  EXPECT_EQ(recordDamage(*store_, id, 2, "", "سعاد"), 3);
  const auto list = movements(id);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["type"], "waste");
  EXPECT_EQ(list[0]["quantityChange"], -2);
  const auto expenses = store_->all("expenses");
  ASSERT_EQ(expenses.size(), 1u);
  EXPECT_EQ(expenses[0]["category"], "تالف المخزون");
  EXPECT_EQ(expenses[0]["amount"], 8);
  EXPECT_EQ(expenses[0]["description"], "تلف من منتج: أرز | الكمية: 2 | تالف / منتهي الصلاحية");
  EXPECT_EQ(expenses[0]["userName"], "كاشير");
  EXPECT_TRUE(expenses[0].contains("shiftId"));

  // Each refusal is checked by code and field: 4 exceeds the remaining stock of 3, while 0 and -1
  // fail the damage rule itself.
  const std::pair<double, const char*> refused[] = {{4.0, "too_large"}, {0.0, "not_positive"}, {-1.0, "not_positive"},
                                                    {1e30, "too_large"}};
  for (const auto& [quantity, code] : refused) {
    try {
      recordDamage(*store_, id, quantity, "كسر", "سعاد");
      FAIL() << quantity;
    } catch (const UserError& error) {
      EXPECT_EQ(error.code(), code) << quantity;
      EXPECT_EQ(error.field(), "quantity") << quantity;
    }
  }
  // No refused call wrote anything: the stock and the expense count are unchanged.
  EXPECT_EQ(stockOf(id), 3);
  EXPECT_EQ(store_->count("expenses"), 1);
}

TEST(BranchBalancesTest, TheRemainderBelongsToTheDefaultBranch) {
  // Only the first movement has a branch; the untagged -1 belongs to default branch 1.
  const std::vector<Record> movements{Record{{"quantityChange", 4}, {"branchId", 2}}, Record{{"quantityChange", -1}}};
  const auto balances = branchBalances(10, movements, 1);
  EXPECT_EQ(balances.at(2), 4);
  EXPECT_EQ(balances.at(1), 6);
  // Branch 9 appears nowhere, so it reads 0; with no movements, all of stock 5 sits at the default
  // branch.
  EXPECT_EQ(balanceAtBranch(10, movements, 1, 9), 0);
  EXPECT_EQ(branchBalances(5, {}, 1).at(1), 5);
}

}  // namespace
}  // namespace kaveno::stock
