// The engine's thread: leadership, the start sequence, the timers and the
// realtime inbox.

#include "sync/engine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "store/log.h"
#include "store/session_context.h"
#include "store/store.h"
#include "sync/tenant_profile.h"
#include "store/sync_policy.h"
#include "store/user_error.h"
#include "sync/cloud_client.h"
#include "sync/cloud_session.h"
#include "sync/pull.h"
#include "sync/push.h"
#include "sync/realtime_client.h"
#include "sync/settings_copies.h"
#include "sync/tenant_data.h"

namespace kaveno::sync {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The cloud table's local name.
const std::map<std::string, std::string, std::less<>>& localTables() {
  // Built once, on first use. It maps the cloud name of each synced table back to its local name,
  // since realtime changes arrive under cloud names.
  static const auto tables = [] {
    std::map<std::string, std::string, std::less<>> map;
    for (const auto table : store::kSyncTables) map[store::toSupabaseTable(table)] = std::string(table);
    return map;
  }();
  return tables;
}

// The exclusive lock that makes one program of the device the leader. The
// kernel releases it when the holder exits, however it exits.
class LeaderLock {
 public:
  explicit LeaderLock(const std::filesystem::path& databaseFile)
      : path_(databaseFile.string() + ".kaveno-sync-leader.lock") {}
  ~LeaderLock() { release(); }

  // This returns true again while the lock is already held. LOCK_NB makes flock fail at once when
  // another process holds the lock, so the engine retries on its own timer instead of blocking.
  bool tryAcquire() {
    if (fd_ >= 0) return true;
    // O_CLOEXEC keeps programs started from this process from inheriting the descriptor, and with
    // it the lock.
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return false;
    }
    // The descriptor stays open for as long as leadership lasts, because closing it would release
    // the lock.
    fd_ = fd;
    return true;
  }
  void release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace

std::string failedEntriesMessage(std::int64_t count) {
  return "تعذر مزامنة " + std::to_string(count) + " عمليات";
}

// Fields marked "guarded by mutex" are shared with other threads. The engine-thread fields are
// touched only inside run, between start and stop.
struct SyncEngine::Impl {
  explicit Impl(EngineOptions o)
      : options(std::move(o)),
        leaderLock(options.databaseFile),
        settingsPushes([this] { postSettingsPush(false); }, [this] { postSettingsPush(true); },
                       options.settingsDelays) {}

  EngineOptions options;
  LeaderLock leaderLock;

  mutable std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;                            // guarded by mutex
  bool pushWanted = false;                          // guarded by mutex
  bool identityWanted = false;                      // guarded by mutex
  std::deque<std::function<void()>> tasks;          // guarded by mutex
  std::deque<RowChange> changes;                    // guarded by mutex
  // Set by the channel status callback after an error or timeout, and consumed by loop when it
  // falls due.
  std::optional<Clock::time_point> rejoinAt;        // guarded by mutex
  EngineState shared;                               // guarded by mutex
  std::function<void(int)> pushedCallback;          // guarded by mutex
  std::thread thread;
  SettingsCopyScheduler settingsPushes;  // its thread posts tasks here

  // Engine-thread state.
  std::unique_ptr<store::Store> store;
  std::unique_ptr<CloudAuth> auth;
  std::unique_ptr<CloudClient> cloud;
  std::unique_ptr<RealtimeClient> realtime;
  std::string tenantId;
  std::string subscribedTenant;
  bool leader = false;
  bool healthChecked = false;
  Clock::time_point nextPush{}, nextPull{}, nextHealth{}, nextLeaderTry{};
  std::optional<Clock::time_point> lastPullAll;
  std::optional<Clock::time_point> lastResetCheck;

  // Uses the injected transport when there is one, otherwise curlTransport().
  HttpTransport& transport() const { return options.transport ? *options.transport : curlTransport(); }

  // With no visibility callback, the window counts as visible, so health checks and pulls are not
  // held back.
  bool visible() const { return !options.windowVisible || options.windowVisible(); }

  void setShared(const std::function<void(EngineState&)>& change) {
    std::lock_guard lock(mutex);
    change(shared);
  }

