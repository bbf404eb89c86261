#pragma once
// Pull: the cloud's rows of the synchronised tables into the local database.
// Per-table cursors (synced_at, local_id) in device storage under
// "sync_cursors_v1:{tenant}", pages of 1,000 rows in that order, each page
// applied in one local transaction with the merge rules of merge_rules.h and
// the (table, id) pairs marked as applied from the cloud so nothing is queued
// back. A row whose write fails ends the table's pull for now and stays after
// the cursor, so the next pull retries it.

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/device_storage.h"
#include "store/record.h"
#include "sync/cloud_client.h"
#include "sync/pending_figures.h"

namespace kaveno::store {
class Store;
}

namespace kaveno::sync {

inline constexpr int kPullPageSize = 1000;

struct SyncCursor {
  std::string syncedAt = "1970-01-01T00:00:00Z";
  std::int64_t localId = -1;
};

// "{synced_at}|{local_id}"; a text without the bar means local id -1.
SyncCursor parseCursor(std::string_view text);
std::string cursorText(const SyncCursor& cursor);

using CursorMap = std::map<std::string, SyncCursor, std::less<>>;  // by local table
std::string cursorsKey(std::string_view tenantId);  // "sync_cursors_v1:" + tenant
CursorMap readCursors(const store::DeviceStorage& storage, std::string_view tenantId);
// Stores one table's cursor, keeping the others' (a read, then a write; only
// the leader window pulls, so no other writer races it for this key).
void storeCursor(store::DeviceStorage& storage, std::string_view tenantId, std::string_view table,
                 const SyncCursor& cursor);
void clearSyncCursors(store::DeviceStorage& storage, std::string_view tenantId);

struct PullContext {
  store::Store& store;
  CloudClient& cloud;
  std::string tenantId;
};

struct TablePullResult {
  std::int64_t applied = 0;  // rows applied (tombstones and empty rows included)
  bool failedRow = false;    // a write failed; the cursor stops before it
};

// Pulls one table from `from` (the stored cursor when absent). Network and
// server errors are logged "[Sync] Pull error for {table}: …" and rethrown as
// CloudError so callers can tell offline from done.
TablePullResult pullTable(PullContext& context, std::string_view table,
                          const std::optional<SyncCursor>& from = std::nullopt);

// Builds the local record from one cloud row (the envelope) and merges it
// with the local one; nullopt when the row changes nothing (no local_id, no
// data). Tombstones are not handled here.
std::optional<store::Record> recordFromCloudRow(store::Store& store, std::string_view table,
                                                const nlohmann::json& row, const FigureChanges& queued);

// Applies one cloud row as a realtime change does: tombstone → delete, else
// build, merge, normalise the barcode and write, with the pair marked. A
// failed write throws (the caller logs it); the next pull brings the row again.
void applyCloudRow(store::Store& store, std::string_view table, const nlohmann::json& row);
// A realtime delete: removes the local record of the old row's local_id.
void applyCloudDelete(store::Store& store, std::string_view table, const nlohmann::json& oldRow);

// Reads the records `ids` of `table` from the cloud again and applies them as
// a pull does, leaving the cursor where it is. After the cloud took some of
// this device's movements, their records' figures must be read again: one
// applied while those movements were still queued counted them twice.
// Returns the number of rows applied; cloud failures throw CloudError.
std::int64_t refreshRecords(PullContext& context, std::string_view table, const std::set<store::RecordId>& ids);

// Moves the treasuries' cursor back to the start once per tenant and device
// (kTreasuryRereadKey), so the next pull reads every treasury row again. A
// device that kept its own copy of a balance by the older edit-time rule
// missed the cloud's balance for good; the re-read sets it right.
void rereadTreasuriesOnce(store::DeviceStorage& storage, std::string_view tenantId);

// Every synchronised table in order, from one snapshot of the cursors.
// Failures of one table are logged and do not stop the others. Returns the
// number of rows applied.
std::int64_t pullAllTables(PullContext& context);

// The first-run download: tables in groups of four, progress (done, 47)
// after each; a table's failure is logged "[Sync] فشل سحب …" and counts as
// done. Returns false when the backend is not reachable at all (every table
// failed with a network failure), so the caller does not record the download.
bool pullEverything(PullContext& context, const std::function<void(int done, int total)>& progress);

}  // namespace kaveno::sync
