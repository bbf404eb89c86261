#pragma once
// Inside the Store: the connection, the tables of the open version, the
// transaction stack and the background thread. Shared by store*.cpp and the
// schema upgrade; nothing outside store/ includes it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "store/sqlite_connection.h"
#include "store/schema_lock.h"
#include "store/store.h"
#include "store/table_sql.h"

namespace kaveno::store {

// A key as JSON text: 12 or "general".
inline std::string keyText(const Key& key) {
  if (const auto* id = std::get_if<RecordId>(&key)) return std::to_string(*id);
  return Record(std::get<std::string>(key)).dump();
}

struct TableState {
  TableDef def;
  bool synced = false;  // sync policy "sync": captured, and numbered in the id band
  std::string selectSql;
  std::string insertSql;
  std::string updateSql;
  std::string deleteSql;
  std::string clearSql;
  std::string countSql;
  std::string maxInRangeSql;
  // Index queries by index name and shape, built on first use.
  mutable std::unordered_map<std::string, std::string> querySql;
};

class Store::Impl {
 public:
  Impl(Store& owner, std::filesystem::path file, StoreOptions options);
  ~Impl();

  void openDatabase();

  // --- tables of the open version
  const TableState& table(std::string_view name) const;
  void useSchema(const std::vector<TableDef>& tables);

  // --- transaction stack (owner thread)
  void begin(TableScope scope, bool readOnly);
  void commit();
  void rollback() noexcept;
  // Marks the running transaction as failed after a write that left part of
  // itself behind; it can then only roll back.
  void doom();

  // Runs one write: in the running transaction when there is one (the table
  // must be in its scope), else in a transaction of its own.
  template <class Write>
  auto write(std::string_view tableName, Write&& write) {
    checkDeadline();
    if (frames.empty()) {
      begin(TableScope{tableName}, false);
      try {
        if constexpr (std::is_void_v<decltype(write())>) {
          write();
          commit();
          return;
        } else {
          auto result = write();
          commit();
          return result;
        }
      } catch (...) {
        rollback();
        throw;
      }
    }
    checkScope(tableName, /*writing=*/true);
    return write();
  }

  // Held for a read outside a transaction: the connection stays open for its
  // duration. Inside a transaction it only checks the scope.
  class ReadAccess {
   public:
    ReadAccess(Impl& impl, std::string_view table);

   private:
    std::unique_lock<std::mutex> lock_;
  };

  void checkScope(std::string_view table, bool writing) const;
  // Under withDbTimeout: throws DbTimeoutError once the deadline has passed.
  void checkDeadline() const;
  void ensureOpen() const;  // throws DbStaleError once stale

  // --- records (inside write() / ReadAccess)
  Key insert(const TableState& table, Record record);
  void capture(const TableState& table, std::string_view action, const Key& key,
               const std::string& data);
  bool banded(const TableState& table) const;
  std::int64_t readCounter(const TableState& table);
  void writeCounter(const TableState& table, std::int64_t value);
  std::vector<Record> rows(Query& query);
  const std::string& querySql(const TableState& table, const IndexDef* index, const IndexQueryShape& shape);

  // --- deadlines
  void armBusyDeadline();

  // --- background thread
  void startKeeper();
  void stopKeeper();
  void keeperLoop();
  void becomeStale();
  void maybeCheckpoint();
  void announce(std::string_view reason);

  // --- opening and upgrading (store_open.cpp)
  void configureConnection(Connection& connection);
  int storedVersion();
  void openStale();
  bool waitForExclusive(int target);
  void createFresh(int target);
  void upgrade(int from, int target);
  void applyStep(int version, std::vector<std::pair<std::string, IndexDef>>& pendingIndexes);

  Store& owner;
  const std::filesystem::path file;
  const StoreOptions options;
  const Clock& clock;
  RandomSource& random;
  DeviceStorage device;
  SchemaLock lock;
  int version = 0;

  // The background thread closes the connection when another program
  // upgrades; it takes connMutex first, which every operation holds while it
  // uses the connection (a transaction holds it from begin to end).
  std::mutex connMutex;
  std::unique_ptr<Connection> conn;  // guarded by connMutex
  std::atomic<bool> stale{false};

  // Owner thread only.
  std::map<std::string, TableState, std::less<>> tables;
  const TableState* queueTable = nullptr;
  CaptureState captureState;
  std::int64_t idBand = 0;

  struct FrameState {
    TableScope scope;
    bool readOnly;
  };
  std::vector<FrameState> frames;
  std::size_t doomedDepth = 0;  // 0: not doomed; else the depth of the failed write
  std::unique_lock<std::mutex> frameLock;  // connMutex while frames is not empty
  std::vector<std::string> savepointSql;  // "SAVEPOINT s2", ... by depth

  // Deadlines read by SQLite's busy and progress handlers (owner thread).
  std::chrono::steady_clock::time_point busyDeadline{};
  std::optional<std::chrono::steady_clock::time_point> operationDeadline;
  bool finishing = false;  // committing or rolling back: never interrupt

  // Background thread.
  std::atomic<std::int64_t> lastActivity{0};  // steady clock, nanoseconds
  std::atomic<int> walPages{0};
  std::thread keeper;
  std::mutex keeperMutex;
  std::condition_variable keeperWake;
  bool keeperStop = false;  // guarded by keeperMutex
  std::unique_ptr<Connection> checkpointConnection;  // keeper thread only
};

}  // namespace kaveno::store
