#pragma once
// The shop's local database: the 62 tables of schema version 66 in one SQLite
// file (WAL, synchronous=FULL: a committed sale survives a power cut), each
// table holding JSON records keyed by `id`.
//
// Records. A record is a JSON object; reads return it with "id" first. Ids of
// an auto-increment table come from the table's counter: an explicit id above
// the counter moves it, clearing a table keeps it. Once the device has its id
// band (id_band.h), new ids of the synchronised tables always come from
// [band, band + 1,000,000,000), and a row written with an id from another
// device's band (a pulled row) leaves the counter where it was.
//
// Indexes. Every table has the indexes its schema names (schema.h); queries go
// through them by name ("barcode", "[productId+branchId]", or "id" for the
// key) and never scan. A record without an indexed field is not in that
// index. Index values compare as SQLite does: numbers with numbers, text with
// text, booleans as 0 and 1. Beside the record tables the schema keeps SQL of
// its own that triggers on a record table hold current (the products' search
// index, store/product_search_index.h; the units sold of every product,
// store/product_units_sold.h); readSql and readReport read it.
//
// Transactions. Every write is atomic on its own, its queue entry included
// (change_capture.h); transaction() groups several over the tables it names,
// and a transaction opened inside another joins it as a savepoint. An
// exception leaving the body rolls back everything the body did; one that
// reaches the outermost transaction rolls back the whole operation. A write
// that breaks a unique index throws ConstraintError and writes nothing. A
// write that fails halfway (a full disk between a row and its queue entry)
// leaves the running transaction able only to roll back.
//
// Other programs. Several programs may open one file. Writes wait for each
// other up to StoreOptions::busyTimeout, then fail with DbTimeoutError having
// written nothing (db_timeout.h tightens the deadline for one save). When a
// newer program upgrades the schema this store becomes stale: it closes the
// file and every later operation throws DbStaleError (db_events.h).
//
// Threads. One thread uses a Store at a time. The store's background thread
// only watches for upgrades by other programs and checkpoints the WAL while
// the shop is idle, so checkpoints stay off the commit path.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "store/change_capture.h"
#include "store/clock.h"
#include "store/db_events.h"
#include "store/device_storage.h"
#include "store/random_source.h"
#include "store/record.h"
#include "store/schema.h"
#include "store/store_errors.h"

