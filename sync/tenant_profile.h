#pragma once
// The tenant's profile row in the cloud (name, phone, currency, store type,
// onboarding time), written when a shop is set up. A profile that could not
// reach the cloud waits in device storage ("kaveno_pending_tenant_profile_v1")
// until uploadPendingProfile() succeeds, at a later start or when the network
// returns. Cloud calls go through the given client; a null client means no
// cloud.

#include <optional>
#include <string>
#include <string_view>

#include "store/device_storage.h"
#include "store/record.h"

namespace kaveno::sync {

class CloudClient;

inline constexpr std::string_view kPendingTenantProfileKey = "kaveno_pending_tenant_profile_v1";
inline constexpr std::string_view kSetupTenantSyncPendingKey = "kaveno_setup_tenant_sync_pending";

// {name, phone or null, currency, store_type, onboarded_at}.
store::Record tenantProfilePayload(std::string_view name, std::string_view phone, std::string_view currency,
                                   std::string_view onboardedAt);

// Writes the profile to the tenant's row; false (logged) when the cloud
// refuses it or cannot be reached.
bool sendTenantProfile(CloudClient& cloud, std::string_view tenantId, const store::Record& payload);

// Marks the signed-in account as onboarded; a failure only costs the flag,
// which the next setup check does not read.
void markAccountOnboarded(CloudClient& cloud);

// Keeps the profile for a later upload; without a tenant nothing is kept.
void savePendingProfile(store::DeviceStorage& storage, const std::optional<std::string>& tenantId,
                        const store::Record& payload, std::string_view savedAt);
void clearPendingProfile(store::DeviceStorage& storage);

enum class PendingUpload { Nothing, Uploaded, Dropped, Kept };

// Sends the pending profile of the current tenant, only to a tenant row not
// yet onboarded. Unreadable profiles, those of another tenant and those
// without an object payload are dropped.
PendingUpload uploadPendingProfile(store::DeviceStorage& storage, CloudClient* cloud);

}  // namespace kaveno::sync
