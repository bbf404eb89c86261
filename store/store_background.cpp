// The store's background thread: it watches the sidecar lock for an upgrade
// requested by another program (and then closes this store for good), and it
// checkpoints the WAL while the shop is idle, so that no commit pays for one.

#include <sqlite3.h>

#include "store/log.h"
#include "store/store_impl.h"

namespace kaveno::store {

namespace {

using namespace std::chrono_literals;

constexpr auto kKeeperTick = 50ms;  // how soon an upgrade request is noticed
// Checkpoint once the shop has been idle this long, or at once when the WAL
// has grown past kCheckpointAnywayPages (4 KiB pages) under constant writing.
constexpr auto kIdleBeforeCheckpoint = 1s;
constexpr int kCheckpointAnywayPages = 8192;

std::int64_t nowTicks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

void Store::Impl::startKeeper() {
  keeper = std::thread([this] { keeperLoop(); });
}

void Store::Impl::stopKeeper() {
  {
    std::lock_guard guard(keeperMutex);
    keeperStop = true;
  }
  keeperWake.notify_all();
  if (keeper.joinable()) keeper.join();
}

void Store::Impl::keeperLoop() {
  std::unique_lock guard(keeperMutex);
  while (!keeperStop) {
    keeperWake.wait_for(guard, kKeeperTick);
    if (keeperStop) break;
    guard.unlock();
    bool done = false;
    try {
      if (lock.requestedVersion() > version) {
        becomeStale();
        done = true;
      } else {
        maybeCheckpoint();
      }
    } catch (const std::exception& error) {
      logLine("[Store]", std::string("خطأ في المهمة الخلفية لقاعدة البيانات: ") + error.what());
    }
    guard.lock();
    if (done) break;
  }
  checkpointConnection.reset();
}

void Store::Impl::becomeStale() {
  bool first = false;
  {
    // Waits for a running transaction to finish: it commits whole.
    std::lock_guard guard(connMutex);
    // Recorded before any operation can fail with it.
    first = recordDbBlockedReason(kDbStale);
    stale.store(true, std::memory_order_release);
    checkpointConnection.reset();
    conn.reset();
    lock.release();
  }
  logLine("[Store]", "قاعدة البيانات: stale");
  if (first && options.onDbEvent) options.onDbEvent(kDbStale);
}

void Store::Impl::maybeCheckpoint() {
  const int pages = walPages.load(std::memory_order_relaxed);
  if (pages == 0) return;
  const auto idle = std::chrono::nanoseconds(nowTicks() - lastActivity.load(std::memory_order_relaxed));
  if (pages < kCheckpointAnywayPages && idle < kIdleBeforeCheckpoint) return;
  if (!checkpointConnection) checkpointConnection = std::make_unique<Connection>(file);
  int logPages = 0;
  int copied = 0;
  // PASSIVE never waits for and never blocks the program's writes.
  const int rc = sqlite3_wal_checkpoint_v2(checkpointConnection->raw(), nullptr,
                                           SQLITE_CHECKPOINT_PASSIVE, &logPages, &copied);
  int expected = pages;
  if (rc == SQLITE_OK) walPages.compare_exchange_strong(expected, 0);
}

}  // namespace kaveno::store
