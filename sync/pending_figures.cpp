/*
 * Adds this device's still-queued movements to a derived figure: queuedFigureChanges sums them per
 * owning record from the sync queue, and addQueuedChanges adds one record's sum onto the figure it
 * was given from the cloud.
 */
#include "sync/pending_figures.h"

#include <string>

#include "store/store.h"

namespace kaveno::sync {

FigureChanges queuedFigureChanges(store::Store& store, const store::DerivedFigure& figure) {
  FigureChanges changes;
  for (const store::Record& entry : store.where("syncQueue", "tableName", figure.movementTable)) {
    // Queued deletes add nothing, nor do entries without an object data.
    if (entry.value("action", std::string{}) == "delete") continue;
    const auto data = entry.find("data");
    if (data == entry.end() || !data->is_object()) continue;
    const auto owner = store::figureOwner(figure, *data);
    if (!owner) continue;
    changes[*owner] += store::figureChange(figure, *data);
  }
  return changes;
}

void addQueuedChanges(store::Record& record, const store::DerivedFigure& figure, const FigureChanges& queued) {
  const std::string field(figure.field);
  store::Record& value = record[field];
  // A missing or non-numeric figure becomes 0 before the id is checked, so even a record without
  // an integer id leaves with a number.
  if (!value.is_number()) value = 0;
  const auto id = record.find("id");
  if (id == record.end() || !id->is_number_integer()) return;
  if (const auto change = queued.find(id->get<store::RecordId>()); change != queued.end() && change->second != 0) {
    value = value.get<double>() + change->second;
  }
}

}  // namespace kaveno::sync
