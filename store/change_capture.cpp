// Capture itself: the queue entry written beside each change of a
// synchronised table, and the switches that spare a change from it.

#include "store/change_capture.h"

#include "store/clock.h"
#include "store/store_impl.h"

namespace kaveno::store {

namespace {

// Dumping a string Record gives a quoted JSON string literal with Record's escaping applied, ready
// to splice into the hand-built entry text.
std::string jsonText(std::string_view text) { return Record(std::string(text)).dump(); }

}  // namespace

// An active pause overrides everything. An empty mark set skips building the lookup pair on the
// common path. Otherwise only the exact (table, key) that is marked is spared.
bool CaptureState::captures(std::string_view table, const Key& key) const {
  if (pauseDepth > 0) return false;
  if (appliedFromCloud.empty()) return true;
  return !appliedFromCloud.contains({std::string(table), key});
}

void Store::Impl::capture(const TableState& table, std::string_view action, const Key& key,
                          const std::string& data) {
  // Nothing is written for unsynchronised tables or when the store has no queue table.
  if (!table.synced || queueTable == nullptr || !captureState.captures(table.def.name, key)) return;
  std::string entry;
  entry.reserve(data.size() + 256);
  entry += "{\"tableName\":";
  entry += jsonText(table.def.name);
  entry += ",\"action\":\"";
  entry += action;
  entry += "\",\"data\":";
  // data is spliced in as already-dumped JSON text, not re-encoded.
  entry += data;
  entry += ",\"recordId\":";
  entry += keyText(key);
  entry += ",\"status\":\"pending\",\"retryCount\":0,\"errorMessage\":null,\"tenantId\":";
  entry += jsonText(captureState.tenantId);
  entry += ",\"createdAt\":";
  entry += jsonText(toIsoString(clock.now()));
  entry += '}';
  // The insert goes through the store's own connection, so the entry belongs to whatever
  // transaction the change is in. Parameter 1 is bound NULL, and parameter 2 receives the entry
  // text.
  auto query = conn->query(queueTable->insertSql);
  query.bindNull(1).bind(2, std::string_view(entry)).run();
}

void pauseSyncHooks(Store& store) { ++store.capture().pauseDepth; }

void resumeSyncHooks(Store& store) {
  // The guard stops an unmatched resume from driving the depth below zero.
  if (store.capture().pauseDepth > 0) --store.capture().pauseDepth;
}

void setCaptureTenantId(Store& store, std::string tenantId) { store.capture().tenantId = std::move(tenantId); }

SyncHooksPause::SyncHooksPause(Store& store) : store_(store) { pauseSyncHooks(store_); }

SyncHooksPause::~SyncHooksPause() { resumeSyncHooks(store_); }

ApplyingFromCloud::ApplyingFromCloud(Store& store, std::string table, Key key)
    : store_(store), mark_(std::move(table), std::move(key)) {
  store_.capture().appliedFromCloud.insert(mark_);
}

ApplyingFromCloud::~ApplyingFromCloud() {
  auto& marks = store_.capture().appliedFromCloud;
  // One occurrence is erased through its iterator rather than by value, so a nested mark for the
  // same row lasts until its own guard ends.
  if (const auto found = marks.find(mark_); found != marks.end()) marks.erase(found);
}

}  // namespace kaveno::store
