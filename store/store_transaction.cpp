// The transaction stack of a Store: BEGIN IMMEDIATE at the outermost level,
// savepoints inside, the tables each level may touch, and the deadlines that
// SQLite's busy and progress handlers read.

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

#include "store/db_timeout.h"
#include "store/log.h"
#include "store/store_impl.h"

namespace kaveno::store {

// ---------------------------------------------------------------- TableScope

TableScope::TableScope(std::initializer_list<std::string_view> tables)
    : tables_(tables.begin(), tables.end()) {}

// The list constructors copy the names into owned strings, so the caller's views may end after
// construction.
TableScope::TableScope(std::span<const std::string_view> tables) : tables_(tables.begin(), tables.end()) {}

TableScope::TableScope(const std::vector<std::string>& tables) : tables_(tables) {}

TableScope TableScope::everything() {
  TableScope scope;
  scope.everything_ = true;
  return scope;
}

bool TableScope::contains(std::string_view table) const {
  return everything_ || std::find(tables_.begin(), tables_.end(), table) != tables_.end();
}

// An everything inner scope is covered only by an everything outer one. Example: an outer scope of
// sales and inventoryMovements covers inventoryMovements alone but not sales with returns; an
// empty inner scope is covered by any outer.
bool TableScope::covers(const TableScope& inner) const {
  if (everything_) return true;
  if (inner.everything_) return false;
  return std::all_of(inner.tables_.begin(), inner.tables_.end(),
                     [&](const std::string& table) { return contains(table); });
}

// ---------------------------------------------------------------- transactions

void Store::Impl::ensureOpen() const {
  if (stale.load(std::memory_order_acquire) || !conn) throw DbStaleError();
}

// Outside a transaction nothing is checked; a read needs only membership in the innermost frame's
// scope, while a write also needs a write frame that is not doomed.
void Store::Impl::checkScope(std::string_view name, bool writing) const {
  if (frames.empty()) return;
  const FrameState& frame = frames.back();
  if (!frame.scope.contains(name)) {
    throw std::logic_error("table " + std::string(name) + " is not named by the running transaction");
  }
  if (!writing) return;
  if (frame.readOnly) {
    throw std::logic_error("write to " + std::string(name) + " inside a read transaction");
  }
  if (doomedDepth != 0) {
    throw StoreError("the transaction is rolling back after a failed write", SQLITE_ABORT);
  }
}

void Store::Impl::checkDeadline() const {
  if (operationDeadline && std::chrono::steady_clock::now() >= *operationDeadline) {
    throw DbTimeoutError(SQLITE_INTERRUPT);
  }
}

// Example: with a 5 s busy timeout and 2 s left on the operation, the busy deadline lands 2 s out.
void Store::Impl::armBusyDeadline() {
  busyDeadline = std::chrono::steady_clock::now() + options.busyTimeout;
  if (operationDeadline && *operationDeadline < busyDeadline) busyDeadline = *operationDeadline;
}

// The outermost level locks connMutex and keeps it in frameLock until the last frame ends; the
// guard moves there only after BEGIN succeeds, so a failed BEGIN unlocks during unwinding.
void Store::Impl::begin(TableScope scope, bool readOnly) {
  checkDeadline();
  if (frames.empty()) {
    std::unique_lock guard(connMutex);
    ensureOpen();
    armBusyDeadline();
    conn->query(readOnly ? "BEGIN" : "BEGIN IMMEDIATE").run();
    frameLock = std::move(guard);
    doomedDepth = 0;
  } else {
    const FrameState& parent = frames.back();
    if (!parent.scope.covers(scope)) {
      throw std::logic_error("an inner transaction names a table its outer transaction does not");
    }
    if (parent.readOnly && !readOnly) throw std::logic_error("a write transaction inside a read one");
    if (doomedDepth != 0) {
      throw StoreError("the transaction is rolling back after a failed write", SQLITE_ABORT);
    }
    // Savepoint names are cached by depth and grown as needed: the first inner frame, depth 2,
    // uses s2.
    const std::size_t depth = frames.size() + 1;
    while (savepointSql.size() <= depth) {
      savepointSql.push_back("s" + std::to_string(savepointSql.size()));
    }
    conn->query("SAVEPOINT " + savepointSql[depth]).run();
  }
  frames.push_back({std::move(scope), readOnly});
}

// A doomed transaction throws here without popping its frame, so Frame::commit leaves open_ set
// and the Frame's destructor rolls it back.
void Store::Impl::commit() {
  if (doomedDepth != 0) {
    throw StoreError("the transaction was rolled back because a write in it failed", SQLITE_ABORT);
  }
  if (!conn->inTransaction()) {
    // SQLite ended the transaction itself (an interrupt, a full disk).
    throw StoreError("the transaction was rolled back by the database", SQLITE_ABORT);
  }
  // finishing is true only while COMMIT or RELEASE runs, and is cleared on both paths.
  finishing = true;
  try {
    if (frames.size() == 1) {
      conn->query("COMMIT").run();
    } else {
      conn->query("RELEASE " + savepointSql[frames.size()]).run();
    }
  } catch (...) {
    finishing = false;
    throw;
  }
  finishing = false;
  frames.pop_back();
  if (frames.empty()) {
    lastActivity.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                       std::memory_order_relaxed);
    frameLock.unlock();
  }
}

