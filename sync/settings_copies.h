#pragma once
// The two cloud copies of the application settings, so a shop's other devices
// (and a reinstalled one) get the same receipt, company and screen settings:
//
// - `settings`, row (id "general", tenant_id): extra = the settings without
//   the scale section (a scale belongs to one device's serial port), with
//   updated_at. Pulled at sign-in and live, only when newer than the version
//   last applied here ("appSettings_syncedAt", milliseconds).
// - `tenant_settings`, row tenant_id: data = the settings, with updated_at.
//   Pulled once at sign-in, a fixed list of sections laid over the local ones.
//
// Lock credentials (security.adminPassword, security.employeePassword: hashes
// of the lock passwords) never leave the device in either copy, and a pulled
// copy never replaces the ones stored here. The deployment settings of the
// exchange-rate feed are not copied either: every device reads them from its
// own environment.
//
// Every call does nothing without a configured backend and a tenant; cloud
// failures are logged and the local settings stay as they are. The local
// copy stays authoritative until a newer cloud version arrives.
//
// Threads: the push calls may run on the scheduler's thread while the pulls
// run on the caller's; device storage serialises each key's write, but a pull
// that merges while the interface changes a setting can lose that change.
// Callers run pulls and setting changes on one thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "store/clock.h"
#include "store/device_storage.h"
#include "store/record.h"
#include "sync/cloud_client.h"

namespace kaveno::sync {

inline constexpr std::string_view kSettingsSyncedAtKey = "appSettings_syncedAt";
inline constexpr std::string_view kSettingsRowId = "general";

// --- The copies themselves (no cloud involved).

// What goes into `settings`.extra: no scale section, no lock credentials.
store::Record settingsCloudCopy(const store::Record& settings);
// What goes into `tenant_settings`.data: no lock credentials.
store::Record tenantSettingsCopy(const store::Record& settings);

// `extra` laid over `local` section by section: the keys of an object section
// replace the local keys one by one, any other value replaces the whole
// entry. The scale section and the local lock credentials are never touched.
store::Record mergeSettingsCopy(const store::Record& local, const store::Record& extra);

// The sections appearance, companyInfo, general, invoice, lockScreen, loyalty
// and prayerTimes of `data` laid over `local` key by key; nothing else
// (security above all) changes.
store::Record layTenantSettings(const store::Record& local, const store::Record& data);

// "appSettings_syncedAt": the cloud version applied or pushed last; none when
// missing or unreadable.
std::optional<std::int64_t> settingsSyncedAt(const store::DeviceStorage& storage);

// True when a cloud version stamped `updatedAt` is later than the one held
// here (an equal one is not).
bool isNewerSettingsVersion(const store::DeviceStorage& storage, std::int64_t updatedAtMillis);

// --- Cloud calls.

struct SettingsCopyContext {
  store::DeviceStorage& storage;
  CloudClient& cloud;
  std::string tenantId;  // empty: not signed in to a tenant
  const store::Clock& clock = store::systemClock();

  bool active() const { return cloud.config().configured() && !tenantId.empty(); }
};

// Upserts the `settings` row and stores the updated_at the cloud gives back
// as "appSettings_syncedAt". False on failure (logged "[StoreSettings]
// تعذّر الرفع: …") or when inactive.
bool pushSettingsCopy(const SettingsCopyContext& context);

enum class SettingsPull {
  Inactive,  // no backend or no tenant
  UpToDate,  // the cloud version is not later than the one held here
  Applied,   // merged into the local settings: a change from the cloud
  Pushed,    // the cloud had no row; the local settings were pushed
  Failed,    // logged "[StoreSettings] تعذّر الجلب: …"
};

// The sign-in pull of the `settings` row. An Applied result is a change that
// came from the cloud: do not schedule a push for it.
SettingsPull pullSettingsCopy(const SettingsCopyContext& context);

// A row of `settings` heard on "tenant:{id}:settings": merged when it is the
// tenant's "general" row, carries extra and is newer than the version held
// here. True when applied (a change from the cloud: not to be pushed back).
bool applySettingsRow(store::DeviceStorage& storage, std::string_view tenantId, const nlohmann::json& row);

// Upserts the `tenant_settings` row; false on failure (logged "[Settings]
// push error: …") or when inactive.
bool pushTenantSettingsCopy(const SettingsCopyContext& context);

// The sign-in read of `tenant_settings`; true when its sections were laid
// over the local settings (a change from the cloud). Failures are logged
// "[Settings] pull error: …".
bool pullTenantSettingsCopy(const SettingsCopyContext& context);

// --- Debounced pushes.

enum class SettingsChangeOrigin { Local, Cloud };

struct SettingsCopyDelays {
  std::chrono::milliseconds settings{2000};
  std::chrono::milliseconds tenantSettings{1000};
};

// Pushes each copy once a burst of changes has settled: every change restarts
// both delays, so ten quick edits send one row each. The pushes run on the
// scheduler's own thread, one at a time; a push that throws is logged and the
// thread carries on. Destruction drops the pushes still waiting (the next
// change or sign-in sends the settings again) and waits for a running one.
class SettingsCopyScheduler {
 public:
  using Push = std::function<void()>;

  SettingsCopyScheduler(Push pushSettings, Push pushTenantSettings, SettingsCopyDelays delays = {});
  ~SettingsCopyScheduler();
  SettingsCopyScheduler(const SettingsCopyScheduler&) = delete;
  SettingsCopyScheduler& operator=(const SettingsCopyScheduler&) = delete;

  // A change that came from the cloud schedules nothing.
  void settingsChanged(SettingsChangeOrigin origin = SettingsChangeOrigin::Local);

  // Returns once no push is waiting or running.
  void waitUntilIdle();

 private:
  using Time = std::chrono::steady_clock::time_point;

  struct Copy {
    Push push;
    std::chrono::milliseconds delay;
    std::optional<Time> due;
  };

  void run();
  bool idleLocked() const;

  std::mutex mutex_;
  std::condition_variable wake_;  // a change, the stop, or the end of a push
  Copy settings_;                 // guarded by mutex_ (push and delay fixed)
  Copy tenantSettings_;           // guarded by mutex_ (push and delay fixed)
  bool pushing_ = false;          // guarded by mutex_
  bool stopping_ = false;         // guarded by mutex_
  std::thread worker_;            // started last, after every member above
};

}  // namespace kaveno::sync
