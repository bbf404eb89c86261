// Wipes, the remote-reset check and tenant binding.

#include "sync/tenant_data.h"

#include <array>

#include "store/change_capture.h"
#include "store/log.h"
#include "store/session_context.h"
#include "store/store.h"
#include "sync/iso_time.h"
#include "sync/pull.h"

namespace kaveno::sync {

namespace {

using nlohmann::json;

// The shop's own keys; the device's identity stays.
constexpr std::array<std::string_view, 8> kShopKeys = {
    "appSettings",         "appSettings_syncedAt", "appCurrency",
    "appCustomCurrencies", "appExchangeRates",     "appExchangeRatesUpdatedAt",
    "kaveno_pending_tenant_profile_v1", "pos-held-tickets",
};

// Always hands back a JSON array: a missing key, text that fails to parse (parsing is told not to
// throw) or a parsed value that is not an array all give an empty one. Callers can therefore
// iterate and append without checks.
json readList(const store::DeviceStorage& storage, std::string_view key) {
  const auto text = storage.get(key);
  if (!text) return json::array();
  json list = json::parse(*text, nullptr, false);
  return list.is_array() ? list : json::array();
}

// Reads the reset time this device last acted on, in milliseconds. A missing key gives nullopt,
// and so does text that std::stoll rejects as non-numeric or out of range. Either way the caller
// treats it as never seen.
std::optional<std::int64_t> storedResetSeen(const store::DeviceStorage& storage) {
  const auto text = storage.get(kResetSeenKey);
  if (!text) return std::nullopt;
  try {
    return std::stoll(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// Entries that are not strings are skipped rather than treated as errors, so a list holding stray
// values still answers for its string members.
bool tenantListed(const store::DeviceStorage& storage, std::string_view key, std::string_view tenantId) {
  for (const auto& entry : readList(storage, key)) {
    if (entry.is_string() && entry.get_ref<const std::string&>() == tenantId) return true;
  }
  return false;
}

// Appends only when absent, so a tenant appears at most once. If the stored text was unreadable,
// readList gives an empty array, and the saved list then holds only this tenant.
void listTenant(store::DeviceStorage& storage, std::string_view key, std::string_view tenantId) {
  if (tenantListed(storage, key, tenantId)) return;
  json list = readList(storage, key);
  list.push_back(tenantId);
  storage.set(key, list.dump());
}

// Cursors go first, so the next pull for this tenant starts from the beginning.
void wipeLocalTenantData(store::Store& store, std::string_view tenantId) {
  store::DeviceStorage& storage = store.deviceStorage();
  clearSyncCursors(storage, tenantId);
  {
    // The pause spans the whole clear, so capture records nothing for the emptied tables.
    store::SyncHooksPause pause(store);
    try {
      store.transaction(store::TableScope::everything(), [&] {
        for (const auto& table : store.tableNames()) store.clear(table);
      });
    } catch (const std::exception& error) {
      // A failed clear is logged and swallowed, and the settings keys below are removed anyway.
      logLine("[TenantWipe]", std::string("تعذّر مسح بعض الجداول: ") + error.what());
    }
  }
  for (const auto key : kShopKeys) storage.remove(key);
}

// Uses the first row only; an empty or non-array answer, or a reset_at that timeOf cannot read,
// gives nullopt.
std::optional<std::int64_t> readCloudResetTime(CloudClient& cloud, std::string_view tenantId) {
  const json rows = cloud.select("tenants", "select=reset_at&id=eq." + urlEncode(tenantId));
  if (!rows.is_array() || rows.empty()) return std::nullopt;
  const auto time = timeOf(rows[0].value("reset_at", json()));
  if (!time) return std::nullopt;
  return millisecondsOf(*time);
}

// Wipes only when the cloud's time is strictly later than the stored one. With seen 1000 and cloud
// 1000 it returns false; with cloud 1001 it wipes and stores 1001, so the next check returns
// false. With nothing stored, any readable reset time wipes. A failure from the cloud call is
// logged and returns false, so the device keeps its data.
bool checkRemoteReset(store::Store& store, CloudClient& cloud, std::string_view tenantId) {
  try {
    const auto resetAt = readCloudResetTime(cloud, tenantId);
    store::DeviceStorage& storage = store.deviceStorage();
    if (!resetAt) return false;
    if (const auto seen = storedResetSeen(storage); seen && *resetAt <= *seen) return false;
    logLine("[Sync]", "إعادة ضبط المصنع من جهاز آخر — مسح هذا الجهاز");
    wipeLocalTenantData(store, tenantId);
    // Stored after the wipe, so it is recorded even when the table clear only logged a failure.
    storage.set(kResetSeenKey, std::to_string(*resetAt));
    return true;
  } catch (const std::exception& error) {
    logLine("[Sync]", std::string("تعذّر فحص إعادة الضبط: ") + error.what());
    return false;
  }
}

// Leaves the stored value untouched when the cloud has no reset time; unlike checkRemoteReset, it
// catches nothing.
void markResetSeenFromServer(store::DeviceStorage& storage, CloudClient& cloud, std::string_view tenantId) {
  if (const auto resetAt = readCloudResetTime(cloud, tenantId)) storage.set(kResetSeenKey, std::to_string(*resetAt));
}

bool bindTenant(store::Store& store, std::string_view tenantId, std::string_view role) {
  store::DeviceStorage& storage = store.deviceStorage();
  const auto current = store::syncIdentity(storage);
  // An identity with an empty tenant id counts as unbound, like no identity at all.
  const bool otherTenant = current && !current->tenantId.empty() && current->tenantId != tenantId;
  // Wipes under the old tenant's id, so that tenant's cursors are the ones cleared.
  if (otherTenant) wipeLocalTenantData(store, current->tenantId);
  store::setSyncIdentity(storage, {std::string(tenantId), std::string(role)});
  // Changes captured from here on carry the new tenant.
  setCaptureTenantId(store, std::string(tenantId));
  return otherTenant;
}

}  // namespace kaveno::sync
