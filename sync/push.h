#pragma once
// Push: the sync queue's entries to the cloud as envelope rows, plus the bulk
// uploads (the whole catalogue, every table, the late backfill).
//
// A pass claims up to 50 "pending" entries by marking them "processing" in
// one transaction (so two programs never send the same entry), sends each
// table's entries as one batched upsert on (tenant_id, local_id) — the last
// entry of a record wins, as it would one by one — and deletes the entries
// the cloud took. A batch the server refuses is retried entry by entry so one
// bad record does not hold back the others. A refused entry is kept with
// status "error" and retried after a back-off; it is never dropped. A network
// failure returns the claimed entries to "pending" untouched: being offline
// is not a failed attempt.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "store/device_storage.h"
#include "store/record.h"
#include "sync/cloud_client.h"

namespace kaveno::store {
class Store;
}

namespace kaveno::sync {

inline constexpr int kPushBatch = 50;
inline constexpr int kBulkBatch = 200;
inline constexpr std::string_view kPendingImagesKey = "kaveno_pending_image_uploads";

struct PushContext {
  store::Store& store;
  CloudClient& cloud;
  std::string tenantId;
  bool online = true;    // picture uploads need a connection
  bool signedIn = true;  // and a signed-in session
};

struct PushPassResult {
  int pushed = 0;        // entries the cloud took
  int refused = 0;       // entries the server refused this pass (now "error")
  bool offline = false;  // the pass stopped at a network failure
  std::int64_t refreshed = 0;  // products and treasuries read again (below)
};

// After the cloud took movements, the products and treasuries they move are
// read again from the cloud (refreshRecords of pull.h): the cloud applied
// them on arrival, and a copy pulled while they were still queued counted
// them twice. A failed read is logged; the next pull or realtime row of the
// record sets its figure right.
PushPassResult pushPass(PushContext& context);

// --- Queue upkeep.

struct QueueCounts {
  std::int64_t pending = 0;
  std::int64_t processing = 0;
  std::int64_t errors = 0;
};
QueueCounts queueCounts(store::Store& store);

// Keeps only the newest "pending" or "error" entry of each record; returns
// how many were removed.
std::int64_t compactQueue(store::Store& store);
// Back-off of an entry refused `retryCount` times: 3^retryCount × 10 s, at
// most an hour.
std::chrono::seconds retryDelay(std::int64_t retryCount);
// "error" entries whose back-off has passed since their last failure go back
// to "pending"; returns how many.
std::int64_t releaseDueErrors(store::Store& store, std::chrono::system_clock::time_point now);
// Entries left "processing" by a program that stopped mid-pass.
std::int64_t resetProcessingEntries(store::Store& store);
void clearSyncQueue(store::Store& store);

// --- Pictures.

// A picture held inline: "data:image/png;base64,…".
struct DecodedImage {
  std::string mimeType;
  std::string extension;  // "png", "jpeg", …
  std::string bytes;
};
// nullopt for anything but a base64 data URL. A URL that names no type
// ("data:;base64,…") is taken for a JPEG with the extension "jpg".
std::optional<DecodedImage> decodeDataUrl(const std::string& url);

// Uploads the inline pictures of a product (image and images) to the image
// service. Uploaded ones are replaced by their URL in the returned record;
// failed ones stay inline there (the payload leaves them out) and set the
// pending-pictures flag. Nothing is tried offline or signed out.
store::Record uploadInlineImages(PushContext& context, const store::Record& product,
                                 store::DeviceStorage& storage);
// Up to five products still holding inline pictures get them uploaded and
// their URLs written back (queued as ordinary updates); clears the flag when
// none is left.
void retryPendingImages(PushContext& context, store::DeviceStorage& storage);

// --- Bulk uploads. Each returns true when every batch went through.

using Progress = std::function<void(int done, int total)>;

// Products the cloud lacks, with their stock less the queued movements the
// cloud has not applied yet. Never overwrites a cloud product.
bool pushAllProducts(PushContext& context, store::DeviceStorage& storage);
// Every record of every synchronised table in batches of 200; insertOnly
// leaves rows the cloud already has untouched. Throws UserError without a
// backend or a tenant.
bool pushAllLocalData(PushContext& context, store::DeviceStorage& storage, bool insertOnly,
                      const Progress& progress = {});
// The tables that joined synchronisation late, insert-only; stops at the
// first failed batch.
bool backfillLateTables(PushContext& context);
std::span<const std::string_view> lateTables();

}  // namespace kaveno::sync
