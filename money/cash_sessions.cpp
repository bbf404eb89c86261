/*
 * Opens, closes and lists the cash sessions of a treasury in the store. Opening runs in one
 * transaction over treasuries and cashSessions: it checks that the treasury exists and that none
 * of its sessions is open, then saves the treasury's current balance as the opening balance.
 * Closing runs in a transaction over cashSessions and treasuryMovements. It starts from that
 * opening balance, adds the signed amounts of the treasury's movements dated after the opening and
 * up to the close, and stores the expected and counted balances and their difference. All times
 * are compared as parsed milliseconds.
 */
#include "money/cash_sessions.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "money/treasury.h"
#include "store/clock.h"
#include "store/store.h"
#include "store/text.h"
#include "store/user_error.h"
#include "sync/iso_time.h"

namespace kaveno::money {

namespace {

// Only the exact status text "open" counts as open; any other or missing status counts as closed.
bool isOpen(const Record& session) { return store::textOf(session, "status") == "open"; }

// Milliseconds since 1970 of a stored time; records pulled from the cloud may
// carry other ISO forms than ours, so times are compared parsed, not as text.
std::optional<std::int64_t> millisOf(const Record& value) {
  const auto time = sync::timeOf(value);
  if (!time) return std::nullopt;
  return sync::millisecondsOf(*time);
}

}  // namespace

// requireTreasury throws for an unknown treasury before the open-session check runs. The scan of
// the treasury's sessions and the add run inside the same store transaction.
std::int64_t openCashSession(store::Store& store, std::int64_t treasuryId, const std::string& openedBy) {
  return store.transaction({"treasuries", "cashSessions"}, [&] {
    const Record treasury = requireTreasury(store, treasuryId);
    for (const Record& session : store.where("cashSessions", "treasuryId", Record(treasuryId))) {
      if (isOpen(session)) throw UserError("توجد جلسة مفتوحة بالفعل لهذا الصندوق");
    }
    return store.add("cashSessions", Record{{"treasuryId", treasuryId},
                                            {"openedAt", store::toIsoString(store.clock().now())},
                                            {"openedBy", openedBy},
                                            {"status", "open"},
                                            {"openingBalance", balanceOf(treasury)}});
  });
}

Record closeCashSession(store::Store& store, std::int64_t sessionId, double counted, const std::string& closedBy) {
  // The count is checked against kCountedCashRule before the transaction starts, so a bad count is
  // refused before anything is read.
  counted = store::checkNumber(counted, kCountedCashRule);
  return store.transaction({"cashSessions", "treasuryMovements"}, [&] {
    auto session = store.get("cashSessions", sessionId);
    if (!session) throw UserError("الجلسة غير موجودة", "not_found");
    if (!isOpen(*session)) throw UserError("الجلسة مغلقة مسبقاً");

    const auto closedAt = store.clock().now();
    const std::int64_t closedMs = sync::millisecondsOf(closedAt);
    // A missing or unparsable openedAt gives no lower bound, so every dated movement up to the
    // close is counted.
    const auto openedMs = millisOf(session->value("openedAt", Record()));
    const auto found = session->find("openingBalance");
    // A missing or non-number openingBalance starts the sum from 0.
    double expected = found != session->end() && found->is_number() ? found->get<double>() : 0.0;
    const Record treasuryId = session->value("treasuryId", Record());
    for (const Record& movement : store.where("treasuryMovements", "treasuryId", treasuryId)) {
      const auto at = millisOf(movement.value("date", Record()));
      // The window is (opened, closed]: with an opening at 09:00 and a close at 18:00, a movement
      // at 09:00 is skipped and one at 18:00 is counted. Movements with no parsable date are
      // always skipped.
      if (!at || (openedMs && *at <= *openedMs) || *at > closedMs) continue;
      expected += signedAmount(movement);
    }
    // For example, expected 200 and counted 190 give a difference of -10 and isReconciled false.
    // The test against 0 is an exact floating-point comparison.
    const double difference = counted - expected;
    const Record changes{{"closedAt", store::toIsoString(closedAt)},
                         {"closedBy", closedBy},
                         {"status", "closed"},
                         {"expectedBalance", expected},
                         {"countedBalance", counted},
                         {"difference", difference},
                         {"isReconciled", difference == 0}};
    store.update("cashSessions", sessionId, changes);
    // The session is read back after the update, so the caller gets the stored record with all the
    // closing fields.
    return *store.get("cashSessions", sessionId);
  });
}

std::vector<Record> cashSessionsOf(store::Store& store, std::int64_t treasuryId) {
  std::vector<Record> sessions = store.where("cashSessions", "treasuryId", Record(treasuryId));
  // Sorts newest opening first. A session with no parsable openedAt sorts as 0, which puts it
  // last, and stable_sort keeps the store's order among equal times.
  std::stable_sort(sessions.begin(), sessions.end(), [](const Record& a, const Record& b) {
    return millisOf(a.value("openedAt", Record())).value_or(0) > millisOf(b.value("openedAt", Record())).value_or(0);
  });
  return sessions;
}

}  // namespace kaveno::money
