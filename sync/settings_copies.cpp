/*
 * Builds the two cloud copies of the application settings, merges pulled copies into the device's
 * settings, and keeps the applied cloud version stamp in device storage. Lock credentials and the
 * exchange-rate feed's address and key are stripped when copies are made, and when settings are
 * stored from a pull. A pulled `settings` row is merged only when its updated_at, in milliseconds,
 * is later than "appSettings_syncedAt"; a push stores the stamp the cloud returns.
 * SettingsCopyScheduler runs one worker thread that waits until each copy's due time and calls its
 * push, one at a time, with the mutex released.
 */
#include "sync/settings_copies.h"

#include <array>
#include <charconv>
#include <exception>
#include <string>

#include "store/app_settings.h"
#include "store/log.h"
#include "sync/iso_time.h"

namespace kaveno::sync {

namespace {

using store::Record;

// Log prefix for the `settings` copy's push and pull failures.
constexpr std::string_view kStoreSettingsTag = "[StoreSettings]";
// Log prefix for the `tenant_settings` copy and for push errors caught by the scheduler.
constexpr std::string_view kSettingsTag = "[Settings]";

// Hashes of the lock passwords: they open this device and stay on it.
constexpr std::array kLockCredentialKeys = {std::string_view("adminPassword"), std::string_view("employeePassword")};

// The shop-wide sections a device takes from `tenant_settings` at sign-in.
constexpr std::array kTenantSections = {
    std::string_view("appearance"), std::string_view("companyInfo"), std::string_view("general"),
    std::string_view("invoice"),    std::string_view("lockScreen"),  std::string_view("loyalty"),
    std::string_view("prayerTimes"),
};

// Converts between nlohmann::json and Record by dumping to text and parsing it again, so the two
// JSON types never have to be assigned to each other directly.
Record toRecord(const nlohmann::json& value) { return Record::parse(value.dump()); }
nlohmann::json toJson(const Record& value) { return nlohmann::json::parse(value.dump()); }

// Only an object security section is touched; a missing or non-object one is left as it is.
void dropLockCredentials(Record& settings) {
  auto security = settings.find("security");
  if (security == settings.end() || !security->is_object()) return;
  for (const auto key : kLockCredentialKeys) security->erase(std::string(key));
}

// The feed's address and key come from each device's environment on every
// read; neither a copy nor the device file carries them.
void dropDeploymentSettings(Record& settings) {
  // A missing or non-object exchangeRates entry is left as it is; only the two deployment keys are
  // removed.
  auto rates = settings.find("exchangeRates");
  if (rates == settings.end() || !rates->is_object()) return;
  rates->erase("apiKey");
  rates->erase("apiUrl");
}

// Puts back exactly the lock credentials `local` had (none stays none).
void keepLocalLockCredentials(Record& merged, const Record& local) {
  // operator[] creates a missing security entry, and a non-object one is replaced by an empty
  // object, so the credential keys can be set or erased. Example: local holds only adminPassword
  // "a" and the copy brought both keys, so the result is adminPassword "a" and no
  // employeePassword.
  Record& security = merged["security"];
  if (!security.is_object()) security = Record::object();
  const auto localSecurity = local.find("security");
  for (const auto key : kLockCredentialKeys) {
    const std::string name(key);
    if (localSecurity != local.end() && localSecurity->is_object() && localSecurity->contains(name)) {
      security[name] = (*localSecurity)[name];
    } else {
      security.erase(name);
    }
  }
}

// One level deep: each key of `source` replaces the whole value under that key. Example: target
// {"paperSize":"58mm","footerText":"a"} and source {"footerText":"b"} give
// {"paperSize":"58mm","footerText":"b"}. A null or non-object target becomes an empty object
// first.
void layKeys(Record& target, const Record& source) {
  if (!target.is_object()) target = Record::object();
  for (const auto& [key, value] : source.items()) target[key] = value;
}

// Both pull paths store through here, so a pulled copy never writes the feed's apiKey or apiUrl
// into the device file.
void storeSettings(store::DeviceStorage& storage, Record settings) {
  dropDeploymentSettings(settings);
  storage.set(store::kAppSettingsKey, settings.dump());
}

// Stored as decimal text; settingsSyncedAt reads it back with from_chars.
void storeSyncedAt(store::DeviceStorage& storage, std::int64_t millis) {
  storage.set(kSettingsSyncedAtKey, std::to_string(millis));
}

// Reads the stored settings at call time, merges `extra` over them, and writes the result back.
void applyExtra(store::DeviceStorage& storage, const nlohmann::json& extra) {
  storeSettings(storage, mergeSettingsCopy(store::readAppSettings(storage), toRecord(extra)));
}

// The tenant id is URL-encoded so it cannot add or break query parameters.
std::string tenantFilter(std::string_view tenantId) { return "tenant_id=eq." + urlEncode(tenantId); }

// The version stamp of a cloud row: its updated_at in milliseconds.
std::optional<std::int64_t> versionOf(const nlohmann::json& row) {
  // A non-object row, or a missing or non-string updated_at, gives no version; so does a string
  // parseIsoTime rejects, such as "yesterday".
  if (!row.is_object() || !row.contains("updated_at") || !row["updated_at"].is_string()) return std::nullopt;
  const auto time = parseIsoTime(row["updated_at"].get_ref<const std::string&>());
  if (!time) return std::nullopt;
  return millisecondsOf(*time);
}

}  // namespace

// Works on a copy, so the caller's settings keep the credentials. The scale section is dropped
// only in this copy.
Record settingsCloudCopy(const Record& settings) {
  Record copy = settings;
  copy.erase("scale");
  dropLockCredentials(copy);
  dropDeploymentSettings(copy);
  return copy;
}

// Keeps the scale section; layTenantSettings never reads it on the receiving side.
Record tenantSettingsCopy(const Record& settings) {
  Record copy = settings;
  dropLockCredentials(copy);
  dropDeploymentSettings(copy);
  return copy;
}

// When `extra` is not an object, `local` is returned unchanged.
Record mergeSettingsCopy(const Record& local, const Record& extra) {
  Record merged = local;
  if (!extra.is_object()) return merged;
  for (const auto& [section, value] : extra.items()) {
    if (section == "scale") continue;
    // A security section that is not an object would take the lock
    // credentials with it.
    if (section == "security" && !value.is_object()) continue;
    // Object meets object: keys are laid one by one. Anything else replaces the whole entry; for
    // example "sales":[1,2] replaces the local sales entry, and a section unknown here is added.
    if (value.is_object() && merged.contains(section) && merged[section].is_object()) {
      layKeys(merged[section], value);
    } else {
      merged[section] = value;
    }
  }
  // Runs after every section is laid, so credentials from `extra` are either overwritten with the
  // local ones or erased.
  keepLocalLockCredentials(merged, local);
  return merged;
}

// Only the sections in kTenantSections, and only where `data` holds an object, reach the result.
Record layTenantSettings(const Record& local, const Record& data) {
  Record laid = local;
  if (!data.is_object()) return laid;
  for (const auto section : kTenantSections) {
    const auto found = data.find(std::string(section));
    if (found == data.end() || !found->is_object()) continue;
    // operator[] creates a missing section as null, and layKeys turns it into an object.
    layKeys(laid[std::string(section)], *found);
  }
  return laid;
}

std::optional<std::int64_t> settingsSyncedAt(const store::DeviceStorage& storage) {
  const auto text = storage.get(kSettingsSyncedAtKey);
  // A missing or empty value means nothing has been applied yet.
  if (!text || text->empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The whole text must be a number: "12abc" stops parsing early and gives no version.
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

bool isNewerSettingsVersion(const store::DeviceStorage& storage, std::int64_t updatedAtMillis) {
  const auto held = settingsSyncedAt(storage);
  // Example: with 1000 held, a stamp of 1000 is not newer and 1001 is; with nothing held, any
  // stamp is newer.
  return !held || updatedAtMillis > *held;
}

bool pushSettingsCopy(const SettingsCopyContext& context) {
  if (!context.active()) return false;
  try {
    // The row is keyed by the fixed id and the tenant; updated_at comes from the context's clock.
    const nlohmann::json row = {
        {"id", kSettingsRowId},
        {"tenant_id", context.tenantId},
        {"extra", toJson(settingsCloudCopy(store::readAppSettings(context.storage)))},
        {"updated_at", store::toIsoString(context.clock.now())},
    };
    // The held version is taken from what the cloud returns rather than from the local clock, so
    // this device's next pull compares equal and reports UpToDate.
    const nlohmann::json written = context.cloud.upsert("settings", row, "id,tenant_id", false, "updated_at");
    // The reply may be an array of rows or a single object; the first row, or the object itself,
    // is used.
    const nlohmann::json& first = written.is_array() && !written.empty() ? written.front() : written;
    // When the reply carries no readable updated_at, the held version stays as it was and the push
    // still counts as done.
    if (const auto version = versionOf(first)) storeSyncedAt(context.storage, *version);
    return true;
  } catch (const std::exception& error) {
    logLine(kStoreSettingsTag, std::string("تعذّر الرفع: ") + error.what());
    return false;
  }
}

SettingsPull pullSettingsCopy(const SettingsCopyContext& context) {
  if (!context.active()) return SettingsPull::Inactive;
  nlohmann::json rows;
  try {
    // Asks only for the tenant's "general" row, with the two columns needed here.
    rows = context.cloud.select("settings", "select=extra,updated_at&id=eq." + std::string(kSettingsRowId) + "&" +
                                                tenantFilter(context.tenantId));
  } catch (const std::exception& error) {
    logLine(kStoreSettingsTag, std::string("تعذّر الجلب: ") + error.what());
    return SettingsPull::Failed;
  }
  // No row in the cloud yet: this device's settings become the first copy, and the result reports
  // whether that push worked.
  if (!rows.is_array() || rows.empty()) {
    return pushSettingsCopy(context) ? SettingsPull::Pushed : SettingsPull::Failed;
  }
  const nlohmann::json& row = rows.front();
  const auto updatedAt = versionOf(row);
  // A row with no readable stamp or no extra is reported as UpToDate, not as a failure.
  if (!updatedAt || !row.contains("extra") || row["extra"].is_null()) return SettingsPull::UpToDate;
  if (!isNewerSettingsVersion(context.storage, *updatedAt)) return SettingsPull::UpToDate;
  try {
    // The merge comes before the stamp is stored; if the merge throws, the old stamp stays and the
    // next pull tries again.
    applyExtra(context.storage, row["extra"]);
    storeSyncedAt(context.storage, *updatedAt);
  } catch (const std::exception& error) {
    logLine(kStoreSettingsTag, std::string("تعذّر الجلب: ") + error.what());
    return SettingsPull::Failed;
  }
  return SettingsPull::Applied;
}

bool applySettingsRow(store::DeviceStorage& storage, std::string_view tenantId, const nlohmann::json& row) {
  // A row without an id, or with any id other than "general", is ignored.
  if (!row.is_object() || row.value("id", std::string()) != kSettingsRowId) return false;
  // A row without tenant_id passes this check; a row that has one must match `tenantId` exactly.
  if (row.contains("tenant_id") &&
      !(row["tenant_id"].is_string() && row["tenant_id"].get_ref<const std::string&>() == tenantId)) {
    return false;
  }
  if (!row.contains("extra") || row["extra"].is_null()) return false;
  const auto updatedAt = versionOf(row);
  if (!updatedAt || !isNewerSettingsVersion(storage, *updatedAt)) return false;
  // There is no catch here; an exception from storage or parsing goes to the caller.
  applyExtra(storage, row["extra"]);
  storeSyncedAt(storage, *updatedAt);
  return true;
}

bool pushTenantSettingsCopy(const SettingsCopyContext& context) {
  if (!context.active()) return false;
  try {
    const nlohmann::json row = {
        {"tenant_id", context.tenantId},
        {"data", toJson(tenantSettingsCopy(store::readAppSettings(context.storage)))},
        {"updated_at", store::toIsoString(context.clock.now())},
    };
    // Upserted on tenant_id alone. The reply is not read, and no version is kept for this copy.
    context.cloud.upsert("tenant_settings", row, "tenant_id");
    return true;
  } catch (const std::exception& error) {
    logLine(kSettingsTag, std::string("push error: ") + error.what());
    return false;
  }
}

bool pullTenantSettingsCopy(const SettingsCopyContext& context) {
  if (!context.active()) return false;
  try {
    const nlohmann::json rows = context.cloud.select("tenant_settings", "select=data&" + tenantFilter(context.tenantId));
    // No row, or a row without data, returns false without logging.
    if (!rows.is_array() || rows.empty() || !rows.front().contains("data")) return false;
    const Record data = toRecord(rows.front()["data"]);
    if (!data.is_object()) return false;
    // Read, lay and store happen inside the try, so a failure at any step leaves the stored
    // settings unchanged and returns false.
    storeSettings(context.storage, layTenantSettings(store::readAppSettings(context.storage), data));
    return true;
  } catch (const std::exception& error) {
    logLine(kSettingsTag, std::string("pull error: ") + error.what());
    return false;
  }
}

// --- SettingsCopyScheduler

SettingsCopyScheduler::SettingsCopyScheduler(Push pushSettings, Push pushTenantSettings, SettingsCopyDelays delays)
    : settings_{std::move(pushSettings), delays.settings, std::nullopt},
      tenantSettings_{std::move(pushTenantSettings), delays.tenantSettings, std::nullopt},
      worker_([this] { run(); }) {}

// stopping_ is set under the lock so the worker cannot check it and then miss the notify. join()
// waits for a push that is already running; pushes still waiting are dropped after the worker's
// loop ends.
SettingsCopyScheduler::~SettingsCopyScheduler() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void SettingsCopyScheduler::settingsChanged(SettingsChangeOrigin origin) {
  // Returns before taking the lock, so a cloud-originated change moves no due time and wakes no
  // one.
  if (origin == SettingsChangeOrigin::Cloud) return;
  {
    std::lock_guard lock(mutex_);
    const Time now = std::chrono::steady_clock::now();
    // Each change restarts both delays from now. Example with delays 2000 and 1000 ms: changes at
    // 0 and 1500 ms make tenantSettings due at 2500 and settings at 3500.
    settings_.due = now + settings_.delay;
    tenantSettings_.due = now + tenantSettings_.delay;
  }
  wake_.notify_all();
}

// Idle means nothing is running and neither copy has a due time.
bool SettingsCopyScheduler::idleLocked() const { return !pushing_ && !settings_.due && !tenantSettings_.due; }

void SettingsCopyScheduler::waitUntilIdle() {
  std::unique_lock lock(mutex_);
  // stopping_ is part of the condition so a waiter also returns during shutdown.
  wake_.wait(lock, [this] { return idleLocked() || stopping_; });
}

void SettingsCopyScheduler::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    Copy* next = nullptr;
    // Picks the earlier due time; because the comparison is strict, tenantSettings, listed first,
    // wins a tie.
    for (Copy* copy : {&tenantSettings_, &settings_}) {
      if (copy->due && (!next || *copy->due < *next->due)) next = copy;
    }
    if (!next) {
      // Nothing is due: sleep until a change, a stop, or the end of a push.
      wake_.wait(lock);
      continue;
    }
    const Time due = *next->due;
    if (std::chrono::steady_clock::now() < due) {
      // A change meanwhile moves the due times; look again after any wake.
      wake_.wait_until(lock, due);
      continue;
    }
    // due is cleared before the lock is released, so a change made during the push sets a new due
    // time and causes a second push.
    next->due.reset();
    pushing_ = true;
    // The push runs without the lock, so settingsChanged and waitUntilIdle do not block on network
    // calls.
    lock.unlock();
    try {
      next->push();
    } catch (const std::exception& error) {
      logLine(kSettingsTag, std::string("push error: ") + error.what());
    }
    lock.lock();
    pushing_ = false;
    // Wakes waitUntilIdle, which may now find nothing due or running.
    wake_.notify_all();
  }
  // Pushes still waiting at shutdown are discarded here.
  settings_.due.reset();
  tenantSettings_.due.reset();
}

}  // namespace kaveno::sync
