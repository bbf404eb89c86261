#pragma once
// Every change of a product's quantity on hand is one stock movement. The one
// operation here changes `products.stock` and writes that movement together;
// sales, returns, purchases, counts and damage all go through it. Stock is one
// number per product (all branches and warehouses); branch balances are
// derived from the movements, never stored. Stock may go below zero.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/field_input.h"
#include "store/record.h"
#include "sync/audit_log.h"

namespace kaveno::store {
class Store;
}

namespace kaveno::stock {

using store::Record;
using store::RecordId;

struct StockChange {
  RecordId productId = 0;
  std::string type;  // "sale", "return", "purchase", "waste", "adjustment", …
  double change = 0;
  std::optional<std::string> reference;
  std::string employee = sync::kSystemActor;
  std::string notes;
  bool alreadyApplied = false;  // the cloud's stock already contains it
  // A count: the stock becomes exactly this figure and `change` is ignored;
  // the movement records the difference. Adding a difference instead would
  // miss the counted figure whenever the stored one is huge or inexact.
  std::optional<double> countedTo;
};

struct StockChangeResult {
  double previousStock = 0;
  double newStock = 0;
  RecordId movementId = 0;
  // The audit entry of an adjustment, to be written once the caller's
  // transaction has committed (writeStockAudit).
  std::optional<sync::AuditEntry> audit;
};

// Reads the product, writes the new stock and adds the movement in one
// transaction over `products` and `inventoryMovements`, joining the caller's
// when one is open (a sale, a purchase, a damage). Throws
// std::runtime_error("Product not found") for a missing product, which rolls
// back the caller's whole transaction. The movement is tagged with the
// device's branch.
StockChangeResult changeStock(store::Store& store, const StockChange& change);

// Writes the result's audit entry, if any. Call it after the transaction that
// made the change has ended.
void writeStockAudit(store::Store& store, const StockChangeResult& result);

// changeStock in its own transaction, then its audit entry; the new stock.
double changeStockNow(store::Store& store, const StockChange& change);

// A movement for an explicit branch (branch transfers): a zero change leaves
// the stock untouched; no audit entry; serverApplied not set.
RecordId addBranchMovement(store::Store& store, const StockChange& change, std::int64_t branchId);

// Branch id → quantity: each movement counts for its branch (none: the
// default branch) and the rest of `stock` for the default branch, so the
// entries add up to `stock`.
std::map<std::int64_t, double> branchBalances(double stock, const std::vector<Record>& movements,
                                              std::int64_t defaultBranch);
double balanceAtBranch(double stock, const std::vector<Record>& movements, std::int64_t defaultBranch,
                       std::int64_t branch);

// The bounds of a counted quantity and of a damaged one.
inline constexpr store::NumberRule kCountedRule = store::quantityRule("counted", "الكمية المعدودة", store::Sign::kZeroOrMore);
inline constexpr store::NumberRule kDamageRule = store::quantityRule("quantity", "الكمية");

// "جرد سريع": one adjustment to the counted figure with the note "جرد سريع";
// nothing when they are equal. Refuses a count outside kCountedRule. Returns
// the stock after, which is the counted figure exactly.
double quickCount(store::Store& store, RecordId productId, double counted, const std::string& userName);

// "تسجيل تالف": a waste movement of −quantity and an expense "تالف المخزون"
// valued at the unit cost, in one transaction. Refuses 0 < quantity ≤ stock
// being false with "الكمية أكبر من الرصيد المتاح". Returns the stock after.
double recordDamage(store::Store& store, RecordId productId, double quantity, const std::string& reason,
                    const std::string& userName);

// purchasePrice, else wholesalePrice, else 0.
double unitCost(const Record& product);

}  // namespace kaveno::stock
