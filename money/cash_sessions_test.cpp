/*
 * Tests cash sessions on the TreasuryTest fixture, whose settable clock dates both the sessions
 * and the movements. The first test checks that closing counts only the movements inside the
 * session's time window and leaves the treasury balance alone. The second test checks that a
 * treasury cannot have two open sessions, that a session cannot be closed twice, the error texts
 * for missing ids, and the newest-first listing.
 */
#include "money/cash_sessions.h"

#include "money/treasury_test_fixture.h"
#include "store/user_error.h"

namespace kaveno::money {
namespace {

using testing::failureOf;
using testing::TreasuryTest;

TEST_F(TreasuryTest, ClosingCountsOnlyMovementsAfterTheOpening) {
  const auto cash = addTreasury("الصندوق", 1000);
  clock.set("2026-12-16T09:00:00.000Z");
  const auto session = openCashSession(*shop, cash, "سامر");
  // Dated at the very instant of the opening: not part of the session.
  deposit(*shop, {cash, 100, "", "", "سامر", ""});
  clock.set("2026-12-16T12:00:00.000Z");
  deposit(*shop, {cash, 50, "", "", "سامر", ""});
  clock.set("2026-12-16T15:00:00.000Z");
  withdraw(*shop, {cash, 20, "", "", "سامر", ""});
  clock.set("2026-12-16T18:00:00.000Z");
  // Expected = 1000 opening, plus 50, minus 20 = 1030. The 100 deposited at the opening instant is
  // left out.
  const Record closed = closeCashSession(*shop, session, 1030, "ليلى");

  EXPECT_EQ(closed["status"], "closed");
  EXPECT_EQ(closed["expectedBalance"], 1030);
  EXPECT_EQ(closed["countedBalance"], 1030);
  EXPECT_EQ(closed["difference"], 0);
  EXPECT_EQ(closed["isReconciled"], true);
  EXPECT_EQ(closed["closedBy"], "ليلى");
  EXPECT_EQ(closed["closedAt"], "2026-12-16T18:00:00.000Z");
  // 1000 + 100 + 50 - 20 = 1130. This shows that the deposits changed the balance and the session
  // did not.
  EXPECT_EQ(balance(cash), 1130);
}

TEST_F(TreasuryTest, ASessionOpensOnceAndClosesOnce) {
  const auto cash = addTreasury("الصندوق", 200);
  const auto first = openCashSession(*shop, cash, "سامر");
  EXPECT_EQ(failureOf([&] { openCashSession(*shop, cash, "سامر"); }), "توجد جلسة مفتوحة بالفعل لهذا الصندوق");
  // cash + 9 is an id the fixture never created, so requireTreasury refuses it before any session
  // check.
  EXPECT_EQ(failureOf([&] { openCashSession(*shop, cash + 9, "سامر"); }), "هذا الصندوق غير موجود");

  // No movements were made, so expected is the opening 200, and a count of 190 leaves -10.
  const Record closed = closeCashSession(*shop, first, 190, "سامر");
  EXPECT_EQ(closed["difference"], -10);
  EXPECT_EQ(closed["isReconciled"], false);
  EXPECT_EQ(failureOf([&] { closeCashSession(*shop, first, 200, "سامر"); }), "الجلسة مغلقة مسبقاً");
  EXPECT_EQ(failureOf([&] { closeCashSession(*shop, first + 7, 200, "سامر"); }), "الجلسة غير موجودة");

  // Moving the clock a day ahead gives the second session the later openedAt, so it is listed
  // first.
  clock.set("2026-12-17T09:00:00.000Z");
  const auto second = openCashSession(*shop, cash, "ليلى");
  const auto sessions = cashSessionsOf(*shop, cash);
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0]["id"], second);
  // The opening balance is still 200 because closing the first session did not change the
  // treasury.
  EXPECT_EQ(sessions[0]["openingBalance"], 200);
  EXPECT_EQ(sessions[1]["id"], first);
}

}  // namespace
}  // namespace kaveno::money
