#pragma once
// End-of-day counts of one treasury ("جلسة إقفال", table `cashSessions`). A
// session records what the treasury should hold and what was counted; it never
// changes the balance. At most one session of a treasury is open at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "store/field_input.h"
#include "store/record.h"

namespace kaveno::store {
class Store;
}

namespace kaveno::money {

using store::Record;

// Refused with "توجد جلسة مفتوحة بالفعل لهذا الصندوق" while one is open.
// Returns the session's id.
std::int64_t openCashSession(store::Store& store, std::int64_t treasuryId, const std::string& openedBy);

// Expected = opening balance + the movements dated after the opening, up to
// and including now. Refused for a missing ("الجلسة غير موجودة") or closed
// ("الجلسة مغلقة مسبقاً") session. Returns the closed session.
// The bounds of the cash counted at closing: zero or more.
inline constexpr store::NumberRule kCountedCashRule =
    store::moneyRule("counted", "المبلغ المعدود", store::Sign::kZeroOrMore);

Record closeCashSession(store::Store& store, std::int64_t sessionId, double counted, const std::string& closedBy);

// The treasury's sessions, newest opening first.
std::vector<Record> cashSessionsOf(store::Store& store, std::int64_t treasuryId);

}  // namespace kaveno::money
