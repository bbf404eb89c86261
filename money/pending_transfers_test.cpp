/*
 * Exercises review of a pending shift transfer against a fixture with a drawer holding 500, an
 * empty safe, a shift waiting for review, and one pending transfer of 300 from drawer to safe. The
 * tests cover a repeated execution, a different or invalid amount, and skipping.
 */
#include "money/pending_transfers.h"

#include "money/treasury_test_fixture.h"
#include "store/user_error.h"

namespace kaveno::money {
namespace {

using testing::failureOf;

class PendingTransferTest : public testing::TreasuryTest {
 protected:
  void SetUp() override {
    TreasuryTest::SetUp();
    drawer = addTreasury("الصندوق", 500);
    safe = addTreasury("الخزنة", 0, "safe");
    shift = shop->add("shifts", Record{{"status", "pending_review"}, {"userName", "سامر"}});
    transfer = shop->add("pendingTransfers", Record{{"shiftId", shift},
                                                    {"shiftUserName", "سامر"},
                                                    {"fromTreasuryId", drawer},
                                                    {"toTreasuryId", safe},
                                                    {"amount", 300},
                                                    {"closedAt", "2026-12-16T08:00:00.000Z"},
                                                    {"status", "pending"}});
  }

  // Reads the fixture shift's status fresh from the store after each review.
  std::string shiftStatus() { return shop->get("shifts", shift)->at("status").get<std::string>(); }

  std::int64_t drawer = 0;
  std::int64_t safe = 0;
  std::int64_t shift = 0;
  std::int64_t transfer = 0;
};

TEST_F(PendingTransferTest, ExecutingTwiceMovesTheMoneyOnce) {
  // The fixed clock makes reviewedAt and the shift's endTime predictable.
  clock.set("2026-12-16T10:00:00.000Z");
  const Record reviewed = executePendingTransfer(*shop, transfer, 300, "المدير");
  EXPECT_EQ(reviewed["status"], "approved");
  EXPECT_EQ(reviewed["finalAmount"], 300);
  EXPECT_EQ(reviewed["reviewedBy"], "المدير");
  EXPECT_EQ(reviewed["reviewedAt"], "2026-12-16T10:00:00.000Z");
  EXPECT_EQ(shiftStatus(), "closed");
  EXPECT_EQ(shop->get("shifts", shift)->at("endTime"), "2026-12-16T10:00:00.000Z");

  // Both a second execute and a skip of the reviewed transfer are refused. The balances below show
  // only the first 300 moved: 500 − 300 = 200 and 0 + 300 = 300.
  EXPECT_EQ(failureOf([&] { executePendingTransfer(*shop, transfer, 300, "المدير"); }),
            "تمت مراجعة هذا التحويل مسبقاً");
  EXPECT_EQ(failureOf([&] { skipPendingTransfer(*shop, transfer, "المدير"); }), "تمت مراجعة هذا التحويل مسبقاً");
  EXPECT_EQ(balance(drawer), 200);
  EXPECT_EQ(balance(safe), 300);
  const auto movements = shop->all("treasuryMovements");
  // One transfer writes exactly two movements, the out and the in. Both carry the shared reference
  // and the shift user's name in the description.
  ASSERT_EQ(movements.size(), 2u);
  for (const Record& movement : movements) {
    EXPECT_EQ(movement["referenceId"], "pending-transfer-" + std::to_string(transfer));
    EXPECT_EQ(movement["description"], "إغلاق وردية سامر");
  }
  EXPECT_TRUE(pendingTransfersToReview(*shop).empty());
}

TEST_F(PendingTransferTest, AnotherAmountIsAModifiedTransferAndAShortSourceChangesNothing) {
  // 501 exceeds the drawer's 500, so the transfer fails and nothing is written: the transfer stays
  // pending, the shift stays unreviewed, and there are no movements.
  EXPECT_EQ(failureOf([&] { executePendingTransfer(*shop, transfer, 501, "المدير"); }),
            "الرصيد غير كافٍ في الصندوق المصدر");
  EXPECT_EQ(shop->get("pendingTransfers", transfer)->at("status"), "pending");
  EXPECT_EQ(shiftStatus(), "pending_review");
  EXPECT_EQ(movementCount(), 0);
  EXPECT_EQ(failureOf([&] { executePendingTransfer(*shop, transfer, 0, "المدير"); }), "قيمة «المبلغ» يجب أن تكون أكبر من صفر");

  // 280 differs from the expected 300, so the review is "modified" and only 280 reaches the safe.
  const Record reviewed = executePendingTransfer(*shop, transfer, 280, "المدير");
  EXPECT_EQ(reviewed["status"], "modified");
  EXPECT_EQ(reviewed["finalAmount"], 280);
  EXPECT_EQ(balance(safe), 280);
}

TEST_F(PendingTransferTest, SkippingClosesTheShiftWithoutMovingMoney) {
  ASSERT_EQ(pendingTransfersToReview(*shop).size(), 1u);
  const Record skipped = skipPendingTransfer(*shop, transfer, "المدير");
  EXPECT_EQ(skipped["status"], "skipped");
  EXPECT_EQ(skipped["reviewedBy"], "المدير");
  EXPECT_EQ(shiftStatus(), "closed");
  // The drawer keeps its 500 because skipping writes no movement.
  EXPECT_EQ(balance(drawer), 500);
  EXPECT_EQ(movementCount(), 0);
}

}  // namespace
}  // namespace kaveno::money
