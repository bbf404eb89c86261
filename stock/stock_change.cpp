/*
 * Moves a product's stock and records each move as an inventory movement inside one store
 * transaction; quickCount and recordDamage build their own StockChange and pass it through
 * changeStock. changeStock returns an adjustment's audit entry instead of writing it, so
 * writeStockAudit must run after the transaction ends, and changeStockNow does both in that order.
 * addBranchMovement writes a movement for an explicit branch, and branchBalances splits the single
 * stored stock figure across branches using the movement list. recordDamage adds an expense valued
 * by unitCost in the same transaction as its waste movement.
 */
#include "stock/stock_change.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "store/clock.h"
#include "store/session_context.h"
#include "store/store.h"
#include "store/text.h"
#include "store/user_error.h"

namespace kaveno::stock {

namespace {

// A missing key or a value that is not a JSON number (text, bool, null) reads as 0, so a stock
// stored as "7" counts as 0.
double numberField(const Record& record, const char* key) {
  const auto found = record.find(key);
  return found != record.end() && found->is_number() ? found->get<double>() : 0.0;
}

// The shortest text that reads back as the same number: 7, 2.5, -3.
std::string numberText(double value) {
  // The shortest round-trip form of any double fits in 32 characters; std::to_string is used only
  // if to_chars reports an error.
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  // With no format given, to_chars writes the shortest form, so 7.0 prints as 7 in the audit text
  // where to_string would print 7.000000.
  return error == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

// quantityChange comes from change.change, so a caller using countedTo must pass the recomputed
// difference. referenceId is written only when present, while employee and notes are always
// written, even when empty.
Record movementOf(const StockChange& change, double previous, double current, const std::string& date) {
  Record movement{{"date", date},
                  {"productId", change.productId},
                  {"type", change.type},
                  {"quantityChange", change.change},
                  {"previousQuantity", previous},
                  {"currentQuantity", current}};
  if (change.reference) movement["referenceId"] = *change.reference;
  movement["employeeName"] = change.employee;
  movement["notes"] = change.notes;
  return movement;
}

}  // namespace

StockChangeResult changeStock(store::Store& store, const StockChange& change) {
  // Both tables are named so the stock write and the movement add commit together; a throw
  // anywhere in the lambda rolls both back, including the work of an enclosing caller's
  // transaction.
  return store.transaction({"products", "inventoryMovements"}, [&] {
    const auto product = store.get("products", change.productId);
    if (!product) throw std::runtime_error("Product not found");
    StockChangeResult result;
    // Read inside the transaction, so previousStock is the figure this update replaces; a missing
    // or non-numeric stock starts from 0.
    result.previousStock = numberField(*product, "stock");
    StockChange applied = change;
    // For a count, the movement's change is counted minus stored (stored 10, counted 7 gives -3).
    // newStock is set to the counted figure itself rather than stored plus difference, so a stored
    // 1e30 still lands exactly on 48.
    if (change.countedTo) applied.change = *change.countedTo - result.previousStock;
    result.newStock = change.countedTo ? *change.countedTo : result.previousStock + change.change;
    store.update("products", change.productId, Record{{"stock", result.newStock}});
    Record movement =
        movementOf(applied, result.previousStock, result.newStock, store::toIsoString(store.clock().now()));
    // Set from the change's alreadyApplied flag; addBranchMovement never writes this field.
    movement["serverApplied"] = change.alreadyApplied;
    // Added only when the device has a branch; branchBalances assigns untagged movements to the
    // default branch.
    if (const auto branch = store::deviceBranch(store.deviceStorage())) movement["branchId"] = *branch;
    result.movementId = store.add("inventoryMovements", std::move(movement));
    // Only adjustments, which is the type quickCount uses, get an audit entry. It is returned
    // rather than written, because writeStockAudit writes it after the commit.
    if (change.type == "adjustment") {
      std::string text = "تم تعديل رصيد المخزون للمنتج \"" + store::textOf(*product, "name") + "\" من " +
                         numberText(result.previousStock) + " إلى " + numberText(result.newStock);
      if (!change.notes.empty()) text += " - " + change.notes;
      // An empty employee becomes the system actor in the audit entry, while the movement keeps
      // the empty name.
      result.audit = sync::AuditEntry{"adjust", "product", Record(change.productId),
                                      change.employee.empty() ? sync::kSystemActor : change.employee, std::move(text)};
    }
    return result;
  });
}

void writeStockAudit(store::Store& store, const StockChangeResult& result) {
  // Does nothing for a result without an audit entry, so it may follow any changeStock call.
  if (result.audit) sync::writeAuditEntry(store, *result.audit);
}

double changeStockNow(store::Store& store, const StockChange& change) {
  // Outside any transaction, changeStock commits on its own, so the audit below is written only
  // for a committed change.
  const auto result = changeStock(store, change);
  writeStockAudit(store, result);
  return result.newStock;
}

RecordId addBranchMovement(store::Store& store, const StockChange& change, std::int64_t branchId) {
  return store.transaction({"products", "inventoryMovements"}, [&] {
    const auto product = store.get("products", change.productId);
    if (!product) throw std::runtime_error("Product not found");
    const double previous = numberField(*product, "stock");
    const double current = previous + change.change;
    // A zero change skips the stock write but still adds the movement, so a transfer record exists
    // even when no quantity moved.
    if (change.change != 0) store.update("products", change.productId, Record{{"stock", current}});
    Record movement = movementOf(change, previous, current, store::toIsoString(store.clock().now()));
    movement["branchId"] = branchId;
    return store.add("inventoryMovements", std::move(movement));
  });
}

std::map<std::int64_t, double> branchBalances(double stock, const std::vector<Record>& movements,
                                              std::int64_t defaultBranch) {
  // The default branch is seeded with 0 so it is present even with no movements.
  std::map<std::int64_t, double> balances{{defaultBranch, 0.0}};
  double sum = 0;
  for (const auto& movement : movements) {
    std::int64_t branch = defaultBranch;
    // A missing or non-numeric branchId leaves the movement on the default branch.
    if (const auto found = movement.find("branchId"); found != movement.end() && found->is_number()) {
      branch = found->get<std::int64_t>();
    }
    const double change = numberField(movement, "quantityChange");
    balances[branch] += change;
    sum += change;
  }
  // Whatever the movements do not explain goes to the default branch, so the entries sum to stock.
  // Example: stock 10, +4 at branch 2 and an untagged -1 give branch 2 = 4 and default = -1 + (10
  // - 3) = 6.
  balances[defaultBranch] += stock - sum;
  return balances;
}

double balanceAtBranch(double stock, const std::vector<Record>& movements, std::int64_t defaultBranch,
                       std::int64_t branch) {
  const auto balances = branchBalances(stock, movements, defaultBranch);
  const auto found = balances.find(branch);
  // A branch that is neither the default nor in any movement reads 0.
  return found == balances.end() ? 0.0 : found->second;
}

double quickCount(store::Store& store, RecordId productId, double counted, const std::string& userName) {
  // Checked before any read, so a negative, NaN or too-large count throws and writes nothing; the
  // checked value replaces counted.
  counted = store::checkNumber(counted, kCountedRule);
  const auto product = store.get("products", productId);
  if (!product) throw UserError("المنتج غير موجود", "not_found");
  // An exact match writes no movement and no audit entry, and the figure is returned unchanged.
  if (numberField(*product, "stock") == counted) return counted;
  // changeStockNow writes the adjustment and then its audit entry; with countedTo set, the change
  // field is ignored.
  return changeStockNow(store, {.productId = productId,
                                .type = "adjustment",
                                .employee = userName.empty() ? sync::kSystemActor : userName,
                                .notes = "جرد سريع",
                                .countedTo = counted});
}

double unitCost(const Record& product) {
  // The first key holding a number wins, so a text purchasePrice is skipped and wholesalePrice is
  // used.
  for (const char* key : {"purchasePrice", "wholesalePrice"}) {
    const auto found = product.find(key);
    if (found != product.end() && found->is_number()) return found->get<double>();
  }
  return 0;
}

namespace {

constexpr store::TextRule kDamageReasonRule{.field = "reason", .label = "السبب", .maxCharacters = store::kNoteCharacters};

std::optional<Record> openShift(store::Store& store) {
  return store.first("shifts", "status", Record("open"));
}

}  // namespace

double recordDamage(store::Store& store, RecordId productId, double quantity, const std::string& reason,
                    const std::string& userName) {
  // kDamageRule refuses zero, negative and oversized quantities before the transaction opens.
  quantity = store::checkNumber(quantity, kDamageRule);
  const std::string given = store::checkText(reason, kDamageReasonRule);
  // An empty reason gets the default waste text, which then appears in both the movement notes and
  // the expense description.
  const std::string why = given.empty() ? "تالف / منتهي الصلاحية" : given;
  const std::string actor = userName.empty() ? sync::kSystemActor : userName;
  // shifts is listed because openShift reads it inside this transaction; changeStock joins it, so
  // a failure while adding the expense also undoes the stock change.
  return store.transaction({"products", "expenses", "inventoryMovements", "shifts"}, [&] {
    const auto product = store.get("products", productId);
    if (!product) throw UserError("المنتج غير موجود", "not_found");
    // Refuses only quantities above stock, so equal is allowed: stock 5 damaged by 5 leaves 0,
    // never a negative figure.
    if (quantity > numberField(*product, "stock")) throw UserError("الكمية أكبر من الرصيد المتاح", "too_large", "quantity");
    // The result carries no audit entry, because only adjustments produce one.
    const auto result = changeStock(store, {productId, "waste", -quantity, std::nullopt, actor, why, false});
    const std::string name = store::textOf(*product, "name");
    Record expense{{"date", store::toIsoString(store.clock().now())},
                   {"category", "تالف المخزون"},
                   {"amount", quantity * unitCost(*product)},
                   {"description", "تلف من منتج: " + name + " | الكمية: " + numberText(quantity) + " | " + why}};
    const auto shift = openShift(store);
    // The expense goes to the open shift's user when that name is non-empty; otherwise it goes to
    // the acting user or the system actor.
    expense["userName"] = shift && !store::textOf(*shift, "userName").empty() ? store::textOf(*shift, "userName") : actor;
    // Only an open shift links the expense through shiftId.
    if (shift) expense["shiftId"] = (*shift)["id"];
    store.add("expenses", std::move(expense));
    return result.newStock;
  });
}

}  // namespace kaveno::stock
