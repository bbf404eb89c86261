/*
 * Drives the treasury operations against the scratch shop that TreasuryTest opens: each test seeds
 * treasuries straight into the store with addTreasury, calls deposit, withdraw,
 * transferBetweenTreasuries, createTreasury, updateTreasury, the delete calls, moveCash or the
 * card-sale pair, then reads balances and movement counts back. Refusals are checked by their
 * Arabic message through failureOf, or by their code through refusalCode. Most tests prove that a
 * refused call wrote nothing by counting treasuryMovements afterwards. The fixture's settable
 * clock fixes the time that a movement or an update is stamped with.
 */
#include "money/treasury.h"

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include "money/treasury_test_fixture.h"
#include "store/user_error.h"

namespace kaveno::money {
namespace {

using testing::failureOf;
using testing::TreasuryTest;

// The code a refused operation carried; empty when it went through.
std::string refusalCode(const std::function<void()>& operation) {
  // Only UserError is caught, so any other exception escapes and fails the test instead of reading
  // as a refusal code.
  try {
    operation();
  } catch (const UserError& error) {
    return error.code();
  }
  return "";
}

// Six bad amounts are tried against three operations, giving 18 refusals; the final count of 0 and
// the unchanged balance of 100 show that none of them wrote anything.
TEST_F(TreasuryTest, AmountsOutsideTheirBoundsAreRefusedAndWriteNothing) {
  const auto cash = addTreasury("الصندوق", 100);
  const auto safe = addTreasury("الخزنة", 100, "safe");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // Zero and negative amounts give not_positive, NaN and infinity give invalid_number, and the two
  // huge values give too_large.
  const std::pair<double, const char*> cases[] = {{0.0, "not_positive"},     {-5.0, "not_positive"},
                                                  {nan, "invalid_number"},   {infinity, "invalid_number"},
                                                  {1e12, "too_large"},       {1e308, "too_large"}};
  for (const auto& [amount, code] : cases) {
    // The fields in order are treasuryId, amount, referenceId, description, createdBy and
    // requestKey; an empty key skips the retry lookup.
    EXPECT_EQ(refusalCode([&] { deposit(*shop, {cash, amount, "", "إيداع", "Manager", ""}); }), code) << amount;
    EXPECT_EQ(refusalCode([&] { withdraw(*shop, {cash, amount, "", "سحب", "Manager", ""}); }), code) << amount;
    // With 1e12 the source's balance of 100 is short as well, yet the expected code is too_large,
    // so the amount's bounds are checked before sufficiency. The same holds for withdraw above.
    EXPECT_EQ(refusalCode([&] { transferBetweenTreasuries(*shop, {cash, safe, amount, "", "Manager", "", ""}); }), code)
        << amount;
  }
  EXPECT_EQ(movementCount(), 0);
  EXPECT_EQ(balance(cash), 100);
}

TEST_F(TreasuryTest, DepositAndWithdrawKeepBalanceAndMovementTogether) {
  const auto cash = addTreasury("الصندوق", 40);
  // Counts the syncQueue entries for one table; the counts taken before the movements let the
  // later checks measure only what deposit and withdraw queued.
  const auto queued = [&](const char* table) { return shop->where("syncQueue", "tableName", Record(table)).size(); };
  const auto treasuriesQueued = queued("treasuries");
  const auto movementsQueued = queued("treasuryMovements");
  clock.set("2026-12-16T10:00:00.000Z");
  // The balance of 40 plus 60 gives balanceAfter 100, and the movement's date is the fixture
  // clock's time.
  const Record in = deposit(*shop, {cash, 60, "pay-7", "دفعة", "سامر", ""});
  EXPECT_EQ(in["type"], "deposit");
  EXPECT_EQ(in["balanceAfter"], 100);
  EXPECT_EQ(in["referenceId"], "pay-7");
  EXPECT_EQ(in["date"], "2026-12-16T10:00:00.000Z");
  EXPECT_EQ(in["serverApplied"], false);

  // Withdrawing exactly the balance leaves 0; one unit more is refused.
  const Record out = withdraw(*shop, {cash, 100, "", "سحب", "سامر", ""});
  // Withdrawing the whole 100 leaves balanceAfter 0, which is the boundary that sufficiency
  // allows.
  EXPECT_EQ(out["type"], "withdrawal");
  EXPECT_EQ(out["balanceAfter"], 0);
  EXPECT_EQ(balance(cash), 0);
  // The movements carry the change to the cloud; the treasury's own fields,
  // and the time that dates them for the last-writer rule, stay as they were,
  // and nothing of the treasury is queued.
  EXPECT_FALSE(shop->get("treasuries", cash)->contains("updatedAt"));
  // The movements queue themselves, two entries in all, while the treasury row queues nothing even
  // though its balance changed.
  EXPECT_EQ(queued("treasuries"), treasuriesQueued);
  EXPECT_EQ(queued("treasuryMovements"), movementsQueued + 2);
  // At a balance of 0 a withdrawal of 1 is refused, and the count stays at the two movements
  // written before.
  EXPECT_EQ(failureOf([&] { withdraw(*shop, {cash, 1, "", "سحب", "سامر", ""}); }), "الرصيد غير كافٍ في الصندوق");
  EXPECT_EQ(movementCount(), 2);
  // The fixture added only one treasury here, so cash + 100 names no treasury.
  EXPECT_EQ(failureOf([&] { deposit(*shop, {cash + 100, 5, "", "", "", ""}); }), "هذا الصندوق غير موجود");
}

// Balance trace for cash: 100 + 40 = 140, + 1 = 141, the retried deposit adds nothing, − 11 = 130,
// the retried withdrawal adds nothing, and the transfer of 30 leaves 100 in cash and 30 in safe.
// The five movements are two deposits, one withdrawal and the two halves of the transfer.
TEST_F(TreasuryTest, ARetriedAttemptWithItsKeyWritesNothingMore) {
  const auto cash = addTreasury("الصندوق", 100);
  const auto safe = addTreasury("الخزنة", 0, "safe");
  const Record first = deposit(*shop, {cash, 40, "", "إيداع", "سامر", "k-1"});
  deposit(*shop, {cash, 1, "", "إيداع", "سامر", ""});  // unkeyed movements in between
  // The retry returns the first record even though an unkeyed deposit was written in between, so
  // the lookup goes by key and not by the latest movement.
  EXPECT_EQ(deposit(*shop, {cash, 40, "", "إيداع", "سامر", "k-1"})["id"], first["id"]);
  const Record out = withdraw(*shop, {cash, 11, "", "سحب", "سامر", "k-2"});
  EXPECT_EQ(withdraw(*shop, {cash, 11, "", "سحب", "سامر", "k-2"})["id"], out["id"]);
  const Transfer once = transferBetweenTreasuries(*shop, {cash, safe, 30, "", "سامر", "", "k-3"});
  // One key covers both halves of the transfer: the retry returns both earlier records and moves
  // no money.
  const Transfer again = transferBetweenTreasuries(*shop, {cash, safe, 30, "", "سامر", "", "k-3"});
  EXPECT_EQ(again.out["id"], once.out["id"]);
  EXPECT_EQ(again.in["id"], once.in["id"]);
  EXPECT_EQ(balance(cash), 100);
  EXPECT_EQ(balance(safe), 30);
  EXPECT_EQ(movementCount(), 5);

  // Keys are told apart per treasury: the same key on another treasury is
  // another attempt, and writes.
  const Record elsewhere = deposit(*shop, {safe, 5, "", "إيداع", "سامر", "k-1"});
  EXPECT_NE(elsewhere["id"], first["id"]);
  EXPECT_EQ(balance(safe), 35);
  EXPECT_EQ(balance(cash), 100);
  EXPECT_EQ(movementCount(), 6);
}

TEST_F(TreasuryTest, TransferMovesBothBalancesUnderOneReference) {
  const auto from = addTreasury("الصندوق", 300);
  const auto to = addTreasury("الخزنة", 50, "safe");
  // Both refusals come before anything is written, so the count that follows is still 0.
  EXPECT_EQ(failureOf([&] { transferBetweenTreasuries(*shop, {from, from, 10, "", "Manager", "", ""}); }),
            "لا يمكن التحويل لنفس الخزينة");
  // Asking for 301 against a source balance of 300 is refused; exactly 300 would be allowed.
  EXPECT_EQ(failureOf([&] { transferBetweenTreasuries(*shop, {from, to, 301, "", "Manager", "", ""}); }),
            "الرصيد غير كافٍ في الصندوق المصدر");
  EXPECT_EQ(movementCount(), 0);

  // 300 − 120 = 180 and 50 + 120 = 170, and each half's balanceAfter equals its treasury's new
  // balance.
  const Transfer done = transferBetweenTreasuries(*shop, {from, to, 120, "", "Manager", "", ""});
  EXPECT_EQ(done.out["type"], "transfer_out");
  EXPECT_EQ(done.in["type"], "transfer_in");
  EXPECT_EQ(done.out["referenceId"], done.in["referenceId"]);
  // 36 characters is the length of a hyphenated UUID, which is what a transfer draws when no
  // referenceId is given.
  EXPECT_EQ(done.out["referenceId"].get<std::string>().size(), 36u);
  EXPECT_EQ(done.out["balanceAfter"], balance(from));
  EXPECT_EQ(done.in["balanceAfter"], balance(to));
  EXPECT_EQ(balance(from), 180);
  EXPECT_EQ(balance(to), 170);
  // Each half points at the other side of the transfer.
  EXPECT_EQ(done.out["relatedTreasuryId"], to);
  EXPECT_EQ(done.in["relatedTreasuryId"], from);
  // With an empty description, each half is named after the treasury on the other side.
  EXPECT_EQ(done.out["description"], "تحويل إلى الخزنة");
  EXPECT_EQ(done.in["description"], "تحويل من الصندوق");
}

// A new treasury starts at 0, so an opening entry of 500 "out" leaves −500. That entry is written
// as a withdrawal with sourceType opening, dated from the entry rather than the clock.
TEST_F(TreasuryTest, OpeningBalanceOutLeavesTheNewTreasuryNegative) {
  NewTreasury fields;
  fields.name = "  حساب البنك  ";
  fields.type = "bank";
  fields.iban = "SY00 1234";
  fields.currency = "ل.س";
  fields.branchId = 2;
  fields.opening = OpeningBalance{500, "out", "2026-01-01T00:00:00.000Z", ""};
  fields.createdBy = "Manager";
  const auto id = createTreasury(*shop, fields);

  const Record treasury = *shop->get("treasuries", id);
  // The surrounding spaces of the name are trimmed, and the colour left empty becomes the default
  // one.
  EXPECT_EQ(treasury["name"], "حساب البنك");
  EXPECT_EQ(treasury["iban"], "SY00 1234");
  EXPECT_EQ(treasury["color"], "#10b981");
  EXPECT_EQ(treasury["branchId"], 2);
  EXPECT_EQ(balance(id), -500);
  const auto movements = shop->where("treasuryMovements", "treasuryId", Record(id));
  ASSERT_EQ(movements.size(), 1u);
  EXPECT_EQ(movements[0]["type"], "withdrawal");
  EXPECT_EQ(movements[0]["direction"], "out");
  EXPECT_EQ(movements[0]["sourceType"], "opening");
  EXPECT_EQ(movements[0]["date"], "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(movements[0]["balanceAfter"], -500);

  // A bad opening amount or a blank name adds no treasury at all.
  fields.opening->amount = -1;
  // The message carries the opening rule's own label, so the opening amount is checked against
  // kOpeningAmountRule and not kAmountRule.
  EXPECT_EQ(failureOf([&] { createTreasury(*shop, fields); }), "قيمة «مبلغ الرصيد الافتتاحي» يجب أن تكون أكبر من صفر");
  fields.opening.reset();
  fields.name = "   ";
  EXPECT_EQ(failureOf([&] { createTreasury(*shop, fields); }), "الاسم مطلوب");
  // Only the bank treasury from the first call exists, so neither refused call left a treasury
  // behind.
  EXPECT_EQ(shop->count("treasuries"), 1);
}

// The balance of 9999 is dropped, and the iban is not kept while the type is cash. Unlike a
// movement, an update stamps updatedAt from the clock.
TEST_F(TreasuryTest, UpdateIgnoresBalanceAndKeepsIbanForBanksOnly) {
  const auto id = addTreasury("الصندوق", 70);
  clock.set("2026-12-16T11:00:00.000Z");
  Record updated = updateTreasury(*shop, id, Record{{"name", "درج"}, {"balance", 9999}, {"iban", "X1"}});
  EXPECT_EQ(updated["name"], "درج");
  EXPECT_EQ(balance(id), 70);
  EXPECT_FALSE(updated.contains("iban"));
  EXPECT_EQ(updated["updatedAt"], "2026-12-16T11:00:00.000Z");
  // Type and iban change in one call, so the iban is judged against the new type bank; " X1 " is
  // stored trimmed as "X1".
  updated = updateTreasury(*shop, id, Record{{"type", "bank"}, {"iban", " X1 "}});
  EXPECT_EQ(shop->get("treasuries", id)->at("iban"), "X1");
  EXPECT_EQ(failureOf([&] { updateTreasury(*shop, id + 5, Record{{"name", "x"}}); }), "هذا الصندوق غير موجود");
}

// Three treasuries: one with a movement, one with an open cash session, and one with neither. For
// each, canDeleteTreasury's answer must agree with what deleteTreasury then does.
TEST_F(TreasuryTest, OnlyATreasuryWithoutHistoryCanBeDeleted) {
  const auto withMovement = addTreasury("أ");
  const auto withSession = addTreasury("ب");
  const auto clean = addTreasury("ج");
  deposit(*shop, {withMovement, 5, "", "", "Manager", ""});
  // The session is added with no movement, so the refusal for this treasury comes from the open
  // session alone.
  shop->add("cashSessions", Record{{"treasuryId", withSession}, {"status", "open"}});

  struct Case {
    std::int64_t id;
    bool allowed;
    const char* reason;
    const char* error;
  };
  const Case cases[] = {
      {withMovement, false, "movements", "لا يمكن حذف الصندوق: مرتبط بـ حركات مسجّلة"},
      {withSession, false, "open_session", "لا يمكن حذف الصندوق: مرتبط بـ جلسة إقفال مفتوحة"},
      {clean, true, "", ""},
  };
  for (const Case& c : cases) {
    const DeleteCheck check = canDeleteTreasury(*shop, c.id);
    EXPECT_EQ(check.allowed, c.allowed) << c.id;
    EXPECT_EQ(check.reason, c.reason) << c.id;
    EXPECT_EQ(failureOf([&] { deleteTreasury(*shop, c.id); }), c.error) << c.id;
    // After each delete attempt, the treasury still exists exactly when deletion was not allowed.
    EXPECT_EQ(shop->get("treasuries", c.id).has_value(), !c.allowed) << c.id;
  }
  // Deactivation is allowed despite the history and leaves the balance of 5 as it was.
  EXPECT_EQ(deactivateTreasury(*shop, withMovement)["isActive"], false);
  EXPECT_EQ(balance(withMovement), 5);
}

// The safe has the lowest id but is not cash, so mainCashTreasuryId picks the next treasury, the
// lower-id one of the two cash treasuries.
TEST_F(TreasuryTest, MoveCashThroughTheDrawerOrATreasury) {
  const auto safe = addTreasury("الخزنة", 10, "safe");
  const auto mainCash = addTreasury("الصندوق الرئيسي");
  addTreasury("درج ثانٍ");
  EXPECT_EQ(mainCashTreasuryId(*shop), mainCash);

  // The fields in order are source, amount, referenceId, activeShiftId, shiftUserName, actor,
  // reason, sourceType and sourceId; with no active shift, the drawer cannot be used.
  CashMove drawer{PaymentSource::shiftDrawer(), 25, "41", std::nullopt, "", "سامر", "سداد مشتريات فاتورة 41",
                  "purchase", std::nullopt};
  EXPECT_EQ(failureOf([&] { moveCash(*shop, drawer); }),
            "لا توجد وردية مفتوحة لتسجيل حركة النقد — افتح وردية أو اختر خزينة");
  drawer.activeShiftId = 3;
  drawer.shiftUserName = "ليلى";
  // The positive 25 becomes an "out" drawer row, tagged with the main cash treasury and the shift
  // user's name. The movement count of 0 shows that the drawer path writes no treasuryMovements
  // row.
  const Record cash = moveCash(*shop, drawer);
  EXPECT_EQ(cash["type"], "out");
  EXPECT_EQ(cash["amount"], 25);
  EXPECT_EQ(cash["shiftId"], 3);
  EXPECT_EQ(cash["treasuryId"], mainCash);
  EXPECT_EQ(cash["userName"], "ليلى");
  EXPECT_EQ(movementCount(), 0);

  // Money coming back into a treasury; no sufficiency check either way.
  CashMove refund{PaymentSource::treasury(safe), -15, "41", std::nullopt, "", "سامر", "استرداد", "purchase_return",
                  std::nullopt};
  // −15 becomes a deposit of 15; with no sourceId given, the referenceId "41" is read as the
  // number 41.
  const Record in = moveCash(*shop, refund);
  EXPECT_EQ(in["type"], "deposit");
  EXPECT_EQ(in["direction"], "in");
  EXPECT_EQ(in["amount"], 15);
  EXPECT_EQ(in["sourceType"], "purchase_return");
  EXPECT_EQ(in["sourceId"], 41);
  EXPECT_EQ(in["createdBy"], "سامر");
  // An explicit sourceId of 9 wins over the non-numeric referenceId "x".
  CashMove payment{PaymentSource::treasury(safe), 100, "x", std::nullopt, "", "سامر", "سداد", "purchase", 9};
  const Record out = moveCash(*shop, payment);
  EXPECT_EQ(out["direction"], "out");
  EXPECT_EQ(out["sourceId"], 9);
  // 10 + 15 − 100 = −75: moveCash lets a treasury go negative.
  EXPECT_EQ(balance(safe), -75);

  payment.source = PaymentSource::treasury(safe + 100);
  EXPECT_EQ(failureOf([&] { moveCash(*shop, payment); }), "الخزينة المحدَّدة غير موجودة — لا يمكن تسجيل الحركة");
}

// The caller's transaction names every table that moveCash touches on the treasury path, and the
// throw after it undoes the purchase, the movement and the balance change together.
TEST_F(TreasuryTest, MoveCashIsUndoneWithTheCallersTransaction) {
  const auto safe = addTreasury("الخزنة", 10, "safe");
  EXPECT_THROW(shop->transaction({"purchases", "treasuries", "treasuryMovements"},
                                 [&] {
                                   shop->add("purchases", Record{{"total", 30}});
                                   moveCash(*shop, CashMove{PaymentSource::treasury(safe), 30, "1", std::nullopt, "",
                                                            "Manager", "سداد", "purchase", std::nullopt});
                                   throw std::runtime_error("the purchase failed later");
                                 }),
               std::runtime_error);
  EXPECT_EQ(balance(safe), 10);
  EXPECT_EQ(movementCount(), 0);
  EXPECT_EQ(shop->count("purchases"), 0);
}

TEST_F(TreasuryTest, CardSaleAndItsReversalWhichHappensOnce) {
  const auto card = addTreasury("البطاقات", 0, "bank");
  // The fields in order are treasuryId, saleId, amount, invoiceCode, cardReference and createdBy;
  // an amount of 0 returns none.
  EXPECT_FALSE(recordCardSale(*shop, {card, 12, 0, "INV-1", "", "Manager"}).has_value());
  EXPECT_EQ(failureOf([&] { recordCardSale(*shop, {card + 50, 12, 80, "INV-1", "", "Manager"}); }),
            "الصندوق المخصّص للبطاقة غير موجود");

  // The invoice code goes into the description, the sale id is kept both as sourceId and as text
  // in referenceId, and the card reference becomes documentNo.
  const Record sold = *recordCardSale(*shop, {card, 12, 80, "INV-1", "REF-9", "Manager"});
  EXPECT_EQ(sold["description"], "بيع بالبطاقة — فاتورة INV-1");
  EXPECT_EQ(sold["paymentMethod"], "card");
  EXPECT_EQ(sold["sourceId"], 12);
  EXPECT_EQ(sold["referenceId"], "12");
  EXPECT_EQ(sold["documentNo"], "REF-9");
  // With no invoice code the plain description is used, and an empty card reference writes no
  // documentNo.
  const Record other = *recordCardSale(*shop, {card, 13, 20, "", "", "Manager"});
  EXPECT_EQ(other["description"], "بيع بالبطاقة");
  EXPECT_FALSE(other.contains("documentNo"));
  // 80 + 20 = 100 across the two sales.
  EXPECT_EQ(balance(card), 100);

  // Only sale 12's 80 is taken back, leaving 100 − 80 = 20. The second call finds the reversal and
  // returns nothing, so the three movements are two sales and one reversal.
  const auto reversal = reverseCardSale(*shop, 12);
  ASSERT_EQ(reversal.size(), 1u);
  EXPECT_EQ(reversal[0]["type"], "withdrawal");
  EXPECT_EQ(reversal[0]["direction"], "out");
  EXPECT_EQ(reversal[0]["amount"], 80);
  EXPECT_EQ(reversal[0]["description"], "إبطال بيع بالبطاقة — فاتورة INV-1");
  EXPECT_TRUE(reverseCardSale(*shop, 12).empty());
  EXPECT_EQ(balance(card), 20);
  EXPECT_EQ(movementCount(), 3);
}

}  // namespace
}  // namespace kaveno::money
