/*
 * Builds the tenant profile payload and writes it to the tenant's cloud row. When that write
 * fails, it keeps a copy in device storage so that uploadPendingProfile can retry it later. Cloud
 * exceptions are caught and logged rather than rethrown, so callers only ever see a bool, a
 * PendingUpload value or nothing. A successful retry clears both pending keys before marking the
 * account onboarded.
 */
#include "sync/tenant_profile.h"

#include <chrono>
#include <exception>

#include "store/log.h"
#include "store/session_context.h"
#include "sync/cloud_client.h"

namespace kaveno::sync {

using nlohmann::json;

namespace {

// Time limit for the account metadata call only; the tenant row updates pass none.
constexpr auto kMetadataLimit = std::chrono::seconds(5);

void logIgnored(std::string_view what, const std::exception& error) {
  logLine("[StoreSetup]", std::string(what) + ": " + error.what());
}

// URL-encoding the id keeps characters such as '&' or '=' in it from changing the filter.
std::string tenantQuery(std::string_view tenantId) { return "id=eq." + urlEncode(tenantId); }

}  // namespace

void markAccountOnboarded(CloudClient& cloud) {
  try {
    cloud.authCall("PUT", "user", json{{"data", {{"onboarding_complete", true}}}}, kMetadataLimit);
  } catch (const std::exception& error) {
    logIgnored("onboarding_complete", error);
  }
}

bool sendTenantProfile(CloudClient& cloud, std::string_view tenantId, const store::Record& payload) {
  try {
    cloud.update("tenants", tenantQuery(tenantId), payload);
    return true;
  } catch (const std::exception& error) {
    logIgnored("tenant profile", error);
    return false;
  }
}

store::Record tenantProfilePayload(std::string_view name, std::string_view phone, std::string_view currency,
                            std::string_view onboardedAt) {
  // An empty phone is stored as null rather than an empty string, and store_type is always
  // "general".
  return store::Record{{"name", name},
                {"phone", phone.empty() ? store::Record(nullptr) : store::Record(phone)},
                {"currency", currency},
                {"store_type", "general"},
                {"onboarded_at", onboardedAt}};
}

void savePendingProfile(store::DeviceStorage& storage, const std::optional<std::string>& tenantId,
                        const store::Record& payload, std::string_view savedAt) {
  // A missing id and an empty id are treated alike, since a profile saved under no tenant could
  // never match the identity check on upload.
  if (!tenantId || tenantId->empty()) {
    logLine("[PendingTenantProfile]", "لا هوية مستأجر — لا حفظ");
    return;
  }
  storage.set(kPendingTenantProfileKey,
              store::Record{{"tenantId", *tenantId}, {"payload", payload}, {"savedAt", savedAt}}.dump());
}

void clearPendingProfile(store::DeviceStorage& storage) {
  storage.remove(kPendingTenantProfileKey);
  // The setup flag goes with the profile, so no pending marker outlives it.
  storage.remove(kSetupTenantSyncPendingKey);
}

PendingUpload uploadPendingProfile(store::DeviceStorage& storage, CloudClient* cloud) {
  const auto stored = storage.get(kPendingTenantProfileKey);
  if (!stored) return PendingUpload::Nothing;
  // Parsing with exceptions off turns malformed text into a non-object value, which the
  // readability check below drops instead of throwing.
  const json pending = json::parse(*stored, nullptr, false);
  const auto identity = store::syncIdentity(storage);
  const bool readable = pending.is_object() && pending.contains("tenantId") && pending["tenantId"].is_string();
  if (!readable || (identity && pending["tenantId"] != identity->tenantId) ||
      !(pending.contains("payload") && pending["payload"].is_object())) {
    clearPendingProfile(storage);
    return PendingUpload::Dropped;
  }
  // Without a tenant to compare with, the profile may still be this device's.
  if (!identity || !cloud || !cloud->config().configured()) return PendingUpload::Kept;
  try {
    // A row onboarded meanwhile (another device, a later setup) keeps its own profile.
    cloud->update("tenants", tenantQuery(identity->tenantId) + "&onboarded_at=is.null", pending["payload"]);
  } catch (const std::exception& error) {
    logIgnored("pending tenant profile", error);
    return PendingUpload::Kept;
  }
  clearPendingProfile(storage);
  // Runs after clearing and swallows its own failures, so Uploaded is returned even if the flag is
  // not set.
  markAccountOnboarded(*cloud);
  return PendingUpload::Uploaded;
}

}  // namespace kaveno::sync
