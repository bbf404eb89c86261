/*
 * Checks the treasury screen helpers against fixed inputs: which treasuries a branch view shows,
 * how payment shares round to 100, how trend days are named under a shifted local zone, the totals
 * and merged rows built from a sale, a shift cash movement, a withdrawal and a sale reversal in a
 * fixture shop, and the end-of-day summary. The fixture supplies shop, clock and the money
 * helpers. LocalZone changes the process time zone for one test and restores it afterwards.
 */
#include "money/treasury_view.h"

#include <cstdlib>
#include <ctime>
#include <optional>

#include "money/treasury_test_fixture.h"
#include "store/user_error.h"

namespace kaveno::money {
namespace {

using testing::TreasuryTest;

// Builds a bare movement; paymentMethod and date are set only when passed, so the distribution and
// trend cases can leave them out.
Record movement(const char* type, double amount, const char* method = nullptr, const char* date = nullptr) {
  Record m{{"type", type}, {"amount", amount}};
  if (method) m["paymentMethod"] = method;
  if (date) m["date"] = date;
  return m;
}

// The machine's time zone for one test; the trend follows local midnight.
class LocalZone {
 public:
  // The previous TZ is saved first so the destructor can restore it; tzset must follow setenv so
  // the C library rereads the zone.
  explicit LocalZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Removes TZ when there was none before, so later tests run in the machine's usual zone.
  ~LocalZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(TreasuryTest, ANonAdministratorSeesOnlyCashOfTheDeviceBranch) {
  const auto ownCash = shop->add("treasuries", Record{{"name", "أ"}, {"type", "cash"}, {"branchId", 2}});
  const auto defaultCash = shop->add("treasuries", Record{{"name", "ب"}, {"type", "cash"}});
  const auto otherCash = shop->add("treasuries", Record{{"name", "ج"}, {"type", "cash"}, {"branchId", 3}});
  const auto ownSafe = shop->add("treasuries", Record{{"name", "د"}, {"type", "safe"}, {"branchId", 2}});

  struct Case {
    std::int64_t id;
    std::optional<std::int64_t> deviceBranch;
    bool visible;
  };
  // The cases treat the view's last value, 1, as the default branch: the branchless treasury shows
  // on device branch 1 but not on 2, a safe stays hidden even in the device's own branch, and a
  // device with no branch sees none of them.
  const Case cases[] = {
      {ownCash, 2, true},     {defaultCash, 2, false}, {otherCash, 2, false},
      {ownSafe, 2, false},    {defaultCash, 1, true},  {ownCash, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const store::BranchView view{false, c.deviceBranch, 1};
    EXPECT_EQ(canSeeTreasury(*shop->get("treasuries", c.id), view), c.visible) << c.id;
    const auto shown = visibleTreasuries(*shop, view);
    // Each visible treasury must appear exactly once in the list, each hidden one not at all, and
    // requireVisibleTreasury must refuse the hidden ones.
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [&](const Record& t) { return t["id"] == c.id; }),
              c.visible ? 1 : 0);
    if (!c.visible) {
      EXPECT_THROW(requireVisibleTreasury(*shop, c.id, view), UserError);
    }
  }
  // An administrator sees all four, the safe and the other branch's cash included.
  EXPECT_EQ(visibleTreasuries(*shop, store::BranchView{true, 2, 1}).size(), 4u);
}

TEST_F(TreasuryTest, PaymentMethodSharesAddUpToAHundred) {
  struct Case {
    std::vector<Record> movements;
    std::vector<std::pair<std::string, int>> shares;
  };
  // Case one: three methods of 1 each are 33.33 percent, and the leftover point goes to cash, seen
  // first; the withdrawal counts because both directions do. Case two: the movement without a
  // method is left out, so cash, 2 of 3, rounds to 67 and card to 33. Case three: no method at all
  // gives no shares.
  const Case cases[] = {
      {{movement("deposit", 1, "cash"), movement("deposit", 1, "card"), movement("withdrawal", 1, "check")},
       {{"cash", 34}, {"card", 33}, {"check", 33}}},
      {{movement("deposit", 1, "card"), movement("deposit", 2, "cash"), movement("deposit", 5)},
       {{"cash", 67}, {"card", 33}}},
      {{movement("deposit", 5)}, {}},
  };
  for (const Case& c : cases) {
    const auto shares = paymentDistribution(c.movements);
    ASSERT_EQ(shares.size(), c.shares.size());
    for (std::size_t i = 0; i < shares.size(); ++i) {
      EXPECT_EQ(shares[i].method, c.shares[i].first);
      EXPECT_EQ(shares[i].percent, c.shares[i].second) << shares[i].method;
    }
  }
}

TEST_F(TreasuryTest, TrendNamesDaysByTheUtcDateOfLocalMidnight) {
  // The sign in a POSIX TZ string is reversed, so XYZ-3 is UTC+3 and now is 13:00 local on the
  // 16th.
  const LocalZone zone("XYZ-3");  // three hours ahead of UTC, no daylight saving
  const auto now = *sync::parseIsoTime("2026-12-16T10:00:00.000Z");  // 13:00 local
  const std::vector<Record> movements = {
      movement("deposit", 40, nullptr, "2026-12-15T22:00:00.000Z"),     // local 16th 01:00, UTC 15th
      movement("withdrawal", 15, nullptr, "2026-12-16T09:00:00.000Z"),  // UTC 16th: no such day
      movement("deposit", 7, nullptr, "2026-12-02T12:00:00.000Z"),      // the oldest day
      movement("deposit", 9, nullptr, "2026-12-01T12:00:00.000Z"),      // before the window
  };
  const auto trend = dailyTrend(movements, now);
  ASSERT_EQ(trend.size(), 14u);
  // Today's local midnight is 2026-12-15T21:00Z, so the newest day is named the 15th and the
  // oldest of fourteen, local midnight of the 3rd, the 2nd; the withdrawal's UTC date, the 16th,
  // names no day, hence no out.
  EXPECT_EQ(trend.front().day, "2026-12-02");
  EXPECT_EQ(trend.front().in, 7);
  EXPECT_EQ(trend.back().day, "2026-12-15");
  EXPECT_EQ(trend.back().in, 40);
  double out = 0;
  for (const auto& day : trend) out += day.out;
  EXPECT_EQ(out, 0);
}

TEST_F(TreasuryTest, PageFiguresFromMovementsAndSessions) {
  const auto mainCash = addTreasury("الصندوق الرئيسي");
  const auto partyId = shop->add("parties", Record{{"name", "مؤسسة النور"}});
  clock.set("2026-12-16T09:00:00.000Z");
  const Record sale = *recordCardSale(*shop, {mainCash, 4, 100, "A1", "", "Manager"});
  clock.set("2026-12-16T10:00:00.000Z");
  // Stamped 09:30, between the sale and the 10:00 entries; it names no treasury, so it is merged
  // only because isMainCash is true.
  shop->add("shiftCashMovements", Record{{"shiftId", 2}, {"time", "2026-12-16T09:30:00.000Z"}, {"type", "in"},
                                         {"amount", 12}, {"reason", ""}, {"userName", "سامر"}});
  Record paid = withdraw(*shop, {mainCash, 30, "", "دفعة للمورد: مؤسسة النور", "Manager", ""});
  shop->update("treasuryMovements", paid["id"].get<std::int64_t>(), Record{{"partyId", partyId}});
  // Reversing adds an outgoing movement of 100, bringing card back to 0 and giving two sale
  // movements whose signed sum is 0.
  reverseCardSale(*shop, 4);

  const auto movements = shop->where("treasuryMovements", "treasuryId", Record(mainCash));
  const TreasuryAggregates totals = aggregatesOf(movements);
  // In is the sale's 100, out is 30 paid plus 100 reversed; txnCount counts the three treasury
  // movements, since the shift one never reaches aggregatesOf.
  EXPECT_EQ(totals.totalIn, 100);
  EXPECT_EQ(totals.totalOut, 130);
  EXPECT_EQ(totals.net, -30);
  EXPECT_EQ(totals.balancesByPaymentMethod.at("card"), 0);
  EXPECT_EQ(totals.salesCount, 2);
  EXPECT_EQ(totals.salesAmount, 0);
  EXPECT_EQ(totals.txnCount, 3);

  const auto rows = movementRows(*shop, mainCash, movements, true);
  ASSERT_EQ(rows.size(), 4u);
  // Newest first puts the 09:00 sale last, with a running balance of 100 after it; shift rows
  // carry no balance.
  EXPECT_EQ(rows[3]["id"], sale["id"]);
  EXPECT_EQ(rows[3]["balanceAfter"], 100);
  EXPECT_EQ(rows[2]["kind"], "shift");
  EXPECT_EQ(rows[2]["title"], "حركة وردية");
  EXPECT_EQ(rows[2]["source"], "وردية");
  EXPECT_EQ(rows[2]["staff"], "سامر");
  EXPECT_FALSE(rows[2].contains("balanceAfter"));
  // The party-linked withdrawal is titled by the party name alone, not its full description.
  const auto partyRow = std::find_if(rows.begin(), rows.end(), [](const Record& r) { return r.contains("partyId"); });
  ASSERT_NE(partyRow, rows.end());
  EXPECT_EQ((*partyRow)["title"], "مؤسسة النور");
  EXPECT_EQ((*partyRow)["direction"], "out");
  // Without the main cash flag the unassigned shift movement drops out.
  EXPECT_EQ(movementRows(*shop, mainCash, movements, false).size(), 3u);
}

TEST_F(TreasuryTest, EndOfDaySummaryFollowsTheNewestSession) {
  struct Case {
    std::vector<Record> sessions;
    std::optional<double> lastBalance;
    std::string status;
  };
  // The newest session decides: an open one reports its opening balance and the older closed one
  // is ignored; a closed one reports its counted balance when present, else the expected one, with
  // status from isReconciled.
  const Case cases[] = {
      {{}, std::nullopt, ""},
      {{Record{{"status", "open"}, {"openingBalance", 80}}, Record{{"status", "closed"}, {"countedBalance", 5}}},
       80,
       "open"},
      {{Record{{"status", "closed"}, {"countedBalance", 70}, {"expectedBalance", 75}, {"isReconciled", false}}},
       70,
       "unreconciled"},
      {{Record{{"status", "closed"}, {"expectedBalance", 75}, {"isReconciled", true}}}, 75, "reconciled"},
  };
  for (const Case& c : cases) {
    const SessionSummary summary = sessionSummaryOf(c.sessions);
    EXPECT_EQ(summary.count, static_cast<std::int64_t>(c.sessions.size()));
    EXPECT_EQ(summary.lastBalance, c.lastBalance);
    EXPECT_EQ(summary.status, c.status);
  }
}

}  // namespace
}  // namespace kaveno::money
