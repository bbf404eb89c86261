#pragma once
// What the treasury screens show: which treasuries a user may see, the
// figures of one treasury (totals, movement rows, the 14-day trend, the
// payment methods, the end-of-day summary). Reads only.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/record.h"
#include "store/session_context.h"

namespace kaveno::store {
class Store;
}

namespace kaveno::money {

using store::Record;

// Administrators see every treasury; everyone else only the cash ones of the
// device's branch (a treasury without a branch belongs to the default one).
bool canSeeTreasury(const Record& treasury, const store::BranchView& view);
std::vector<Record> visibleTreasuries(store::Store& store, const store::BranchView& view);

// The treasury when this user may see it; UserError "هذا الصندوق غير موجود" or
// "لا صلاحية لعرض هذا الصندوق" otherwise.
Record requireVisibleTreasury(store::Store& store, std::int64_t treasuryId, const store::BranchView& view);

struct TreasuryAggregates {
  double totalIn = 0;
  double totalOut = 0;
  double net = 0;
  std::map<std::string, double> balancesByPaymentMethod;  // signed sums
  std::int64_t salesCount = 0;
  double salesAmount = 0;  // signed sum of the sale movements
  std::int64_t txnCount = 0;
};

TreasuryAggregates aggregatesOf(const std::vector<Record>& movements);

// The treasury's movements merged with the shift drawer movements booked on it
// (for the main cash treasury also those booked on no treasury), newest
// first, as {kind, id, date, title, source, staff, direction, …} rows.
std::vector<Record> movementRows(store::Store& store, std::int64_t treasuryId, const std::vector<Record>& movements,
                                 bool isMainCash);

struct TrendDay {
  std::string day;  // "YYYY-MM-DD"
  double in = 0;
  double out = 0;
};

// The last `days` days up to today, oldest first. A day is named by the UTC
// date of its local midnight, and a movement counts on the day whose name is
// the UTC date of its own time.
std::vector<TrendDay> dailyTrend(const std::vector<Record>& movements, std::chrono::system_clock::time_point now,
                                 int days = 14);

struct MethodShare {
  std::string method;
  double amount = 0;
  int percent = 0;
};

// Each payment method's amounts of both directions over the total, in whole
// percents adding up to 100 (the rounding remainder goes to the method seen
// first), largest amount first.
std::vector<MethodShare> paymentDistribution(const std::vector<Record>& movements);

struct SessionSummary {
  std::int64_t count = 0;
  std::optional<double> lastBalance;
  std::string status;  // "open", "reconciled", "unreconciled"; empty: no session
};

// `sessions` newest first.
SessionSummary sessionSummaryOf(const std::vector<Record>& sessions);

}  // namespace kaveno::money