  bool online() const {
    std::lock_guard lock(mutex);
    return shared.online;
  }

  void run() {
    // A restarted engine begins as a fresh one: it competes for leadership,
    // checks health and joins its channel again.
    leader = false;
    healthChecked = false;
    subscribedTenant.clear();
    nextPush = nextPull = nextHealth = nextLeaderTry = Clock::time_point{};
    lastPullAll.reset();
    lastResetCheck.reset();
    // If the database cannot be opened, run returns before the loop. The thread then ends, and the
    // engine does nothing until it is stopped and started again.
    try {
      store::StoreOptions storeOptions;
      storeOptions.clock = options.clock;
      store = store::Store::open(options.databaseFile, std::move(storeOptions));
    } catch (const std::exception& error) {
      logLine("[Sync]", std::string("engine could not open the database: ") + error.what());
      return;
    }
    auth = std::make_unique<CloudAuth>(options.config, store->deviceStorage(), transport());
    // The client gets its token through this callback, which refreshes the stored session when it
    // is within a minute of expiry.
    cloud = std::make_unique<CloudClient>(options.config, [this] { return auth->accessToken(); }, transport());
    readIdentity();
    setShared([&](EngineState& s) { s.configured = options.config.configured(); });
    loop();
    // Leaving the channel and releasing the lock before closing the store lets another program
    // take over leadership as soon as this thread finishes.
    leaveChannel();
    leaderLock.release();
    store.reset();
  }

  void readIdentity() {
    const auto identity = store::syncIdentity(store->deviceStorage());
    tenantId = identity ? identity->tenantId : std::string{};
    // The tenant id is passed to capture as well, so changes made locally are tied to the current
    // tenant.
    setCaptureTenantId(*store, tenantId);
  }

  // Sync work needs both a configured backend and a known tenant; most operations below return
  // early otherwise.
  bool active() const { return options.config.configured() && !tenantId.empty(); }

  SettingsCopyContext settingsContext() {
    return SettingsCopyContext{store->deviceStorage(), *cloud, tenantId, store->clock()};
  }

  // A settings copy push, posted by the scheduler's thread to run here with
  // the engine's session; offline it waits for the next change or start.
  void postSettingsPush(bool tenantCopy) {
    std::lock_guard lock(mutex);
    // Nothing is posted once stopping has begun or when there is no thread, since no thread would
    // run the task.
    if (stopping || !thread.joinable()) return;
    tasks.push_back([this, tenantCopy] {
      // Activity and connection are checked when the task runs, not when it was posted.
      if (!active() || !online()) return;
      if (tenantCopy) {
        pushTenantSettingsCopy(settingsContext());
      } else {
        pushSettingsCopy(settingsContext());
      }
    });
    wake.notify_all();
  }

  PushContext pushContext() {
    return PushContext{*store, *cloud, tenantId, online(), auth->current().has_value()};
  }

