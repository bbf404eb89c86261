#pragma once
// Figures that only movements change: a product's `stock` moves with its
// inventory movements, a treasury's `balance` with its treasury movements.
// Each writer changes the figure and writes the movement in one transaction;
// the cloud applies every pushed movement once to its own copy of the
// figure. So a device never sends or takes such a figure as a plain field:
// what it shows is the cloud's figure plus its own movements that the cloud
// has not applied yet (sync/pending_figures.h).

#include <optional>
#include <string>
#include <string_view>

#include "store/record.h"

namespace kaveno::store {

struct DerivedFigure {
  std::string_view table;          // the records that carry the figure
  std::string_view field;          // the figure in them
  std::string_view movementTable;  // the movements that change it
  std::string_view ownerField;     // the movement's link to its record
};

inline constexpr DerivedFigure kProductStock{"products", "stock", "inventoryMovements", "productId"};
inline constexpr DerivedFigure kTreasuryBalance{"treasuries", "balance", "treasuryMovements", "treasuryId"};

// The figure the records of `table` carry; nullptr for every other table.
const DerivedFigure* derivedFigureOf(std::string_view table);
// The figure that the movements of `movementTable` change; nullptr for every
// other table.
const DerivedFigure* figureMovedBy(std::string_view movementTable);

// A treasury movement's `direction` when it is "in" or "out", else "in" for
// deposits and incoming transfers and "out" for everything else.
std::string movementDirection(const Record& movement);
// A treasury movement's amount signed by its direction.
double signedAmount(const Record& movement);

// The record a movement belongs to (its owner field as a whole number, also
// when an old client stored it as text).
std::optional<RecordId> figureOwner(const DerivedFigure& figure, const Record& movement);
// How much the movement changes its record's figure: a treasury movement's
// signed amount, an inventory movement's quantityChange. 0 for a movement
// marked serverApplied, which the cloud is told it already counts.
double figureChange(const DerivedFigure& figure, const Record& movement);

}  // namespace kaveno::store
