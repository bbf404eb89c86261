#pragma once
// Treasuries (`treasuries`) and the movements that change their balances
// (`treasuryMovements`). A treasury's `balance` is a running figure that only
// changes together with one movement, in the same transaction, and the
// movement's `balanceAfter` is the balance it left behind. Every new movement
// carries `serverApplied: false`: the cloud applies each pushed movement to its
// own copy of the treasury exactly once and sends the balance back.
//
// Every operation here is one transaction; one called inside a caller's
// transaction joins it (a savepoint), so the caller's failure undoes it too.
// Failures throw UserError with the Arabic message the screens show, and
// nothing is written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/derived_figures.h"
#include "store/field_input.h"
#include "store/random_source.h"
#include "store/record.h"
#include "sync/audit_log.h"

namespace kaveno::store {
class Store;
}

namespace kaveno::money {

using store::Record;

// The colours a treasury may wear; the first is the default.
extern const std::vector<std::string> kTreasuryColors;

// The bounds of an amount moved (deposit, withdrawal, transfer) and of an
// opening balance.
inline constexpr store::NumberRule kAmountRule = store::moneyRule("amount", "المبلغ");
inline constexpr store::NumberRule kOpeningAmountRule = store::moneyRule("amount", "مبلغ الرصيد الافتتاحي");

// A movement's direction and signed amount (store/derived_figures.h).
using store::movementDirection;
using store::signedAmount;

// The stored balance; a missing one counts as 0.
double balanceOf(const Record& treasury);

// The treasury, or UserError "هذا الصندوق غير موجود".
Record requireTreasury(store::Store& store, std::int64_t treasuryId);

// The cash treasury with the lowest id: the drawer's money lands there
// whenever the user is not asked where it goes.
std::optional<std::int64_t> mainCashTreasuryId(store::Store& store);

// --- Movements.

struct MovementRequest {
  std::int64_t treasuryId = 0;
  double amount = 0;
  std::string referenceId;  // empty: none
  std::string description;
  std::string createdBy;
  // Drawn once per attempt by the dialog: a retried call with the same key
  // returns the movement the first one wrote and writes nothing. Empty: none.
  std::string requestKey;
};

Record deposit(store::Store& store, const MovementRequest& request);
// Refused with "الرصيد غير كافٍ في الصندوق" when the balance is below the
// amount.
Record withdraw(store::Store& store, const MovementRequest& request);

struct OpeningEntry {
  std::int64_t treasuryId = 0;
  std::string direction = "in";  // "in" or "out"
  double amount = 0;
  std::string date;  // ISO text
  std::string description;
  std::string createdBy;
};

// A balance brought in from before the shop used this program; never checked
// against the balance. Returns the movement's id.
std::int64_t recordOpeningEntry(store::Store& store, const OpeningEntry& entry);

struct TransferRequest {
  std::int64_t fromId = 0;
  std::int64_t toId = 0;
  double amount = 0;
  std::string description;  // empty: "تحويل إلى {name}" / "تحويل من {name}"
  std::string createdBy;
  // Shared by both halves; empty: a new random UUID.
  std::string referenceId;
  std::string requestKey;  // as for MovementRequest
};

struct Transfer {
  Record out;
  Record in;
};

// Both halves or neither. Refused before anything is written when both sides
// are one treasury or the source's balance is below the amount.
Transfer transferBetweenTreasuries(store::Store& store, const TransferRequest& request,
                                   store::RandomSource& random = store::cryptoRandom());

// --- Treasury records.

struct OpeningBalance {
  double amount = 0;
  std::string direction = "in";
  std::string date;  // empty: now
  std::string description;
};

struct NewTreasury {
  std::string name;
  std::string type = "cash";
  std::string currency;  // the display symbol of the shop's currency
  std::string color;     // empty: the first colour
  std::string iban;      // kept for `bank` only
  bool isActive = true;
  bool isOfficial = false;
  std::optional<std::int64_t> branchId;
  std::optional<OpeningBalance> opening;
  std::string createdBy;
};

// The treasury and its opening entry in one transaction. Returns its id.
std::int64_t createTreasury(store::Store& store, const NewTreasury& treasury);

// Changes the given fields (name, type, color, iban, isActive, isOfficial,
// subLabel); a `balance` among them is ignored. Returns the new record.
Record updateTreasury(store::Store& store, std::int64_t treasuryId, const Record& changes);

struct DeleteCheck {
  bool allowed = true;
  std::string reason;  // "movements" or "open_session" when not allowed
};

DeleteCheck canDeleteTreasury(store::Store& store, std::int64_t treasuryId);
// Refused while the treasury has history ("لا يمكن حذف الصندوق: مرتبط بـ …");
// deactivating is the way out then.
void deleteTreasury(store::Store& store, std::int64_t treasuryId);
Record deactivateTreasury(store::Store& store, std::int64_t treasuryId);

// --- Cash moving in and out outside a sale.

// Where money outside a sale is paid from or received into.
struct PaymentSource {
  std::optional<std::int64_t> treasuryId;  // none: the open shift's drawer

  static PaymentSource shiftDrawer() { return {}; }
  static PaymentSource treasury(std::int64_t id) { return {id}; }
};

struct CashMove {
  PaymentSource source;
  double amount = 0;  // positive: money goes out; negative: money comes in
  std::string referenceId;
  std::optional<std::int64_t> activeShiftId;
  std::string shiftUserName;  // written on a drawer movement; empty: the actor
  std::string actor;
  std::string reason;
  std::string sourceType;               // "purchase", "purchase_return", …
  std::optional<std::int64_t> sourceId;  // none: the reference id read as a number
};

// A shift cash movement on the drawer, or a treasury movement, without any
// sufficiency check. Returns the record written. The transaction touches
// `shiftCashMovements` and `treasuries` for the drawer, `treasuries` and
// `treasuryMovements` for a treasury; a caller's transaction must name them.
Record moveCash(store::Store& store, const CashMove& move);

// --- Card sales.

struct CardSale {
  std::int64_t treasuryId = 0;
  std::int64_t saleId = 0;
  double amount = 0;
  std::string invoiceCode;
  std::string cardReference;
  std::string createdBy;
};

// The card part of a sale lands in the card treasury. An amount that is not
// above 0 records nothing (none returned); a missing treasury is refused with
// "الصندوق المخصّص للبطاقة غير موجود".
std::optional<Record> recordCardSale(store::Store& store, const CardSale& sale);

// Takes the card money of a sale back out of its treasuries. Reversing twice is
// harmless: the second call finds the reversal and writes nothing. Returns the
// reversal movements written.
std::vector<Record> reverseCardSale(store::Store& store, std::int64_t saleId, const std::string& createdBy = sync::kSystemActor);

}  // namespace kaveno::money
