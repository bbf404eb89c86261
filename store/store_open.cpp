// Opening a store: the connection's settings, and creation or upgrade of the
// schema under the sidecar lock (schema_lock.h).

#include <sqlite3.h>

#include <algorithm>
#include <thread>

#include "store/product_search_index.h"
#include "store/product_units_sold.h"
#include "store/id_band.h"
#include "store/log.h"
#include "store/migrations.h"
#include "store/store_impl.h"
#include "store/table_sql.h"

namespace kaveno::store {

namespace {

using std::chrono::steady_clock;
using namespace std::chrono_literals;

// Other programs notice an upgrade request within one tick of their
// background thread (50 ms); "blocked" is announced only when they have not
// let go after this grace, so an ordinary upgrade does not flash the dialog.
constexpr auto kBlockedGrace = 500ms;
constexpr auto kUpgradeRetry = 20ms;

int onBusy(void* context, int attempt) {
  const auto& impl = *static_cast<const Store::Impl*>(context);
  if (steady_clock::now() >= impl.busyDeadline) return 0;
  sqlite3_sleep(attempt < 20 ? 1 : 5);
  return 1;
}

int onProgress(void* context) {
  const auto& impl = *static_cast<const Store::Impl*>(context);
  return impl.operationDeadline && !impl.finishing && steady_clock::now() >= *impl.operationDeadline ? 1
                                                                                                      : 0;
}

int onWalCommit(void* context, sqlite3*, const char*, int pages) {
  static_cast<Store::Impl*>(context)->walPages.store(pages, std::memory_order_relaxed);
  return SQLITE_OK;
}

std::int64_t nowTicks() { return steady_clock::now().time_since_epoch().count(); }

}  // namespace

Store::Impl::Impl(Store& ownerStore, std::filesystem::path databaseFile, StoreOptions storeOptions)
    : owner(ownerStore),
      file(std::move(databaseFile)),
      options(std::move(storeOptions)),
      clock(options.clock != nullptr ? *options.clock : systemClock()),
      random(options.random != nullptr ? *options.random : cryptoRandom()),
      device(DeviceStorage::besideDatabase(file)),
      lock(file) {}

Store::Impl::~Impl() {
  // A store dropped inside its own transaction (a programming error) rolls
  // it back rather than leaving the connection locked.
  while (!frames.empty()) rollback();
  stopKeeper();
  std::lock_guard guard(connMutex);
  conn.reset();
}

void Store::Impl::configureConnection(Connection& connection) {
  sqlite3* db = connection.raw();
  sqlite3_busy_handler(db, onBusy, this);
  sqlite3_progress_handler(db, 1000, onProgress, this);
  armBusyDeadline();
  {
    auto mode = connection.query("PRAGMA journal_mode=WAL");
    if (!mode.step() || mode.text(0) != "wal") {
      throw StoreError("the database cannot use write-ahead logging", SQLITE_ERROR);
    }
  }
  // FULL: the WAL is synced at every commit, so a confirmed sale survives a
  // power cut, not only a crash of the program.
  connection.exec("PRAGMA synchronous=FULL");
  connection.exec("PRAGMA journal_size_limit=67108864");
  // 64 MiB of page cache keeps a shop's catalogue and its indexes in memory,
  // so a barcode lookup costs no read from the file.
  connection.exec("PRAGMA cache_size=-65536");
  // A statement that writes several tables (a product write and its search
  // index, by trigger) keeps a statement journal; in memory it costs no file
  // writes. Every query goes through an index, so no large sort lands here.
  connection.exec("PRAGMA temp_store=MEMORY");
  // Our own hook replaces SQLite's automatic checkpoint, which would run
  // inside a commit now and then; the background thread checkpoints instead.
  sqlite3_wal_hook(db, onWalCommit, this);
  // The triggers that keep the products' search index call the search
  // normalisation; every connection that may write products carries it.
  addSearchTextFunction(db);
}

int Store::Impl::storedVersion() {
  armBusyDeadline();
  auto query = conn->query("PRAGMA user_version");
  query.step();
  return static_cast<int>(query.integer(0));
}

void Store::Impl::announce(std::string_view reason) {
  logLine("[Store]", std::string("قاعدة البيانات: ") + std::string(reason));
  if (recordDbBlockedReason(reason) && options.onDbEvent) options.onDbEvent(reason);
}

void Store::Impl::openStale() {
  conn.reset();
  lock.release();
  stale.store(true);
  // Kept for the interface but not logged: the opener catches DbStaleError
  // and tells the user itself (the program, in its one line at start).
  if (recordDbBlockedReason(kDbStale) && options.onDbEvent) options.onDbEvent(kDbStale);
  throw DbStaleError();
}

void Store::Impl::openDatabase() {
  const int target = options.schemaVersion;
  schemaAt(target);  // throws for a version this build does not know
  lock.holdShared();
  if (lock.requestedVersion() > target) openStale();
  conn = std::make_unique<Connection>(file);
  configureConnection(*conn);
  // Known before any migration adds records, so tables that an upgrade
  // creates number their records in the band too.
  idBand = storedIdBand(owner);

  int stored = storedVersion();
  if (stored > target) openStale();
  if (stored < target) {
    if (stored != 0 && stored < kOldestSchemaVersion) {
      throw StoreError("database version " + std::to_string(stored) + " is too old to open",
                       SQLITE_ERROR);
    }
    if (waitForExclusive(target)) {
      try {
        stored = storedVersion();
        if (stored == 0) {
          createFresh(target);
        } else if (stored < target) {
          upgrade(stored, target);
        }
      } catch (...) {
        lock.withdrawRequest(target);
        lock.holdShared();
        throw;
      }
      lock.withdrawRequest(target);
      lock.holdShared();
    }
    if (storedVersion() > target) openStale();
  }
  version = target;
  useSchema(schemaAt(target));
  lastActivity.store(nowTicks());
  startKeeper();
}

bool Store::Impl::waitForExclusive(int target) {
  lock.requestVersion(target);
  lock.release();
  const auto start = steady_clock::now();
  bool announced = false;
  while (!lock.tryExclusive()) {
    if (storedVersion() >= target) {  // another program did the same upgrade
      lock.withdrawRequest(target);
      lock.holdShared();
      return false;
    }
    const auto waited = steady_clock::now() - start;
    if (!announced && waited >= kBlockedGrace) {
      announced = true;
      announce(kDbBlocked);
    }
    if (options.upgradeWaitLimit && waited >= *options.upgradeWaitLimit) {
      lock.withdrawRequest(target);
      lock.holdShared();
      throw DbBlockedError();
    }
    lock.requestVersion(target);  // kept up in case a finished upgrader withdrew it
    std::this_thread::sleep_for(kUpgradeRetry);
  }
  return true;
}

void Store::Impl::createFresh(int target) {
  {
    auto existing = conn->query("SELECT count(*) FROM sqlite_master");
    existing.step();
    if (existing.integer(0) != 0) {
      throw StoreError(file.string() + " holds tables but no schema version", SQLITE_ERROR);
    }
  }
  useSchema({});
  begin(TableScope::everything(), false);
  try {
    for (const TableDef& def : schemaAt(target)) {
      conn->exec(createTableSql(def));
      for (const IndexDef& index : def.indexes) conn->exec(createIndexSql(def, index));
    }
    if (target >= kProductSearchVersion) {
      for (const std::string& sql : productSearchIndexSql()) conn->exec(sql);
    }
    if (target >= kProductUnitsSoldVersion) {
      for (const std::string& sql : productUnitsSoldSql()) conn->exec(sql);
    }
    conn->exec("PRAGMA user_version = " + std::to_string(target));
    commit();
  } catch (...) {
    rollback();
    throw;
  }
  logLine("[Store]", "أُنشئت قاعدة بيانات جديدة بالإصدار " + std::to_string(target));
}

void Store::Impl::upgrade(int from, int target) {
  version = from;
  useSchema(schemaAt(from));
  ++captureState.pauseDepth;  // nothing a migration rewrites is queued for upload
  begin(TableScope::everything(), false);
  try {
    const MigrationContext context{random, toIsoString(clock.now())};
    for (int next = from + 1; next <= target; ++next) {
      std::vector<std::pair<std::string, IndexDef>> pendingIndexes;
      applyStep(next, pendingIndexes);
      // The search index is made sure of before every step's migration from
      // its version on, so a step that rebuilt `products` (dropping its
      // triggers) still has every rewrite it makes indexed.
      if (next >= kProductSearchVersion) {
        for (const std::string& sql : productSearchIndexSql()) conn->exec(sql);
      }
      // The same for the units sold and `sales`.
      if (next >= kProductUnitsSoldVersion) {
        for (const std::string& sql : productUnitsSoldSql()) conn->exec(sql);
      }
      if (const DataMigration migrate = dataMigrationFor(next)) migrate(owner, context);
      if (next == kProductSearchVersion) conn->exec(productSearchFillSql());
      if (next == kProductUnitsSoldVersion) conn->exec(productUnitsSoldFillSql());
      const SchemaStep& step = schemaStep(next);
      for (const auto& [tableName, index] : pendingIndexes) {
        conn->exec(createIndexSql(table(tableName).def, index));
      }
      for (const std::string& removed : step.removed) conn->exec("DROP TABLE " + quoteIdentifier(removed));
      conn->forgetStatements();
      version = next;
      useSchema(schemaAt(next));
    }
    conn->exec("PRAGMA user_version = " + std::to_string(target));
    commit();
  } catch (const std::exception& error) {
    rollback();
    --captureState.pauseDepth;
    conn->forgetStatements();
    logLine("[Store]", "فشلت ترقية قاعدة البيانات من الإصدار " + std::to_string(from) + " إلى " +
                           std::to_string(target) + "، وبقيت على حالها: " + error.what());
    throw;
  }
  --captureState.pauseDepth;
  logLine("[Store]", "رُقّيت قاعدة البيانات من الإصدار " + std::to_string(from) + " إلى " +
                         std::to_string(target));
}

// The table changes of one version, before its data migration. Indexes that
// are new or changed are built after the migration (pendingIndexes), so that
// a unique index sees the data the migration has put right.
void Store::Impl::applyStep(int next, std::vector<std::pair<std::string, IndexDef>>& pendingIndexes) {
  const std::vector<TableDef>& before = schemaAt(next - 1);
  const SchemaStep& step = schemaStep(next);
  for (const TableDef& def : step.redefined) {
    const auto old = std::find_if(before.begin(), before.end(),
                                  [&](const TableDef& t) { return t.name == def.name; });
    if (old == before.end()) {
      conn->exec(createTableSql(def));
      for (const IndexDef& index : def.indexes) pendingIndexes.emplace_back(def.name, index);
      continue;
    }
    if (old->key != def.key) {
      // A new kind of key means a new table: copy the rows over, ids kept.
      TableDef rebuilt = def;
      rebuilt.name = def.name + "__rebuild";
      conn->exec(createTableSql(rebuilt));
      conn->exec("INSERT INTO " + quoteIdentifier(rebuilt.name) + " (id, doc) SELECT id, doc FROM " +
                 quoteIdentifier(def.name) + " ORDER BY id");
      conn->exec("DROP TABLE " + quoteIdentifier(def.name));
      conn->exec("ALTER TABLE " + quoteIdentifier(rebuilt.name) + " RENAME TO " +
                 quoteIdentifier(def.name));
      for (const IndexDef& index : def.indexes) pendingIndexes.emplace_back(def.name, index);
      continue;
    }
    for (const IndexDef& index : old->indexes) {
      const IndexDef* kept = def.findIndex(index.name);
      if (kept == nullptr || !(*kept == index)) {
        conn->exec("DROP INDEX " + quoteIdentifier(indexSqlName(*old, index)));
      }
    }
    for (const IndexDef& index : def.indexes) {
      const IndexDef* had = old->findIndex(index.name);
      if (had == nullptr || !(*had == index)) pendingIndexes.emplace_back(def.name, index);
    }
  }
  conn->forgetStatements();
  // The migration sees the new tables and still the ones this version removes.
  std::vector<TableDef> visible = schemaAt(next);
  for (const std::string& removed : step.removed) {
    const auto old = std::find_if(before.begin(), before.end(),
                                  [&](const TableDef& t) { return t.name == removed; });
    if (old != before.end()) visible.push_back(*old);
  }
  version = next;
  useSchema(visible);
}

// ---------------------------------------------------------------- Store

std::unique_ptr<Store> Store::open(const std::filesystem::path& file, StoreOptions options) {
  std::unique_ptr<Store> store(new Store(nullptr));
  store->impl_ = std::make_unique<Impl>(*store, file, std::move(options));
  store->impl_->openDatabase();
  return store;
}

}  // namespace kaveno::store