// Runs from Frame's destructor, so SQL errors are logged, not thrown, and the frame is popped
// either way; no SQL runs once SQLite has ended the transaction itself. An inner level rolls back
// to its savepoint and then releases it, since ROLLBACK TO leaves the savepoint in place.
void Store::Impl::rollback() noexcept {
  const std::size_t depth = frames.size();
  finishing = true;
  try {
    if (conn && conn->inTransaction()) {
      if (depth == 1) {
        conn->query("ROLLBACK").run();
      } else {
        conn->query("ROLLBACK TO " + savepointSql[depth]).run();
        conn->query("RELEASE " + savepointSql[depth]).run();
      }
    }
  } catch (const std::exception& error) {
    logLine("[Store]", std::string("تعذّر التراجع عن المعاملة: ") + error.what());
  }
  finishing = false;
  // Rolling back to the savepoint undid the failed write too.
  if (doomedDepth >= depth) doomedDepth = 0;
  frames.pop_back();
  if (frames.empty()) {
    doomedDepth = 0;
    lastActivity.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                       std::memory_order_relaxed);
    frameLock.unlock();
  }
}

// Records the depth of the first failure only. Example: doomed at depth 2, the rollback of depth 3
// keeps the mark and the rollback of depth 2 clears it.
void Store::Impl::doom() {
  if (!frames.empty() && doomedDepth == 0) doomedDepth = frames.size();
}

// Outside a transaction the connection lock is held for this object's life; inside one, frameLock
// already holds it and only the scope is checked.
Store::Impl::ReadAccess::ReadAccess(Impl& impl, std::string_view table) {
  impl.checkDeadline();
  if (impl.frames.empty()) {
    lock_ = std::unique_lock(impl.connMutex);
    impl.ensureOpen();
    impl.armBusyDeadline();
  } else {
    impl.checkScope(table, /*writing=*/false);
  }
  impl.table(table);  // unknown tables fail before any SQL
}

Store::Frame::Frame(Store& store, TableScope tables, bool readOnly) : store_(store) {
  store_.impl_->begin(std::move(tables), readOnly);
}

Store::Frame::~Frame() {
  if (open_) store_.impl_->rollback();
}

void Store::Frame::commit() {
  store_.impl_->commit();
  open_ = false;
}

// Nested scopes can only shorten the deadline: asking for 10 s with 2 s left keeps 2 s. Each
// destructor restores the value it found, so scopes must end in reverse order.
DeadlineScope::DeadlineScope(Store& store, std::chrono::milliseconds limit)
    : store_(store), previous_(store.impl_->operationDeadline) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  if (previous_ && *previous_ < deadline) deadline = *previous_;
  store_.impl_->operationDeadline = deadline;
}

DeadlineScope::~DeadlineScope() { store_.impl_->operationDeadline = previous_; }

}  // namespace kaveno::store
