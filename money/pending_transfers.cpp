/*
 * Reviews shift-closing transfers stored in pendingTransfers. Executing one moves the chosen
 * amount between its two treasuries through transferBetweenTreasuries; skipping one moves nothing.
 * Both mark the transfer reviewed and close its shift if that shift still waits for review. Each
 * review runs in a single store transaction and begins with requirePending, so a transfer that is
 * missing or already reviewed is refused before anything is written.
 */
#include "money/pending_transfers.h"

#include <cmath>
#include <optional>

#include "money/treasury.h"
#include "store/clock.h"
#include "store/store.h"
#include "store/text.h"
#include "store/user_error.h"

namespace kaveno::money {

namespace {

// Execution touches treasuries and their movements for the money, pendingTransfers for the review,
// and shifts for the closing.
const store::TableScope kReviewTables{"treasuries", "treasuryMovements", "pendingTransfers", "shifts"};

// Reads an integer field, truncating a fractional number and giving 0 when the key is missing or
// not numeric.
std::int64_t integerField(const Record& record, const char* key) {
  const auto found = record.find(key);
  if (found == record.end() || !found->is_number()) return 0;
  return found->is_number_integer() ? found->get<std::int64_t>() : static_cast<std::int64_t>(found->get<double>());
}

// Any status other than "pending" counts as already reviewed, which is what refuses a second
// execute or skip.
Record requirePending(store::Store& store, std::int64_t transferId) {
  auto transfer = store.get("pendingTransfers", transferId);
  if (!transfer) throw UserError("التحويل غير موجود");
  if (store::textOf(*transfer, "status") != "pending") throw UserError("تمت مراجعة هذا التحويل مسبقاً");
  return std::move(*transfer);
}

// A shift waiting for review is closed by the review of its transfer.
void closeShiftUnderReview(store::Store& store, const Record& transfer, const std::string& now) {
  const auto found = transfer.find("shiftId");
  // A transfer without an integer shiftId closes nothing.
  if (found == transfer.end() || !found->is_number_integer()) return;
  const auto shift = store.get("shifts", found->get<std::int64_t>());
  if (!shift || store::textOf(*shift, "status") != "pending_review") return;
  store.update("shifts", found->get<std::int64_t>(), Record{{"status", "closed"}, {"endTime", now}});
}

}  // namespace

std::vector<Record> pendingTransfersToReview(store::Store& store) {
  return store.where("pendingTransfers", "status", Record("pending"));
}

Record executePendingTransfer(store::Store& store, std::int64_t transferId, double amount, const std::string& reviewer,
                              store::RandomSource& random) {
  // The amount is validated before the transaction opens, so a zero or invalid amount fails
  // without starting it.
  amount = store::checkNumber(amount, kAmountRule);
  return store.transaction(kReviewTables, [&] {
    const Record transfer = requirePending(store, transferId);
    const std::string userName = store::textOf(transfer, "shiftUserName");
    // The money moves first. If the source treasury is short this throws, and the tests show the
    // transfer and the shift then stay unchanged with no movements written. Both halves get the
    // fixed reference "pending-transfer-{id}" instead of a fresh uuid.
    transferBetweenTreasuries(store,
                              TransferRequest{.fromId = integerField(transfer, "fromTreasuryId"),
                                              .toId = integerField(transfer, "toTreasuryId"),
                                              .amount = amount,
                                              .description = userName.empty() ? "إغلاق وردية" : "إغلاق وردية " + userName,
                                              .createdBy = reviewer,
                                              .referenceId = "pending-transfer-" + std::to_string(transferId)},
                              random);
    const std::string now = store::toIsoString(store.clock().now());
    const auto expected = transfer.find("amount");
    // The comparison is exact: executing with 280 against an expected 300 records "modified". A
    // missing or non-numeric expected amount also counts as modified.
    const bool asExpected = expected != transfer.end() && expected->is_number() && expected->get<double>() == amount;
    store.update("pendingTransfers", transferId,
                 Record{{"status", asExpected ? "approved" : "modified"},
                        {"finalAmount", amount},
                        {"reviewedBy", reviewer},
                        {"reviewedAt", now}});
    closeShiftUnderReview(store, transfer, now);
    return *store.get("pendingTransfers", transferId);
  });
}

Record skipPendingTransfer(store::Store& store, std::int64_t transferId, const std::string& reviewer) {
  // Skipping moves no money, so its transaction covers only the review and the shift.
  return store.transaction({"pendingTransfers", "shifts"}, [&] {
    const Record transfer = requirePending(store, transferId);
    const std::string now = store::toIsoString(store.clock().now());
    store.update("pendingTransfers", transferId,
                 Record{{"status", "skipped"}, {"reviewedBy", reviewer}, {"reviewedAt", now}});
    closeShiftUnderReview(store, transfer, now);
    return *store.get("pendingTransfers", transferId);
  });
}

}  // namespace kaveno::money
