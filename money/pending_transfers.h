#pragma once
// Review of the shift transfers that arrive from the cloud (`pendingTransfers`):
// an administrator moves a closed shift's cash to its destination treasury,
// possibly with another amount than expected, or skips it. Either way the
// shift, when it still waits for review, is closed.

#include <cstdint>
#include <string>
#include <vector>

#include "store/random_source.h"
#include "store/record.h"

namespace kaveno::store {
class Store;
}

namespace kaveno::money {

using store::Record;

// The transfers still waiting, by id.
std::vector<Record> pendingTransfersToReview(store::Store& store);

// The transfer between the two treasuries, the review and the shift's closing
// in one transaction: all of it or none. A transfer already reviewed is
// refused ("تمت مراجعة هذا التحويل مسبقاً"), so a second tap or a retry moves
// no money. Both movements carry the reference "pending-transfer-{id}", which
// lets the cloud apply the transfer once when two devices executed it offline.
// Returns the reviewed record.
Record executePendingTransfer(store::Store& store, std::int64_t transferId, double amount, const std::string& reviewer,
                              store::RandomSource& random = store::cryptoRandom());

Record skipPendingTransfer(store::Store& store, std::int64_t transferId, const std::string& reviewer);

}  // namespace kaveno::money
