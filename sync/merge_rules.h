#pragma once
// What a pulled record becomes when the device already holds a version of it.
// The cloud's copy wins, except where this device knows better:
//
// - staff: credentials never travel, so an incoming record is stripped of
//   pinHash, pinCode, passwordHash and password, and the local ones are kept;
// - treasuries: a local record edited later than the cloud copy (updatedAt,
//   ISO text or milliseconds, compared as times) keeps its own fields;
//   otherwise the cloud copy is taken;
// - shifts: a shift further along on this device (open < pending_review <
//   closed) keeps its local status, endTime, endingCash and notes, so an
//   older cloud copy never reopens a shift closed here;
// - products: inline images ("data:" URLs) that have not reached the image
//   service yet stay;
// - every other table: the cloud copy replaces the local record.
//
// Whatever the rule for the other fields, a treasury's balance and a
// product's stock are the cloud's figure plus this device's queued movements
// (pending_figures.h): never a local copy kept because of a time stamp.

#include <optional>
#include <string_view>

#include "store/record.h"
#include "sync/pending_figures.h"

namespace kaveno::sync {

// The credential fields of a staff record; they never come from the cloud.
inline constexpr std::string_view kStaffCredentialFields[] = {"pinHash", "pinCode", "passwordHash",
                                                              "password"};

// `incoming` is the cloud's record as the local table stores it (id set);
// `local` the record of the same id on this device, if any; `queued` the
// queued movements' changes of the table's figure (empty for other tables).
store::Record mergeIncoming(std::string_view table, store::Record incoming,
                            const std::optional<store::Record>& local, const FigureChanges& queued);

}  // namespace kaveno::sync