  // The loop sleeps until the earliest timer or a wake-up. It then takes all pending work under
  // the lock and runs it unlocked, so threads posting tasks or changes never wait on network
  // calls. For example, a fresh follower has nextLeaderTry at the epoch, so its deadline is
  // already past and it tries the lock on the first pass.
  void loop() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      const auto now = Clock::now();
      // A one-hour cap on the sleep, so the loop wakes even when no timer applies.
      auto due = now + std::chrono::hours(1);
      if (!leader) due = std::min(due, nextLeaderTry);
      if (leader) due = std::min({due, nextPush, nextPull, nextHealth});
      if (rejoinAt) due = std::min(due, *rejoinAt);
      wake.wait_until(lock, due, [&] {
        return stopping || pushWanted || identityWanted || !tasks.empty() || !changes.empty();
      });
      if (stopping) break;
      std::deque<std::function<void()>> work;
      work.swap(tasks);
      std::deque<RowChange> arrived;
      arrived.swap(changes);
      const bool push = std::exchange(pushWanted, false);
      const bool identity = std::exchange(identityWanted, false);
      // Decided after the wait, because a rejoin deadline may have been reached without any
      // wake-up.
      const bool rejoin = rejoinAt && *rejoinAt <= Clock::now();
      if (rejoin) rejoinAt.reset();
      lock.unlock();
      step(work, arrived, push, identity, rejoin);
      lock.lock();
    }
  }

  void step(std::deque<std::function<void()>>& work, std::deque<RowChange>& arrived, bool push, bool identity,
            bool rejoin) {
    // The whole step is inside one try block, so a failure in any part is logged and the loop
    // carries on with its next pass.
    try {
      // The identity is read first, so tasks and changes in this same pass already see the new
      // tenant.
      if (identity) {
        const std::string before = tenantId;
        readIdentity();
        // A leader whose tenant changed runs the start sequence again for the new tenant and pulls
        // that tenant's settings copy.
        if (leader && tenantId != before) {
          startAsLeader();
          if (active() && online()) pullTenantSettingsCopy(settingsContext());
        }
      }
      for (auto& task : work) task();
      if (!arrived.empty()) applyChanges(arrived);
      const auto now = Clock::now();
      if (!leader && now >= nextLeaderTry) {
        // The next try is set before the attempt, so a follower polls the lock once every
        // leaderPoll.
        nextLeaderTry = now + options.timings.leaderPoll;
        if (leaderLock.tryAcquire()) {
          leader = true;
          setShared([](EngineState& s) { s.leader = true; });
          startAsLeader();
        }
      }
      if (push) pushNow();
      if (leader) runTimers(rejoin);
    } catch (const std::exception& error) {
      logLine("[Sync]", std::string("engine step failed: ") + error.what());
    }
  }

  // Each timer sets its next time before doing its work, so a pass that throws does not retry at
  // once on every wake-up.
  void runTimers(bool rejoin) {
    const auto now = Clock::now();
    if (now >= nextPush) {
      nextPush = now + options.timings.push;
      if (active()) {
        compactQueue(*store);
        pushNow();
        releaseDueErrors(*store, store->clock().now());
      }
    }
    if (now >= nextHealth) {
      nextHealth = now + options.timings.health;
      if (visible()) checkHealth();
    }
    if (now >= nextPull) {
      nextPull = now + options.timings.pull;
      // Periodic pulls run only while the window is visible and the device is online; pullAll adds
      // its own throttle on top.
      if (visible() && online()) pullAll(/*forced=*/false);
    }
    if (rejoin) subscribe(/*force=*/true);
  }

  // Health request; on the way back online: compact, push, pull.
  bool checkHealth() {
    healthChecked = true;
    // Without a configured backend, the device counts as offline and no request is made.
    const bool nowOnline = options.config.configured() && cloud->health();
    bool wasOnline = false;
    setShared([&](EngineState& s) {
      wasOnline = s.online;
      s.online = nowOnline;
    });
    // Only the change from offline to online triggers the catch-up: upload the pending profile,
    // compact, push, and pull if leader.
    if (nowOnline && !wasOnline && active()) {
      uploadPendingProfile(store->deviceStorage(), cloud.get());
      compactQueue(*store);
      pushNow();
      if (leader) pullAll(/*forced=*/false);
    }
    return nowOnline;
  }

  // This is the start sequence of a new leader, and also of a leader whose tenant changed. Entries
  // left mid-push are returned to the queue first. When offline it only subscribes, since a
  // SUBSCRIBED status later marks the device online. When online it refreshes the token, checks
  // for a remote reset, runs the first pull, pulls settings, pushes, pulls everything and
  // subscribes.
  void startAsLeader() {
    const auto now = Clock::now();
    nextPush = now + options.timings.push;
    nextPull = now + options.timings.pull;
    nextHealth = now + options.timings.health;
    if (const auto reset = resetProcessingEntries(*store); reset > 0) {
      logLine("[Sync]", std::to_string(reset) + " entries left mid-push returned to the queue");
    }
    if (!active()) {
      leaveChannel();
      return;
    }
    if (!checkHealth()) {
      subscribe(/*force=*/false);
      return;
    }
    auth->accessToken();  // refreshes a session about to expire
    // A remote reset wipes the device and bumps reloadGeneration, so the rest of the start
    // sequence is skipped.
    if (remoteReset(/*forced=*/true)) return;
    firstRun();
    if (pullSettingsCopy(settingsContext()) == SettingsPull::Applied) {
      setShared([](EngineState& s) { ++s.appliedTotal; });
    }
    auto context = pushContext();
    // The first time for a tenant, all local data is pushed insert-only. On success both the
    // full-push and backfill marks are set, since a full push covers the late tables too. On
    // failure neither mark is set, and the push is tried again at the next start.
    if (!tenantListed(store->deviceStorage(), kFullPushKey, tenantId)) {
      bool done = false;
      try {
        done = pushAllLocalData(context, store->deviceStorage(), /*insertOnly=*/true);
      } catch (const std::exception& error) {
        logLine("[Sync]", std::string("الرفع التأسيسي فشل — يُعاد عند الإقلاع التالي: ") + error.what());
      }
      if (done) {
        listTenant(store->deviceStorage(), kFullPushKey, tenantId);
        listTenant(store->deviceStorage(), kBackfillKey, tenantId);
        logLine("[Sync]", "✅ اكتمل الرفع التأسيسي");
      }
    } else {
      pushAllProducts(context, store->deviceStorage());
      if (!tenantListed(store->deviceStorage(), kBackfillKey, tenantId) && backfillLateTables(context)) {
        listTenant(store->deviceStorage(), kBackfillKey, tenantId);
        logLine("[Sync]", "✅ اكتمل الرفع التأسيسي لجداول 019");
      }
    }
    compactQueue(*store);
    pushNow();
    rereadTreasuriesOnce(store->deviceStorage(), tenantId);
    pullAll(/*forced=*/true);
    subscribe(/*force=*/true);
  }

  void firstRun() {
    store::DeviceStorage& storage = store->deviceStorage();
    // The first pull is skipped when it is already marked for this tenant, or when the device
    // already has products, in which case it is only marked.
    if (tenantListed(storage, kFirstPullKey, tenantId)) return;
    if (store->count("products") > 0) {
      listTenant(storage, kFirstPullKey, tenantId);
      return;
    }
    setShared([](EngineState& s) { s.firstRun = {true, 0, static_cast<int>(store::kSyncTables.size())}; });
    PullContext context{*store, *cloud, tenantId};
    bool ran = false;
    try {
      ran = pullEverything(context, [&](int done, int total) {
        setShared([&](EngineState& s) { s.firstRun = {true, done, total}; });
      });
    } catch (const std::exception& error) {
      logLine("[FirstRun]", std::string("تعذّر السحب الأوّل: ") + error.what());
    }
    // The mark is set only when pullEverything reports that it ran. A throw leaves it unmarked, so
    // the next start tries again while firstRun reports the progress meanwhile.
    if (ran) listTenant(storage, kFirstPullKey, tenantId);
    setShared([](EngineState& s) { s.firstRun.active = false; });
  }

  // True when the device was wiped (the interface reloads).
  bool remoteReset(bool forced) {
    const auto now = Clock::now();
    // When not forced, the check runs at most once per resetThrottle.
    if (!forced && lastResetCheck && now - *lastResetCheck < options.timings.resetThrottle) return false;
    lastResetCheck = now;
    if (!checkRemoteReset(*store, *cloud, tenantId)) return false;
    setShared([](EngineState& s) { ++s.reloadGeneration; });
    return true;
  }

  void pushNow() {
    if (!active()) return;
    if (!healthChecked) checkHealth();
    if (remoteReset(/*forced=*/false)) return;
    auto context = pushContext();
    int pushed = 0;
    std::int64_t refreshed = 0;
    // Another pass runs only when the last one was full. For example, with a batch of 50, a pass
    // with 30 pushed and 20 refused runs again, while 30 and 10 stops.
    for (;;) {  // passes of 50 until the queue has nothing pending
      const PushPassResult result = pushPass(context);
      pushed += result.pushed;
      refreshed += result.refreshed;
      if (result.offline) {
        setShared([](EngineState& s) { s.online = false; });
        break;
      }
      if (result.pushed + result.refused < kPushBatch) break;
    }
    if (pushed == 0) return;
    std::function<void(int)> callback;
    setShared([&](EngineState& s) {
      s.pushedTotal += pushed;
      s.appliedTotal += refreshed;
    });
    {
      // The callback is copied under the lock and called without it, so it may call back into the
      // engine without a deadlock.
      std::lock_guard lock(mutex);
      callback = pushedCallback;
    }
    if (callback) callback(pushed);
  }

  void pullAll(bool forced) {
    if (!active()) return;
    const auto now = Clock::now();
    // Unforced pulls run at most once per pullThrottle; a forced pull still resets the timestamp
    // for later checks.
    if (!forced && lastPullAll && now - *lastPullAll < options.timings.pullThrottle) return;
    lastPullAll = now;
    if (remoteReset(/*forced=*/true)) return;
    PullContext context{*store, *cloud, tenantId};
    const std::int64_t applied = pullAllTables(context);
    if (applied > 0) setShared([&](EngineState& s) { s.appliedTotal += applied; });
  }

  // Two channels are opened: one with a filter per synced table, each limited to this tenant's
  // rows, and one for settings rows. Their handlers only queue the change and wake the loop, so
  // the rows are applied on the engine thread.
  void subscribe(bool force) {
    if (!options.realtime || !active()) return;
    // When not forced, nothing is done if the channels for this tenant are already joined.
    if (!force && subscribedTenant == tenantId) return;
    leaveChannel();
    if (!realtime) realtime = std::make_unique<RealtimeClient>(options.config, [this] { return auth->accessToken(); });
    ChannelOptions channel;
    channel.topic = "tenant:" + tenantId + ":all";
    for (const auto table : store::kSyncTables) {
      channel.changes.push_back({"*", "public", store::toSupabaseTable(table), "tenant_id=eq." + tenantId});
    }
    ChannelHandlers handlers;
    handlers.onChange = [this](const RowChange& change) {
      std::lock_guard lock(mutex);
      changes.push_back(change);
      wake.notify_all();
    };
    handlers.onStatus = [this](std::string_view status, std::string_view detail) { onChannelStatus(status, detail); };
    realtime->subscribe(channel, std::move(handlers));
    ChannelOptions settingsChannel;
    settingsChannel.topic = settingsTopic(tenantId);
    settingsChannel.changes.push_back({"*", "public", "settings", "tenant_id=eq." + tenantId});
    ChannelHandlers settingsHandlers;
    settingsHandlers.onChange = [this](const RowChange& change) {
      // Deleted settings rows are ignored.
      if (change.type == "DELETE") return;
      std::lock_guard lock(mutex);
      changes.push_back(change);
      wake.notify_all();
    };
    realtime->subscribe(settingsChannel, std::move(settingsHandlers));
    subscribedTenant = tenantId;
  }

  static std::string settingsTopic(const std::string& tenant) { return "tenant:" + tenant + ":settings"; }

  void onChannelStatus(std::string_view status, std::string_view detail) {
    if (status == "SUBSCRIBED") {
      logLine("[Realtime]", "✅ All tables subscribed");
      // A successful subscription counts as proof of a connection.
      setShared([](EngineState& s) { s.online = true; });
    } else if (status == "CHANNEL_ERROR" || status == "TIMED_OUT") {
      logLine("[Realtime]", "⚠️ Channel lost — reconnecting in 10s " + std::string(detail));
      std::lock_guard lock(mutex);
      // The rejoin is only scheduled here; the engine thread subscribes again once the deadline
      // passes, since this callback runs on another thread.
      rejoinAt = Clock::now() + options.timings.rejoin;
      wake.notify_all();
    } else if (status == "CLOSED") {
      logLine("[Realtime]", "Channel closed");
    }
  }

  void leaveChannel() {
    if (realtime && !subscribedTenant.empty()) {
      realtime->unsubscribe("tenant:" + subscribedTenant + ":all");
      realtime->unsubscribe(settingsTopic(subscribedTenant));
    }
    // The client is dropped even when nothing was subscribed, so the next subscribe builds a fresh
    // one.
    realtime.reset();
    subscribedTenant.clear();
  }

  // Settings rows go to device storage, and rows of unknown tables are skipped. A DELETE is
  // applied from oldRecord. Each row's error is logged on its own, so the rest of the batch still
  // applies.
  void applyChanges(std::deque<RowChange>& arrived) {
    std::int64_t applied = 0;
    for (const auto& change : arrived) {
      if (change.table == "settings") {
        if (applySettingsRow(store->deviceStorage(), tenantId, change.record)) ++applied;
        continue;
      }
      const auto local = localTables().find(change.table);
      if (local == localTables().end()) continue;
      try {
        if (change.type == "DELETE") {
          applyCloudDelete(*store, local->second, change.oldRecord);
        } else if (change.record.is_object()) {
          applyCloudRow(*store, local->second, change.record);
        }
        ++applied;
      } catch (const std::exception& error) {
        logLine("[Realtime]", std::string("apply error: ") + error.what());
      }
    }
    if (applied > 0) setShared([&](EngineState& s) { s.appliedTotal += applied; });
  }

  void forceSync() {
    if (!options.config.configured()) throw UserError(std::string(kNotConfigured));
    if (tenantId.empty()) throw UserError("لم يتم تحديد المتجر");
    compactQueue(*store);
    // A deadline a year ahead makes every errored entry due, so a forced sync retries all of them
    // at once.
    releaseDueErrors(*store, store->clock().now() + std::chrono::hours(24 * 365));
    pushNow();
    // The push was attempted first, so going offline is reported only after that try.
    if (!online()) throw UserError("يلزم اتصال بالإنترنت للمزامنة");
    pullAll(/*forced=*/true);
    // Entries that still fail after the push and pull are reported by count.
    if (const auto errors = queueCounts(*store).errors; errors > 0) throw UserError(failedEntriesMessage(errors));
  }
};

