#pragma once
// The background sync engine of one program.
//
// One thread owns its own connection to the shop's database. Every program
// on the device pushes its own captured changes at once (requestPush), but
// only the leader — the program holding the exclusive lock file
// "<db>.kaveno-sync-leader.lock" — runs the timers, the pulls, the realtime
// channel and the once-per-tenant jobs; the others wait in line and take over
// when the leader exits (the lock dies with its process).
//
// Leader start: entries left "processing" return to "pending"; health check;
// when online: session refresh, the remote-reset check (a reset wipes and
// stops there), the first download of a new device, the foundational upload
// (or the catalogue upload and the late backfill), then compact, push and
// pull; then the realtime channel. Timers: push every 30 s (with compaction
// and the release of refused entries whose back-off passed), pull every
// 5 min and health every 60 s while the window is visible, rejoin 10 s after
// a lost channel.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "store/clock.h"
#include "sync/cloud_config.h"
#include "sync/http_transport.h"
#include "sync/settings_copies.h"

namespace kaveno::sync {

struct EngineTimings {
  std::chrono::milliseconds push{30'000};
  std::chrono::milliseconds pull{300'000};
  std::chrono::milliseconds health{60'000};
  std::chrono::milliseconds rejoin{10'000};
  std::chrono::milliseconds leaderPoll{1'000};  // how often a waiting program tries the lock
  std::chrono::milliseconds pullThrottle{15'000};
  std::chrono::milliseconds resetThrottle{30'000};
};

struct EngineOptions {
  std::filesystem::path databaseFile;
  CloudConfig config;
  EngineTimings timings{};
  bool realtime = true;
  std::function<bool()> windowVisible{};  // unset: always visible
  SettingsCopyDelays settingsDelays{};
  // The outside world, given by the caller so the engine's rules can be run
  // against a scripted cloud and a pinned time of day. Unset: libcurl and the
  // system clock. Both must outlive the engine. The transport carries every
  // HTTP call of the engine (sign-in refresh included); the realtime channel
  // keeps its own WebSocket. The clock stamps the queue and settings copies
  // and decides when refused entries are retried.
  HttpTransport* transport = nullptr;
  const store::Clock* clock = nullptr;
};

struct FirstRunProgress {
  bool active = false;
  int done = 0;
  int total = 0;
};

// What the engine knows beyond the queue counts.
struct EngineState {
  bool configured = false;
  bool online = false;
  bool leader = false;
  std::int64_t pushedTotal = 0;      // entries this program pushed
  // Rows and settings copies taken from the cloud (pull and realtime) since
  // the program started: open screens read their records again when it grows.
  std::int64_t appliedTotal = 0;
  std::int64_t reloadGeneration = 0; // grows when the device was wiped
  FirstRunProgress firstRun{};
};

class SyncEngine {
 public:
  explicit SyncEngine(EngineOptions options);
  ~SyncEngine();  // stop()
  SyncEngine(const SyncEngine&) = delete;
  SyncEngine& operator=(const SyncEngine&) = delete;

  // Starts the thread; it opens the database and asks for leadership.
  void start();
  // Leaves the channel, releases the lock and joins the thread.
  void stop();

  // A change was captured: push soon (any program, leader or not).
  void requestPush();
  // The application settings changed here: their cloud copies are pushed
  // once the burst settles (2 s and 1 s), by the leader or not.
  void settingsChanged();
  // The signed-in identity changed: re-read it, rejoin the channel for the
  // tenant and refresh.
  void identityChanged();
  // Push, then pull every table; throws UserError when the backend is not
  // configured, or "تعذر مزامنة {n} عمليات" when refused entries remain.
  void forceSync();
  // Runs `work` on the engine's thread with its database and waits for it
  // (the device tools use it so a wipe never races a pull).
  void runExclusive(const std::function<void()>& work);

  EngineState state() const;
  void setPushedCallback(std::function<void(int pushed)> callback);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// "تعذر مزامنة {n} عمليات".
std::string failedEntriesMessage(std::int64_t count);

}  // namespace kaveno::sync
