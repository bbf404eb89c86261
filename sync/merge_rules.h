#pragma once
// What a pulled record becomes when the device already holds a version of it.
// The cloud's copy wins, except where this device knows better:
//
// - staff: credentials never travel, so an incoming record is stripped of
//   pinHash, pinCode, passwordHash and password, and the local ones are kept;
// - treasuries: a local record edited later than the cloud copy (updatedAt,
//   ISO text or milliseconds, compared as times) is kept whole; otherwise
//   the cloud copy is taken with the cloud's balance (a missing one is 0):
//   the cloud applies every pushed treasury movement once;
// - shifts: a shift further along on this device (open < pending_review <
//   closed) keeps its local status, endTime, endingCash and notes, so an
//   older cloud copy never reopens a shift closed here;
// - products: inline images ("data:" URLs) that have not reached the image
//   service yet stay, and the local stock stays while the product has stock
//   movements waiting to be pushed (the cloud's stock does not count them
//   yet);
// - every other table: the cloud copy replaces the local record.

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include "store/record.h"

namespace kaveno::sync {

// The credential fields of a staff record; they never come from the cloud.
inline constexpr std::string_view kStaffCredentialFields[] = {"pinHash", "pinCode", "passwordHash",
                                                              "password"};

// `incoming` is the cloud's record as the local table stores it (id set);
// `local` the record of the same id on this device, if any.
store::Record mergeIncoming(std::string_view table, store::Record incoming,
                            const std::optional<store::Record>& local,
                            const std::set<std::int64_t>& productsWithMovements);

}  // namespace kaveno::sync
