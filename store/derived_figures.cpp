/*
 * Maps tables to the two derived figures, product stock and treasury balance, and reads from one
 * movement record which record it changes and by how much. derivedFigureOf and figureMovedBy
 * compare names against the two constants; figureOwner and figureChange then turn a movement into
 * an owner id and a signed change.
 */
#include "store/derived_figures.h"

#include <charconv>

#include "store/text.h"

namespace kaveno::store {

namespace {

// Absent fields and non-numeric values, numeric text included, count as 0, so a malformed movement
// contributes nothing instead of throwing.
double numberOr0(const Record& record, const char* field) {
  const auto found = record.find(field);
  return found != record.end() && found->is_number() ? found->get<double>() : 0.0;
}

}  // namespace

const DerivedFigure* derivedFigureOf(std::string_view table) {
  if (table == kProductStock.table) return &kProductStock;
  if (table == kTreasuryBalance.table) return &kTreasuryBalance;
  return nullptr;
}

const DerivedFigure* figureMovedBy(std::string_view movementTable) {
  if (movementTable == kProductStock.movementTable) return &kProductStock;
  if (movementTable == kTreasuryBalance.movementTable) return &kTreasuryBalance;
  return nullptr;
}

// An explicit "in" or "out" wins; otherwise only the two listed types give "in", so a movement
// with neither field gives "out".
std::string movementDirection(const Record& movement) {
  const std::string direction = textOf(movement, "direction");
  if (direction == "in" || direction == "out") return direction;
  const std::string type = textOf(movement, "type");
  return type == "deposit" || type == "transfer_in" ? "in" : "out";
}

double signedAmount(const Record& movement) {
  const double amount = numberOr0(movement, "amount");
  return movementDirection(movement) == "in" ? amount : -amount;
}

// Accepts 42, 42.0 and "42" alike; text must be digits only, so "42x" or " 42" gives nullopt, as
// does a missing field.
std::optional<RecordId> figureOwner(const DerivedFigure& figure, const Record& movement) {
  const auto owner = movement.find(std::string(figure.ownerField));
  if (owner == movement.end()) return std::nullopt;
  if (owner->is_number_integer()) return owner->get<RecordId>();
  if (owner->is_number_float()) return static_cast<RecordId>(owner->get<double>());
  if (owner->is_string()) {
    const std::string& text = owner->get_ref<const std::string&>();
    RecordId id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error == std::errc() && end == text.data() + text.size()) return id;
  }
  return std::nullopt;
}

double figureChange(const DerivedFigure& figure, const Record& movement) {
  // Checked before the kind of figure, so a serverApplied movement of either kind gives 0 without
  // reading its amount.
  if (const auto applied = movement.find("serverApplied"); applied != movement.end() && *applied == true) return 0;
  if (figure.table == kTreasuryBalance.table) return signedAmount(movement);
  return numberOr0(movement, "quantityChange");
}

}  // namespace kaveno::store
