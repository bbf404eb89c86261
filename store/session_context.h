#pragma once
// The context every operation runs in: this device's id, the tenant it is
// bound to with the member's role, the device's branch, and which records a
// branch-bound user sees. All of it lives in device storage under the key
// names the interface has always used, so it survives sign-outs and a wipe of
// the data tables.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/device_storage.h"
#include "store/random_source.h"
#include "store/record.h"

namespace kaveno::store {

class Store;

inline constexpr std::string_view kDeviceIdKey = "kaveno_device_id";
inline constexpr std::string_view kSyncIdentityKey = "kaveno_sync_identity";
inline constexpr std::string_view kDeviceBranchKey = "kaveno_device_branch";

// A random UUID v4 text ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx").
std::string newUuid(RandomSource& random);

// This device's id, created and stored at first need; never changes after.
std::string deviceId(DeviceStorage& storage, RandomSource& random = cryptoRandom());

struct SyncIdentity {
  std::string tenantId;
  std::string role;
};

// The stored identity; absent when missing or unreadable.
std::optional<SyncIdentity> syncIdentity(const DeviceStorage& storage);
void setSyncIdentity(DeviceStorage& storage, const SyncIdentity& identity);
void clearSyncIdentity(DeviceStorage& storage);

// The device's branch: a positive integer, or none (missing or unreadable).
std::optional<std::int64_t> deviceBranch(const DeviceStorage& storage);
// Throws UserError for an id that is not positive; none removes the key.
void setDeviceBranch(DeviceStorage& storage, std::optional<std::int64_t> branchId);

// "admin" and "owner" see every branch.
bool isAdminRole(std::string_view role);

// The `branches` record marked isDefault and not deleted (deletedAt set).
std::optional<std::int64_t> defaultBranchId(Store& store);

// The active, non-deleted branches an administrator may put this device in.
std::vector<Record> switchableBranches(Store& store);

struct BranchView {
  bool isAdmin = false;
  std::optional<std::int64_t> deviceBranchId;
  std::optional<std::int64_t> defaultBranchId;
};

// The view of the signed-in member on this device: administrator by the
// stored role, device branch from storage, default branch from the store.
BranchView branchViewOf(const DeviceStorage& storage, Store& store);

// Visible when the user is an administrator, or when the record's branchId
// (a record without one belongs to the default branch) equals the device
// branch. A device without a branch sees only what belongs to no branch.
bool isVisibleToBranch(const Record& record, const BranchView& view);
std::vector<Record> visibleToBranch(std::vector<Record> records, const BranchView& view);

}  // namespace kaveno::store