namespace kaveno::store {

inline constexpr std::chrono::milliseconds kDbTimeout{10'000};

struct StoreOptions {
  // The schema this build works with; tests open older versions to build the
  // databases that earlier builds left behind.
  int schemaVersion = kSchemaVersion;
  // How long an operation waits for another program's write to end before it
  // fails with DbTimeoutError, having written nothing.
  std::chrono::milliseconds busyTimeout = kDbTimeout;
  // How long an upgrade waits for older programs to let go of the database
  // before open() fails with DbBlockedError; unset: as long as it takes.
  std::optional<std::chrono::milliseconds> upgradeWaitLimit{};
  DbEventCallback onDbEvent{};      // "blocked" and "stale" (db_events.h)
  RandomSource* random = nullptr;   // codes drawn by migrations; default crypto
  const Clock* clock = nullptr;     // default: the system clock
};

struct QueryOptions {
  std::optional<std::int64_t> limit{};
  std::int64_t offset = 0;
  bool reverse = false;
};

// Bounds of a range query; an unset bound is open-ended. For a compound
// index a bound is an array of one value per field.
struct Bounds {
  std::optional<Record> lower{};
  std::optional<Record> upper{};
  bool lowerOpen = false;  // true: lower itself excluded
  bool upperOpen = false;
};

// The tables a transaction touches. Touching another table inside it, or
// opening an inner transaction over a table the outer one did not name, is a
// programming error (std::logic_error).
class TableScope {
 public:
  TableScope(std::initializer_list<std::string_view> tables);
  TableScope(std::span<const std::string_view> tables);
  TableScope(const std::vector<std::string>& tables);
  static TableScope everything();

  bool contains(std::string_view table) const;
  bool covers(const TableScope& inner) const;

 private:
  TableScope() = default;
  std::vector<std::string> tables_;
  bool everything_ = false;
};

class Store {
 public:
  // Opens the database (creating it at the current version when the file is
  // new), upgrading an older one in one transaction: a failed upgrade leaves
  // the file at its old version and throws. Throws DbStaleError when another
  // program already uses a newer schema.
  static std::unique_ptr<Store> open(const std::filesystem::path& file, StoreOptions options = {});
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  int version() const;
  const std::filesystem::path& file() const;
  DeviceStorage& deviceStorage();  // "<db>.device.json"
  const Clock& clock() const;

  // The tables of the open version, and one of them (nullptr when absent).
  std::vector<std::string> tableNames() const;
  const TableDef* findTable(std::string_view table) const;

  // --- Records. `table` must exist at this version (else
  // std::invalid_argument), and so must `index`.

  std::optional<Record> get(std::string_view table, const Key& key);
  // Adds a new record and returns its id; a record that carries an id keeps
  // it. ConstraintError when the id or a unique field is taken.
  RecordId add(std::string_view table, Record record);
  // Writes the whole record: replaces the one with its id, or adds it.
  Key put(std::string_view table, Record record);
  // Sets the given top-level fields; false when there is no such record.
  // Fields not named keep their values. Changing nothing writes nothing.
  bool update(std::string_view table, const Key& key, const Record& changes);
  // False when there is no such record.
  bool remove(std::string_view table, const Key& key);
  // Deletes every record and keeps the counter. Queues nothing: it is the
  // wipe of a reset or a restore; delete records one by one to tell the cloud.
  void clear(std::string_view table);
  std::int64_t count(std::string_view table);
  std::int64_t count(std::string_view table, std::string_view index, const Record& equals);

  // --- Queries, ordered by the index and then by id.

  std::vector<Record> all(std::string_view table, const QueryOptions& options = {});
  std::vector<Record> where(std::string_view table, std::string_view index, const Record& equals,
                            const QueryOptions& options = {});
  std::optional<Record> first(std::string_view table, std::string_view index, const Record& equals);
  std::vector<Record> range(std::string_view table, std::string_view index, const Bounds& bounds,
                            const QueryOptions& options = {});

  // --- Reads of the SQL kept beside the record table `table` (its search
  // index), which the record API does not reach. `sql` must only read (else
  // std::logic_error); it is prepared once and reused. The values bind to its
  // parameters in order; `row` is called for each row until it returns false,
  // and a text it reads lives until it returns. Inside a transaction `table`
  // must be in its scope, as for every read.
  using SqlValue = std::variant<std::int64_t, std::string_view>;
  class SqlRow {
   public:
    virtual std::int64_t integer(int column) const = 0;
    virtual std::string_view text(int column) const = 0;

   protected:
    ~SqlRow() = default;
  };
  void readSql(std::string_view table, const std::string& sql, std::initializer_list<SqlValue> values,
               const std::function<bool(const SqlRow&)>& row);

  // --- A report's one pass over whole record tables: a read-only statement
  // (else std::logic_error) that takes only the fields it needs out of the
  // documents (doc -> '$.stock') and may join the SQL kept beside them,
  // where the record API would build every record of the table. It reads
  // only `tables` and what is kept beside them; inside a transaction each of
  // them must be in its scope. `row` is called for each row, in the order
  // the statement gives; a text it reads lives until it returns. Prepared
  // per call: a report is read once per view, not in a loop.
  class ReportRow : public SqlRow {
   public:
    virtual double number(int column) const = 0;  // 0 for NULL, as SQLite converts
    virtual bool isNull(int column) const = 0;

   protected:
    ~ReportRow() = default;
  };
  void readReport(std::initializer_list<std::string_view> tables, const std::string& sql,
                  const std::function<void(const ReportRow&)>& row);

  // --- Transactions. The body's result is returned after the commit.

  template <class Body>
  std::invoke_result_t<Body&> transaction(TableScope tables, Body&& body) {
    Frame frame(*this, std::move(tables), /*readOnly=*/false);
    return frame.run(body);
  }

  // A consistent snapshot for reading several tables; writes inside it are a
  // programming error.
  template <class Body>
  std::invoke_result_t<Body&> readTransaction(TableScope tables, Body&& body) {
    Frame frame(*this, std::move(tables), /*readOnly=*/true);
    return frame.run(body);
  }

  // --- Change capture switches (change_capture.h).
  CaptureState& capture();

  // --- This device's id band, 0 until it is chosen; set by reserveIdBand
  // (id_band.h) and read from device storage when the store opens.
  std::int64_t idBand() const;
  void setIdBand(std::int64_t band);

  // Copies the WAL into the database file now (the background thread does it
  // when the shop is idle).
  void checkpoint();

  class Impl;

 private:
  friend class DeadlineScope;

  class Frame {
   public:
    Frame(Store& store, TableScope tables, bool readOnly);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    template <class Body>
    std::invoke_result_t<Body&> run(Body& body) {
      if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
        body();
        commit();
      } else {
        std::invoke_result_t<Body&> result = body();
        commit();
        return result;
      }
    }

   private:
    void commit();
    Store& store_;
    bool open_ = true;
  };

  explicit Store(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kaveno::store
