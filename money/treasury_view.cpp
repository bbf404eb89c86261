/*
 * Builds the read-only figures the treasury screens show: which treasuries a branch view may see,
 * totals over a list of movements, a merged and dated list of treasury and drawer rows, a per-day
 * in/out trend, payment-method shares, and a summary of the newest cash session. The visibility
 * functions and movementRows read the store; the others work only on records the caller passes in.
 * Direction and size come from signedAmount everywhere, so a positive value counts as in and a
 * negative one as out.
 */
#include "money/treasury_view.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <set>
#include <unordered_map>

#include "money/currency.h"
#include "money/treasury.h"
#include "store/store.h"
#include "store/text.h"
#include "store/user_error.h"
#include "sync/iso_time.h"

namespace kaveno::money {

namespace {


// Returns none for a value that does not read as a time; callers turn that into 0, which sorts
// such rows last in the newest-first list.
std::optional<std::int64_t> millisOf(const Record& value) {
  const auto time = sync::timeOf(value);
  if (!time) return std::nullopt;
  return sync::millisecondsOf(*time);
}

// Only a stored number counts; text such as "5" or a missing key gives none.
std::optional<double> numberField(const Record& record, const char* key) {
  const auto found = record.find(key);
  if (found == record.end() || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

// Formats the instant's UTC calendar date as YYYY-MM-DD; the 16-byte buffer holds those 10
// characters and the terminator.
std::string utcDate(std::time_t time) {
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

// Copies the named fields that are present.
void copyPresent(const Record& from, Record& to, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const auto found = from.find(key);
    // Null values are skipped too, so a row never carries a null field.
    if (found != from.end() && !found->is_null()) to[key] = *found;
  }
}

// Collects the distinct integer party ids first, so each party is read once however many movements
// name it. A party that is not found gets no entry, and its rows keep their description.
std::unordered_map<std::int64_t, std::string> partyNames(store::Store& store, const std::vector<Record>& movements) {
  std::set<std::int64_t> ids;
  for (const Record& movement : movements) {
    const auto found = movement.find("partyId");
    if (found != movement.end() && found->is_number_integer()) ids.insert(found->get<std::int64_t>());
  }
  std::unordered_map<std::int64_t, std::string> names;
  for (const std::int64_t id : ids) {
    if (const auto party = store.get("parties", id)) names[id] = store::textOf(*party, "name");
  }
  return names;
}

// The title is the party's name when one is found and not empty, otherwise the description. The
// amount is always the absolute value, with the sign carried in direction.
Record treasuryRow(const Record& movement, const std::unordered_map<std::int64_t, std::string>& parties) {
  std::string title = store::textOf(movement, "description");
  const auto party = movement.find("partyId");
  if (party != movement.end() && party->is_number_integer()) {
    const auto name = parties.find(party->get<std::int64_t>());
    if (name != parties.end() && !name->second.empty()) title = name->second;
  }
  Record row{{"kind", "treasury"},
             {"id", movement.value("id", Record())},
             {"date", movement.value("date", Record())},
             {"title", title},
             {"source", "خزينة"},
             {"staff", store::textOf(movement, "createdBy")},
             {"direction", movementDirection(movement)},
             {"amount", std::abs(signedAmount(movement))}};
  copyPresent(movement, row,
              {"paymentMethod", "balanceAfter", "documentNo", "dueDate", "partyId", "sourceType", "sourceId"});
  return row;
}

// A drawer movement is dated by its time field, counts as "in" only when its type is exactly "in",
// and shows 0 when it has no numeric amount.
Record shiftRow(const Record& movement) {
  const std::string reason = store::textOf(movement, "reason");
  Record row{{"kind", "shift"},
             {"id", movement.value("id", Record())},
             {"date", movement.value("time", Record())},
             {"title", reason.empty() ? std::string("حركة وردية") : reason},
             {"source", "وردية"},
             {"staff", store::textOf(movement, "userName")},
             {"direction", store::textOf(movement, "type") == "in" ? "in" : "out"},
             {"amount", numberField(movement, "amount").value_or(0.0)}};
  copyPresent(movement, row, {"shiftId"});
  return row;
}

}  // namespace

// An admin sees every treasury; anyone else sees only cash treasuries that are visible to their
// branch.
bool canSeeTreasury(const Record& treasury, const store::BranchView& view) {
  if (view.isAdmin) return true;
  return store::textOf(treasury, "type") == "cash" && store::isVisibleToBranch(treasury, view);
}

std::vector<Record> visibleTreasuries(store::Store& store, const store::BranchView& view) {
  // The type index narrows the list for non-admins, but each record still passes through
  // canSeeTreasury for the branch check.
  std::vector<Record> treasuries = view.isAdmin ? store.all("treasuries") : store.where("treasuries", "type", Record("cash"));
  std::erase_if(treasuries, [&](const Record& treasury) { return !canSeeTreasury(treasury, view); });
  return treasuries;
}

Record requireVisibleTreasury(store::Store& store, std::int64_t treasuryId, const store::BranchView& view) {
  Record treasury = requireTreasury(store, treasuryId);
  // Refused with code forbidden, so callers can tell this apart from a missing treasury, which
  // requireTreasury refuses.
  if (!canSeeTreasury(treasury, view)) throw UserError("لا صلاحية لعرض هذا الصندوق", "forbidden");
  return treasury;
}

// Example: movements of +50 by card and −20 by card give totalIn 50, totalOut 20, net 30 and a
// card balance of 30. A sale-sourced movement adds its signed value to salesAmount and counts in
// salesCount whatever its sign, and txnCount counts every movement.
TreasuryAggregates aggregatesOf(const std::vector<Record>& movements) {
  TreasuryAggregates totals;
  for (const Record& movement : movements) {
    const double value = signedAmount(movement);
    if (value >= 0) {
      totals.totalIn += value;
    } else {
      totals.totalOut -= value;
    }
    const std::string method = store::textOf(movement, "paymentMethod");
    if (!method.empty()) totals.balancesByPaymentMethod[method] += value;
    if (store::textOf(movement, "sourceType") == "sale") {
      ++totals.salesCount;
      totals.salesAmount += value;
    }
    ++totals.txnCount;
  }
  totals.net = totals.totalIn - totals.totalOut;
  return totals;
}

std::vector<Record> movementRows(store::Store& store, std::int64_t treasuryId, const std::vector<Record>& movements,
                                 bool isMainCash) {
  std::vector<std::pair<std::int64_t, Record>> dated;
  const auto parties = partyNames(store, movements);
  for (const Record& movement : movements) {
    // A treasury movement with no readable date is placed at 0 and so sorts last.
    dated.emplace_back(millisOf(movement.value("date", Record())).value_or(0), treasuryRow(movement, parties));
  }
  std::vector<Record> drawer = store.where("shiftCashMovements", "treasuryId", Record(treasuryId));
  if (isMainCash) {
    // Drawer movements from before treasuries were recorded on them belong to
    // the main cash treasury; the index does not hold records without the
    // field, so these are found by a walk.
    for (Record& movement : store.all("shiftCashMovements")) {
      const auto found = movement.find("treasuryId");
      if (found == movement.end() || found->is_null()) drawer.push_back(std::move(movement));
    }
  }
  for (const Record& movement : drawer) {
    dated.emplace_back(millisOf(movement.value("time", Record())).value_or(0), shiftRow(movement));
  }
  // Newest first; of two rows at one instant the later written comes first.
  std::reverse(dated.begin(), dated.end());
  // Drawer rows were appended after treasury rows, so after the reverse, a drawer row and a
  // treasury row at the same millisecond list the drawer row first; stable_sort keeps that tie
  // order.
  std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Record> rows;
  rows.reserve(dated.size());
  for (auto& [time, row] : dated) rows.push_back(std::move(row));
  return rows;
}

std::vector<TrendDay> dailyTrend(const std::vector<Record>& movements, std::chrono::system_clock::time_point now,
                                 int days) {
  // Each slot is a local midnight, counted back by tm_mday and normalised by mktime, with tm_isdst
  // −1 letting it settle daylight saving; the slot is then named by its UTC date. Example: days =
  // 7 gives seven slots, oldest first, ending today; days ≤ 0 gives an empty trend.
  const std::time_t today = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&today, &local);
  std::vector<TrendDay> trend;
  for (int back = days - 1; back >= 0; --back) {
    std::tm midnight = local;
    midnight.tm_hour = 0;
    midnight.tm_min = 0;
    midnight.tm_sec = 0;
    midnight.tm_mday -= back;
    midnight.tm_isdst = -1;
    trend.push_back(TrendDay{utcDate(std::mktime(&midnight))});
  }
  for (const Record& movement : movements) {
    const auto time = sync::timeOf(movement.value("date", Record()));
    if (!time) continue;
    // A movement is bucketed by its UTC date, and one whose date matches no slot is left out.
    const std::string day = utcDate(std::chrono::system_clock::to_time_t(*time));
    const auto slot = std::find_if(trend.begin(), trend.end(), [&](const TrendDay& d) { return d.day == day; });
    if (slot == trend.end()) continue;
    const double value = signedAmount(movement);
    if (value >= 0) {
      slot->in += value;
    } else {
      slot->out -= value;
    }
  }
  return trend;
}

// Example: cash 50, card 25 and bank 25 give 50, 25 and 25 percent. Three equal amounts round to
// 33 each, so the 1 left over goes to the first method met, making 34, 33 and 33.
std::vector<MethodShare> paymentDistribution(const std::vector<Record>& movements) {
  std::vector<MethodShare> shares;
  double total = 0;
  for (const Record& movement : movements) {
    const std::string method = store::textOf(movement, "paymentMethod");
    if (method.empty()) continue;
    const double amount = std::abs(signedAmount(movement));
    auto share = std::find_if(shares.begin(), shares.end(), [&](const MethodShare& s) { return s.method == method; });
    // New methods are appended, so shares keep first-seen order until the sort, which is why the
    // rounding remainder lands on the first method met rather than the largest.
    if (share == shares.end()) share = shares.insert(shares.end(), MethodShare{method});
    share->amount += amount;
    total += amount;
  }
  // Returns nothing when no movement names a method or the amounts sum to 0, which also avoids
  // dividing by zero.
  if (shares.empty() || total <= 0) return {};
  int given = 0;
  for (MethodShare& share : shares) {
    share.percent = static_cast<int>(roundHalfUp(share.amount / total * 100));
    given += share.percent;
  }
  shares.front().percent += 100 - given;
  std::stable_sort(shares.begin(), shares.end(),
                   [](const MethodShare& a, const MethodShare& b) { return a.amount > b.amount; });
  return shares;
}

// Treats the first session as the newest. An open one reports its opening balance; a closed one
// reports its counted balance, or the expected balance when none was counted. It counts as
// reconciled only when isReconciled is exactly true.
SessionSummary sessionSummaryOf(const std::vector<Record>& sessions) {
  SessionSummary summary;
  summary.count = static_cast<std::int64_t>(sessions.size());
  if (sessions.empty()) return summary;
  const Record& newest = sessions.front();
  if (store::textOf(newest, "status") == "open") {
    summary.lastBalance = numberField(newest, "openingBalance");
    summary.status = "open";
    return summary;
  }
  summary.lastBalance = numberField(newest, "countedBalance");
  if (!summary.lastBalance) summary.lastBalance = numberField(newest, "expectedBalance");
  const auto reconciled = newest.find("isReconciled");
  summary.status = reconciled != newest.end() && *reconciled == true ? "reconciled" : "unreconciled";
  return summary;
}

}  // namespace kaveno::money
