#pragma once
// The part of a stock figure or treasury balance that only this device knows
// yet: its own movements still in the sync queue (waiting, being sent, or
// refused and waiting for a retry). The cloud applies a movement when it
// takes it, so
//
//   the figure a device shows = the cloud's figure + these queued changes,
//
// whichever device last edited the record's other fields, and whatever order
// the devices' rows reached the cloud in. A pulled figure is never kept or
// dropped because of a time stamp: the next cloud row of the record sets it
// right again.

#include <map>

#include "store/derived_figures.h"
#include "store/record.h"

namespace kaveno::store {
class Store;
}

namespace kaveno::sync {

using FigureChanges = std::map<store::RecordId, double>;  // by the record's id

// The queued movements' changes of `figure`, summed per record. Deletes of
// movements and movements marked serverApplied change nothing.
FigureChanges queuedFigureChanges(store::Store& store, const store::DerivedFigure& figure);

// Sets the figure of a record built from a cloud row to the cloud's figure (a
// missing one is 0) plus the record's queued changes.
void addQueuedChanges(store::Record& record, const store::DerivedFigure& figure, const FigureChanges& queued);

}  // namespace kaveno::sync
