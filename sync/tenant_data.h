#pragma once
// A tenant's data on this device: the wipe (another device reset the tenant,
// or the device is signed in to another tenant), the remote-reset check, and
// the per-tenant "done once" lists of the first download, the foundational
// upload and the late backfill.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/device_storage.h"
#include "sync/cloud_client.h"

namespace kaveno::store {
class Store;
}

namespace kaveno::sync {

inline constexpr std::string_view kFirstPullKey = "kaveno_first_pull_v1";
inline constexpr std::string_view kFullPushKey = "kaveno_full_push_v1";
inline constexpr std::string_view kBackfillKey = "kaveno_backfill_019";
inline constexpr std::string_view kResetSeenKey = "kaveno_reset_seen";
// Tenants whose treasuries this device read again once, after balances came
// to follow the cloud whatever the edit times (pull.h, rereadTreasuriesOnce).
inline constexpr std::string_view kTreasuryRereadKey = "kaveno_treasury_reread_v1";

// Membership of a tenant in one of the JSON-array lists above.
bool tenantListed(const store::DeviceStorage& storage, std::string_view key, std::string_view tenantId);
void listTenant(store::DeviceStorage& storage, std::string_view key, std::string_view tenantId);

// Forgets the tenant's cursors, clears every table with capture paused (one
// transaction) and removes the shop's settings keys; the device id, the id
// band and the per-tenant lists stay.
void wipeLocalTenantData(store::Store& store, std::string_view tenantId);

// tenants.reset_at in milliseconds; nullopt when unreadable, null or absent.
std::optional<std::int64_t> readCloudResetTime(CloudClient& cloud, std::string_view tenantId);

// True when the cloud's reset time is later than the one seen: the device
// was wiped and the caller must stop and reload.
bool checkRemoteReset(store::Store& store, CloudClient& cloud, std::string_view tenantId);
void markResetSeenFromServer(store::DeviceStorage& storage, CloudClient& cloud, std::string_view tenantId);

// The account's tenant at sign-in: a device bound to another tenant is wiped
// before the new identity is stored (true: the caller reloads). A device
// bound to none keeps its data for the foundational upload.
bool bindTenant(store::Store& store, std::string_view tenantId, std::string_view role);

}  // namespace kaveno::sync
