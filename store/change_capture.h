#pragma once
// Change capture: every insert, update and delete on a synchronised table
// (sync_policy.h) adds its `syncQueue` entry inside the same SQLite
// transaction as the change, so a change that commits always has its entry and
// a change that rolls back never leaves one. The push engine uploads entries.
//
// Entry: tableName, action ("insert", "update", "delete"), data (insert and
// update: the whole record after the change, with its id; delete: {id}),
// recordId, status "pending", retryCount 0, errorMessage null, tenantId (set
// by the session through setCaptureTenantId; empty until then), createdAt.
//
// Nothing is captured while the hooks are paused (migrations, restore, reset,
// seeding, the id band), for a (table, id) being applied from the cloud, for a
// product update whose only changed field is `stock` (stock reaches the cloud
// through movements), nor by Store::clear. The switches belong to one Store
// and to the thread that uses it.

#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "store/record.h"

namespace kaveno::store {

class Store;

struct CaptureState {
  int pauseDepth = 0;  // pauses nest; capture resumes when the last one ends
  std::string tenantId;
  std::multiset<std::pair<std::string, Key>> appliedFromCloud;  // marks nest

  bool captures(std::string_view table, const Key& key) const;
};

void pauseSyncHooks(Store& store);
void resumeSyncHooks(Store& store);
void setCaptureTenantId(Store& store, std::string tenantId);

// Pauses capture for its lifetime.
class SyncHooksPause {
 public:
  explicit SyncHooksPause(Store& store);
  ~SyncHooksPause();
  SyncHooksPause(const SyncHooksPause&) = delete;
  SyncHooksPause& operator=(const SyncHooksPause&) = delete;

 private:
  Store& store_;
};

// Marks one (table, id) as being applied from the cloud for its lifetime, so
// writing the pulled row does not queue it back up.
class ApplyingFromCloud {
 public:
  ApplyingFromCloud(Store& store, std::string table, Key key);
  ~ApplyingFromCloud();
  ApplyingFromCloud(const ApplyingFromCloud&) = delete;
  ApplyingFromCloud& operator=(const ApplyingFromCloud&) = delete;

 private:
  Store& store_;
  std::pair<std::string, Key> mark_;
};

}  // namespace kaveno::store