SyncEngine::SyncEngine(EngineOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

SyncEngine::~SyncEngine() { stop(); }

void SyncEngine::start() {
  // Does nothing while a thread is running, so calling start twice starts one thread.
  if (impl_->thread.joinable()) return;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = false;
  }
  impl_->thread = std::thread([this] { impl_->run(); });
}

void SyncEngine::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    impl_->wake.notify_all();
  }
  // The join happens outside the lock, because the engine thread needs the mutex to finish its
  // current pass.
  if (impl_->thread.joinable()) impl_->thread.join();
  std::lock_guard lock(impl_->mutex);
  impl_->shared.leader = false;
  // Work posted after the thread ended never runs; its waiters learn so.
  impl_->tasks.clear();
}

void SyncEngine::requestPush() {
  std::lock_guard lock(impl_->mutex);
  impl_->pushWanted = true;
  impl_->wake.notify_all();
}

void SyncEngine::settingsChanged() { impl_->settingsPushes.settingsChanged(); }

void SyncEngine::identityChanged() {
  std::lock_guard lock(impl_->mutex);
  impl_->identityWanted = true;
  impl_->wake.notify_all();
}

// The work runs on the engine thread between steps, so it never overlaps a push or pull. It is
// captured by reference, which holds only because this call blocks on result.get() until the task
// has run or has been dropped.
void SyncEngine::runExclusive(const std::function<void()>& work) {
  auto done = std::make_shared<std::promise<void>>();
  auto result = done->get_future();
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->thread.joinable() || impl_->stopping) throw std::runtime_error("sync engine is not running");
    impl_->tasks.push_back([done, &work] {
      try {
        work();
        done->set_value();
      } catch (...) {
        done->set_exception(std::current_exception());
      }
    });
    impl_->wake.notify_all();
  }
  result.get();
}

void SyncEngine::forceSync() {
  // The configuration is checked on the caller's thread; everything else runs on the engine thread
  // through runExclusive.
  if (!impl_->options.config.configured()) throw UserError(std::string(kNotConfigured));
  runExclusive([this] { impl_->forceSync(); });
}

EngineState SyncEngine::state() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->shared;
}

void SyncEngine::setPushedCallback(std::function<void(int pushed)> callback) {
  std::lock_guard lock(impl_->mutex);
  impl_->pushedCallback = std::move(callback);
}

}  // namespace kaveno::sync
