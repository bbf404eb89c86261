// Figures of the local store beside their floor and targets:
//  - inserts per second into a synchronised table, capture included;
//  - barcode lookup among 100,000 products (target: under 50 µs);
//  - a sale-shaped transaction (sale row, 20 stock movements, 21 queue
//    entries, 20 product stock updates), p50 and p99, next to the same rows
//    written by a bare SQLite loop with prepared statements in one
//    transaction (target: within 2× of that floor), and next to a physical
//    floor: the same sale written to tables with real columns and the same
//    indexes, by prepared statements (target: within 1.5× at p50).
// Every commit is durable (WAL, synchronous=FULL). Times vary with the disk;
// this program prints them and asserts nothing.

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "store/product_search_index.h"
#include "store/id_band.h"
#include "store/random_source.h"
#include "store/store.h"

namespace {

using kaveno::store::Record;
using kaveno::store::RecordId;
using kaveno::store::Store;
using Clock = std::chrono::steady_clock;

// Each sale has this many lines, one product per line, and the sale's total and paid amount are
// 1500 times this (30,000). pickLines also splits the sale catalogue into stripes of this width.
constexpr int kSaleLines = 20;
// Size of the barcode catalogue. Lookups draw indices 0 to kCatalogue−1, the same range the loader
// inserted, so every drawn barcode should exist.
constexpr int kCatalogue = 100'000;

// Turns a steady_clock duration into fractional microseconds, the unit used for all samples and
// printed figures.
double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Spread {
  double p50;
  double p99;
  double mean;
};

// Takes the samples by value, so sorting does not reorder the caller's vector. A quantile is the
// element at floor(q·(n−1)); with 1,000 samples, p50 is index 499 and p99 is index 989. Every
// caller passes at least one sample.
Spread spread(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  double sum = 0;
  for (double s : samples) sum += s;
  const auto at = [&](double q) { return samples[static_cast<std::size_t>(q * (samples.size() - 1))]; };
  return {at(0.50), at(0.99), sum / samples.size()};
}

// Returns 2 on every draw, so reserveIdBand gets the same input on every run instead of a random
// one.
class FixedBand final : public kaveno::store::RandomSource {
 public:
  std::uint32_t nextU32() override { return 2; }
};

// mkdtemp swaps the trailing XXXXXX in place for a unique suffix and creates the directory. That
// is why the pattern sits in a writable std::string whose data() is passed in.
std::filesystem::path scratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kaveno-store-bench-XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

// Opens the store file and calls reserveIdBand with FixedBand before handing the store out, so the
// benchmarks start from the same reservation every time.
std::unique_ptr<Store> openStore(const std::filesystem::path& file) {
  auto store = Store::open(file);
  FixedBand band;
  kaveno::store::reserveIdBand(*store, band);
  return store;
}

// Builds product number i. Its barcode is 6,290,000,000,000 + i (i = 42 gives "6290000000042").
// Price cycles through 1500–2199 and purchase price through 1100–1599. Stock starts at 1,000,000,
// the value the stock vectors in saleTransaction assume.
Record productRecord(int i) {
  return Record{{"name", "منتج رقم " + std::to_string(i)},
                {"barcode", std::to_string(6'290'000'000'000LL + i)},
                {"category", "عام"},
                {"categories", Record::array({"عام"})},
                {"price", 1500 + i % 700},
                {"purchasePrice", 1100 + i % 500},
                {"stock", 1'000'000},
                {"unit", "قطعة"},
                {"status", "active"},
                {"productType", "standard"}};
}

// invoice is static, so it counts across every call in the process, from the store, the bare floor
// and the physical floor alike. Each sale therefore gets a new INV-n code. Every item has quantity
// 1 and price 1500, which keeps the items consistent with the 1500 × kSaleLines totals.
Record saleRecord(const std::vector<RecordId>& products) {
  static int invoice = 0;
  Record items = Record::array();
  for (RecordId product : products) {
    items.push_back(Record{{"productId", product},
                           {"productName", "منتج"},
                           {"quantity", 1},
                           {"price", 1500},
                           {"discount", 0},
                           {"unitName", "قطعة"},
                           {"unitFactor", 1}});
  }
  return Record{{"date", "2024-05-01T09:30:00.000Z"},
                {"invoiceCode", "INV-" + std::to_string(++invoice)},
                {"customerName", "زبون نقدي"},
                {"userName", "المدير"},
                {"total", 1500 * kSaleLines},
                {"paymentMethod", "cash"},
                {"paidAmount", 1500 * kSaleLines},
                {"items", items},
                {"status", "completed"}};
}

// Builds one sale movement: a change of −1, taken from stock to stock − 1. Callers pass the stock
// before they decrement it.
Record movementRecord(RecordId product, std::int64_t stock, RecordId sale) {
  return Record{{"productId", product},
                {"type", "sale"},
                {"quantityChange", -1},
                {"previousQuantity", stock},
                {"currentQuantity", stock - 1},
                {"date", "2024-05-01T09:30:00.000Z"},
                {"referenceId", sale},
                {"employeeName", "المدير"},
                {"serverApplied", false}};
}

// Both runs write to the same expenses table, so the second run starts with 500 rows already
// present. Sync hooks are not paused here, unlike during the catalogue loads.
void insertRate(const std::filesystem::path& folder) {
  auto store = openStore(folder / "inserts.db");
  const auto rate = [&](int count, int perTransaction) {
    const auto start = Clock::now();
    for (int done = 0; done < count; done += perTransaction) {
      // Each call is one durable commit, so the first run makes 500 commits and the second makes
      // 50.
      store->transaction({"expenses"}, [&] {
        for (int i = 0; i < perTransaction; ++i) {
          store->add("expenses", Record{{"date", "2024-05-01T09:30:00.000Z"},
                                        {"category", "كهرباء"},
                                        {"amount", 25'000},
                                        {"description", "فاتورة الكهرباء"},
                                        {"userName", "المدير"}});
        }
      });
    }
    // Rows divided by wall seconds. This is exact only because each count is a multiple of
    // perTransaction (500/1 and 50,000/1,000); otherwise the last batch would write more rows than
    // counted.
    return count / std::chrono::duration<double>(Clock::now() - start).count();
  };
  std::printf("inserts into expenses, each queued:\n");
  std::printf("  one durable commit per record:  %8.0f records/s\n", rate(500, 1));
  std::printf("  1,000 records per commit:       %8.0f records/s\n", rate(50'000, 1'000));
}

// The catalogue is loaded in ten transactions of 10,000 products. Timing starts only after the
// SyncHooksPause scope closes, so the lookups run with hooks active again.
void barcodeLookup(const std::filesystem::path& folder) {
  auto store = openStore(folder / "catalogue.db");
  {
    kaveno::store::SyncHooksPause pause(*store);
    for (int batch = 0; batch < kCatalogue; batch += 10'000) {
      store->transaction({"products"}, [&] {
        for (int i = batch; i < batch + 10'000; ++i) store->add("products", productRecord(i));
      });
    }
  }
  // A fixed seed makes the barcode sequence the same on every run. The floor loop below keeps
  // drawing from the same engine, so it looks up a different but equally distributed set of codes.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pick(0, kCatalogue - 1);
  std::vector<double> samples;
  int found = 0;
  for (int i = 0; i < 20'000; ++i) {
    const std::string code = std::to_string(6'290'000'000'000LL + pick(random));
    const auto start = Clock::now();
    // Only this call is timed, so the figure includes whatever first() does to turn the row into a
    // record.
    const auto product = store->first("products", "barcode", code);
    samples.push_back(micros(Clock::now() - start));
    found += product.has_value();
  }
  const Spread s = spread(samples);
  std::printf("barcode lookup among %d products (%d found): p50 %.1f µs, p99 %.1f µs, mean %.1f µs"
              "  (target: under 50 µs)\n",
              kCatalogue, found, s.p50, s.p99, s.mean);

  // The floor: the same index seek with a prepared statement, the document
  // left as text.
  sqlite3* db = nullptr;
  // Opens a second, read-only connection to the same file while the store still holds it open, so
  // both see the same data and indexes.
  sqlite3_open_v2((folder / "catalogue.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  // A negative cache_size is measured in KiB, so −65536 gives a 64 MiB page cache.
  sqlite3_exec(db, "PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);  // as the store's
  sqlite3_stmt* seek = nullptr;
  // Selects on the same json_extract expression and returns the lowest-id match. The doc column is
  // read only as a length, so the JSON is never parsed into a record.
  sqlite3_prepare_v2(db, "SELECT id, doc FROM products WHERE json_extract(doc,'$.barcode') = ? ORDER BY id LIMIT 1",
                     -1, &seek, nullptr);
  samples.clear();
  for (int i = 0; i < 20'000; ++i) {
    const std::string code = std::to_string(6'290'000'000'000LL + pick(random));
    const auto start = Clock::now();
    // The timed span covers bind, step and reset, so the per-call cost of the prepared statement
    // is included. SQLITE_TRANSIENT makes SQLite copy the code before the temporary string is
    // destroyed.
    sqlite3_bind_text(seek, 1, code.data(), static_cast<int>(code.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(seek) == SQLITE_ROW) found += sqlite3_column_bytes(seek, 1) > 0;
    sqlite3_reset(seek);
    samples.push_back(micros(Clock::now() - start));
  }
  sqlite3_finalize(seek);
  sqlite3_close(db);
  const Spread f = spread(samples);
  // found still carries the first loop's count and is not printed again. This line reports only
  // the timings.
  std::printf("  bare SQLite floor (no JSON parse): p50 %.1f µs, p99 %.1f µs\n", f.p50, f.p99);
}

// Prepared statements on one SQLite file, for the floors below.
class SqliteFile {
 protected:
  // The constructor is protected, so only the floors below build one. Automatic checkpoints are
  // turned off so that the WAL is folded back only by checkpoint(), which saleTransaction calls
  // between rounds, outside the timed commits.
  explicit SqliteFile(const std::filesystem::path& file, const char* name) : name_(name) {
    sqlite3_open(file.c_str(), &db_);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    exec("PRAGMA wal_autocheckpoint=0");
  }
  // Derived destructors run first and finalize their statements before this one closes the
  // connection.
  ~SqliteFile() { sqlite3_close(db_); }

 public:
  // A passive checkpoint copies what it can without waiting on other connections.
  void checkpoint() { sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr); }

 protected:
  // Errors are only printed, with the floor's name as a prefix. The benchmark keeps going.
  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::fprintf(stderr, "%s: %s\n", name_, sqlite3_errmsg(db_));
  }
  // The persistent flag tells SQLite the statement will be reused many times. Each floor prepares
  // its statements once and steps them thousands of times.
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    return statement;
  }
  // SQLITE_TRANSIENT makes SQLite copy the text, so callers can pass temporaries such as "PHY-" +
  // number.
  static void bindText(sqlite3_stmt* s, int i, const std::string& text) {
    sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  // Anything other than SQLITE_DONE is reported. The reset lets the statement run again. Bindings
  // survive a reset, so every caller rebinds each parameter before the next run.
  void run(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) std::fprintf(stderr, "%s: %s\n", name_, sqlite3_errmsg(db_));
    sqlite3_reset(s);
  }

  // Shared by both floors. The derived classes read it for sqlite3_last_insert_rowid.
  sqlite3* db_ = nullptr;
  const char* name_;
};

// The floor: the same rows in the same tables, with prepared statements.
class BareSqlite : public SqliteFile {
 public:
  // floor.db was filled by the store in prepareCatalogue, so its tables keep the id/doc layout and
  // triggers the store gave them. The search function has to be registered before the first stock
  // update fires those triggers.
  explicit BareSqlite(const std::filesystem::path& file) : SqliteFile(file, "floor") {
    // The same tables come with the products' search triggers, which call
    // the search normalisation (a stock update only passes their condition).
    kaveno::store::addSearchTextFunction(db_);
    begin_ = prepare("BEGIN IMMEDIATE");
    commit_ = prepare("COMMIT");
    // A NULL id lets SQLite assign the rowid, which sale() then reads back with
    // sqlite3_last_insert_rowid.
    insertSale_ = prepare("INSERT INTO sales (id, doc) VALUES (NULL, ?)");
    insertMovement_ = prepare("INSERT INTO inventoryMovements (id, doc) VALUES (NULL, ?)");
    insertQueue_ = prepare("INSERT INTO syncQueue (id, doc) VALUES (NULL, ?)");
    // Only the stock field inside the document is rewritten, and the rest of the JSON is left as
    // it is.
    updateStock_ = prepare("UPDATE products SET doc = json_set(doc, '$.stock', ?) WHERE id = ?");
  }
  ~BareSqlite() {
    for (sqlite3_stmt* s : {begin_, commit_, insertSale_, insertMovement_, insertQueue_, updateStock_}) {
      sqlite3_finalize(s);
    }
  }

  // Returns when the work before the commit was done.
  Clock::time_point sale(const std::vector<RecordId>& products, std::vector<std::int64_t>& stock) {
    // The steps come in the same order as the store's transaction: the sale row and its queue
    // entry, then for each line a movement, its queue entry and a stock update. That makes 1 + 20
    // inserts, 21 queue entries and 20 updates in one BEGIN IMMEDIATE.
    run(begin_);
    const std::string saleDoc = saleRecord(products).dump();
    bindText(insertSale_, 1, saleDoc);
    run(insertSale_);
    const RecordId sale = sqlite3_last_insert_rowid(db_);
    // The sale text serialised above is reused for the queue entry, so it is built only once.
    queue("sales", sale, saleDoc);
    for (std::size_t i = 0; i < products.size(); ++i) {
      const std::string doc = movementRecord(products[i], stock[i], sale).dump();
      bindText(insertMovement_, 1, doc);
      run(insertMovement_);
      queue("inventoryMovements", sqlite3_last_insert_rowid(db_), doc);
      // Decremented after the movement captures the old value, so previousQuantity/currentQuantity
      // read 1,000,000 → 999,999 on a first sale. The caller copies the vector back into
      // floorStock.
      --stock[i];
      sqlite3_bind_int64(updateStock_, 1, stock[i]);
      sqlite3_bind_int64(updateStock_, 2, products[i]);
      run(updateStock_);
    }
    // Taken before COMMIT, so the caller can split the sale into its work part and its
    // durable-commit part.
    const Clock::time_point worked = Clock::now();
    run(commit_);
    return worked;
  }

 private:
  // The entry text built around the record's text, without parsing it again.
  void queue(const char* table, RecordId id, const std::string& doc) {
    // The entry is spliced as text. append(doc, 1) drops the record's opening brace, so its fields
    // follow "id":N inside data, and its own closing brace ends data. A doc of {"a":1} with id 5
    // gives "data":{"id":5,"a":1}. The splice therefore depends on doc being a serialised object
    // with at least one field.
    std::string entry = "{\"tableName\":\"";
    entry += table;
    entry += "\",\"action\":\"insert\",\"data\":{\"id\":" + std::to_string(id) + ",";
    entry.append(doc, 1);
    entry += ",\"recordId\":" + std::to_string(id) +
             ",\"status\":\"pending\",\"retryCount\":0,\"errorMessage\":null,\"tenantId\":\"\","
             "\"createdAt\":\"2024-05-01T09:30:00.000Z\"}";
    bindText(insertQueue_, 1, entry);
    run(insertQueue_);
  }

  sqlite3_stmt *begin_, *commit_, *insertSale_, *insertMovement_, *insertQueue_, *updateStock_;
};

// The physical floor: the sale as a schema designed for it would store it,
// one column per field and the indexes the store declares for these tables
// (sales by date, customer, shift, payment method, status, invoice code;
// movements by product, type, date, branch, reference; the queue by table,
// action, status, time, tenant; products by barcode), so what the store pays
// for keeping records as documents shows as the ratio to this one.
class PhysicalSqlite : public SqliteFile {
 public:
  // physical.db is created fresh in the scratch folder, so every CREATE runs on an empty file. The
  // UNIQUE barcode and invoiceCode columns bring their own indexes.
  PhysicalSqlite(const std::filesystem::path& file, int products) : SqliteFile(file, "physical") {
    exec("CREATE TABLE products (id INTEGER PRIMARY KEY, name TEXT, barcode TEXT UNIQUE, category TEXT, price REAL,"
         " purchasePrice REAL, stock REAL, unit TEXT, status TEXT, productType TEXT)");
    exec("CREATE TABLE sales (id INTEGER PRIMARY KEY AUTOINCREMENT, date TEXT, invoiceCode TEXT UNIQUE,"
         " customerName TEXT, customerId INTEGER, shiftId INTEGER, userName TEXT, total REAL, paymentMethod TEXT,"
         " paidAmount REAL, status TEXT, loyaltyRedeemed REAL, exchangeGroupId TEXT, items TEXT)");
    exec("CREATE TABLE inventoryMovements (id INTEGER PRIMARY KEY AUTOINCREMENT, productId INTEGER, type TEXT,"
         " quantityChange REAL, previousQuantity REAL, currentQuantity REAL, date TEXT, referenceId INTEGER,"
         " branchId INTEGER, employeeName TEXT, serverApplied INTEGER)");
    exec("CREATE TABLE syncQueue (id INTEGER PRIMARY KEY AUTOINCREMENT, tableName TEXT, action TEXT, recordId INTEGER,"
         " data TEXT, status TEXT, retryCount INTEGER, errorMessage TEXT, tenantId TEXT, createdAt TEXT)");
    for (const char* index : {"sales(date)", "sales(customerName)", "sales(customerId)", "sales(shiftId)",
                              "sales(paymentMethod)", "sales(loyaltyRedeemed)", "sales(status)",
                              "sales(exchangeGroupId)", "inventoryMovements(productId)", "inventoryMovements(type)",
                              "inventoryMovements(date)", "inventoryMovements(branchId)",
                              "inventoryMovements(referenceId)", "syncQueue(tableName)", "syncQueue(action)",
                              "syncQueue(status)", "syncQueue(createdAt)", "syncQueue(tenantId)"}) {
      // n is static, so index names keep counting across instances. One instance per run gives
      // names i1 to i18.
      static int n = 0;
      exec(("CREATE INDEX i" + std::to_string(++n) + " ON " + index).c_str());
    }
    // Products get explicit ids 1…products, so catalogue position k is id k + 1, which
    // saleTransaction relies on. All of them load in one transaction.
    exec("BEGIN");
    sqlite3_stmt* add = prepare("INSERT INTO products VALUES (?, ?, ?, 'عام', ?, ?, 1000000, 'قطعة', 'active', 'standard')");
    for (int i = 1; i <= products; ++i) {
      sqlite3_bind_int64(add, 1, i);
      bindText(add, 2, "منتج رقم " + std::to_string(i));
      bindText(add, 3, std::to_string(6'290'000'000'000LL + i));
      sqlite3_bind_double(add, 4, 1500 + i % 700);
      sqlite3_bind_double(add, 5, 1100 + i % 500);
      run(add);
    }
    sqlite3_finalize(add);
    exec("COMMIT");
    begin_ = prepare("BEGIN IMMEDIATE");
    commit_ = prepare("COMMIT");
    // Only the fields a sale record carries are bound. Every other column stays NULL, and the
    // items array is stored as one JSON text column.
    insertSale_ = prepare("INSERT INTO sales (date, invoiceCode, customerName, userName, total, paymentMethod,"
                          " paidAmount, status, items) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The constant parts of every movement (type 'sale', change −1, not server-applied) are
    // written into the SQL, leaving six parameters.
    insertMovement_ = prepare("INSERT INTO inventoryMovements (productId, type, quantityChange, previousQuantity,"
                              " currentQuantity, date, referenceId, employeeName, serverApplied)"
                              " VALUES (?, 'sale', -1, ?, ?, ?, ?, ?, 0)");
    insertQueue_ = prepare("INSERT INTO syncQueue (tableName, action, recordId, data, status, retryCount, tenantId,"
                           " createdAt) VALUES (?, 'insert', ?, ?, 'pending', 0, '', ?)");
    updateStock_ = prepare("UPDATE products SET stock = ? WHERE id = ?");
  }
  ~PhysicalSqlite() {
    for (sqlite3_stmt* s : {begin_, commit_, insertSale_, insertMovement_, insertQueue_, updateStock_}) {
      sqlite3_finalize(s);
    }
  }

  // The same sale: its row, a movement and a stock update per line, a queue
  // entry per row written (the entry keeps the row's text for the cloud).
  void sale(const std::vector<RecordId>& products, std::vector<std::int64_t>& stock) {
    // This static counter belongs to this floor alone and gives PHY-n codes for the unique
    // invoiceCode column. The queue text still carries the INV-n code from saleRecord's own
    // counter.
    static int invoice = 0;
    run(begin_);
    // The whole record is built and serialised even though only items goes into a column, because
    // the queue entry keeps the full text, as the store's queue does.
    const Record record = saleRecord(products);
    const std::string items = record["items"].dump();
    bindText(insertSale_, 1, "2024-05-01T09:30:00.000Z");
    bindText(insertSale_, 2, "PHY-" + std::to_string(++invoice));
    bindText(insertSale_, 3, "زبون نقدي");
    bindText(insertSale_, 4, "المدير");
    sqlite3_bind_double(insertSale_, 5, 1500 * kSaleLines);
    bindText(insertSale_, 6, "cash");
    sqlite3_bind_double(insertSale_, 7, 1500 * kSaleLines);
    bindText(insertSale_, 8, "completed");
    bindText(insertSale_, 9, items);
    run(insertSale_);
    const RecordId sale = sqlite3_last_insert_rowid(db_);
    queue("sales", sale, record.dump());
    for (std::size_t i = 0; i < products.size(); ++i) {
      sqlite3_bind_int64(insertMovement_, 1, products[i]);
      sqlite3_bind_int64(insertMovement_, 2, stock[i]);
      sqlite3_bind_int64(insertMovement_, 3, stock[i] - 1);
      bindText(insertMovement_, 4, "2024-05-01T09:30:00.000Z");
      sqlite3_bind_int64(insertMovement_, 5, sale);
      bindText(insertMovement_, 6, "المدير");
      run(insertMovement_);
      // The movement record is built only to serialise it for the queue data. Its columns were
      // bound directly above.
      queue("inventoryMovements", sqlite3_last_insert_rowid(db_), movementRecord(products[i], stock[i], sale).dump());
      --stock[i];
      sqlite3_bind_int64(updateStock_, 1, stock[i]);
      sqlite3_bind_int64(updateStock_, 2, products[i]);
      run(updateStock_);
    }
    // This floor has no pre-commit timestamp, so only its total time is compared.
    run(commit_);
  }

 private:
  // Each queue entry is one row with real columns. status, retryCount and action are fixed in the
  // prepared SQL.
  void queue(const char* table, RecordId id, const std::string& data) {
    bindText(insertQueue_, 1, table);
    sqlite3_bind_int64(insertQueue_, 2, id);
    bindText(insertQueue_, 3, data);
    bindText(insertQueue_, 4, "2024-05-01T09:30:00.000Z");
    run(insertQueue_);
  }

  sqlite3_stmt *begin_ = nullptr, *commit_ = nullptr, *insertSale_ = nullptr, *insertMovement_ = nullptr,
               *insertQueue_ = nullptr, *updateStock_ = nullptr;
};

// Three files get the same 2,000-product catalogue. sales.db and floor.db are filled through the
// store with sync hooks paused, and physical.db is filled by PhysicalSqlite with matching ids.
void saleTransaction(const std::filesystem::path& folder) {
  // The store opened here is destroyed when the lambda returns, so the file is closed before it is
  // reopened below.
  const auto prepareCatalogue = [&](const std::filesystem::path& file) {
    auto store = openStore(file);
    kaveno::store::SyncHooksPause pause(*store);
    std::vector<RecordId> ids;
    store->transaction({"products"}, [&] {
      for (int i = 0; i < 2'000; ++i) ids.push_back(store->add("products", productRecord(i)));
    });
    return ids;
  };
  const std::vector<RecordId> storeProducts = prepareCatalogue(folder / "sales.db");
  const std::vector<RecordId> floorProducts = prepareCatalogue(folder / "floor.db");

  // The store is reopened directly with Store::open, not through openStore.
  auto store = Store::open(folder / "sales.db");
  BareSqlite floor(folder / "floor.db");
  PhysicalSqlite physical(folder / "physical.db", static_cast<int>(floorProducts.size()));
  std::vector<double> physicalSamples;
  // Stock is tracked per catalogue position, starting at 1,000,000 like productRecord, so each
  // movement records the real previous quantity.
  std::vector<std::int64_t> physicalStock(floorProducts.size(), 1'000'000);
  // A single seeded engine serves all three sides. They draw different lines, but from the same
  // distribution, and the sequence repeats between runs.
  std::mt19937 random(11);
  std::vector<double> storeSamples;
  std::vector<double> floorSamples;
  std::vector<double> storeWork;  // the part before the commit
  std::vector<double> floorWork;
  std::vector<std::int64_t> storeStock(storeProducts.size(), 1'000'000);
  std::vector<std::int64_t> floorStock(floorProducts.size(), 1'000'000);

  const auto pickLines = [&](const std::vector<RecordId>& catalogue, std::vector<std::size_t>& at) {
    at.clear();
    std::vector<RecordId> lines;
    for (int i = 0; i < kSaleLines; ++i) {
      const std::size_t index = (random() % (catalogue.size() / kSaleLines)) * kSaleLines + i;
      at.push_back(index);
      lines.push_back(catalogue[index]);
    }
    return lines;
  };
  std::vector<std::size_t> at;
  // The three sides take turns, 100 sales each, for 10 rounds, so any drift in disk speed affects
  // all of them alike. Each side ends with 1,000 samples.
  for (int round = 0; round < 10; ++round) {
    for (int i = 0; i < 100; ++i) {
      const std::vector<RecordId> lines = pickLines(storeProducts, at);
      const auto start = Clock::now();
      Clock::time_point worked;
      store->transaction({"sales", "inventoryMovements", "products"}, [&] {
        const RecordId sale = store->add("sales", saleRecord(lines));
        for (std::size_t line = 0; line < lines.size(); ++line) {
          // A reference, so the decrement below updates storeStock itself.
          std::int64_t& stock = storeStock[at[line]];
          store->add("inventoryMovements", movementRecord(lines[line], stock, sale));
          // The movement has already recorded the old stock. The pre-decrement then sends the new
          // value as a partial record holding only stock.
          store->update("products", lines[line], Record{{"stock", --stock}});
        }
        // Taken at the end of the callback, so storeWork leaves out whatever transaction() does
        // after it returns, the commit included.
        worked = Clock::now();
      });
      storeSamples.push_back(micros(Clock::now() - start));
      storeWork.push_back(micros(worked - start));
    }
    for (int i = 0; i < 100; ++i) {
      const std::vector<RecordId> lines = pickLines(floorProducts, at);
      std::vector<std::int64_t> stock;
      // The floor works on a copy of the picked lines' stock, which is written back after the
      // sale.
      for (std::size_t index : at) stock.push_back(floorStock[index]);
      const auto start = Clock::now();
      const Clock::time_point worked = floor.sale(lines, stock);
      floorSamples.push_back(micros(Clock::now() - start));
      floorWork.push_back(micros(worked - start));
      for (std::size_t line = 0; line < at.size(); ++line) floorStock[at[line]] = stock[line];
    }
    for (int i = 0; i < 100; ++i) {
      // The physical tables number their products 1…n in the same order.
      std::vector<RecordId> lines = pickLines(floorProducts, at);
      std::vector<std::int64_t> stock;
      for (std::size_t line = 0; line < at.size(); ++line) {
        // The ids drawn from floorProducts are replaced by position + 1, the ids the physical
        // table was loaded with. Only the positions in at matter here.
        lines[line] = static_cast<RecordId>(at[line]) + 1;
        stock.push_back(physicalStock[at[line]]);
      }
      const auto start = Clock::now();
      physical.sale(lines, stock);
      physicalSamples.push_back(micros(Clock::now() - start));
      for (std::size_t line = 0; line < at.size(); ++line) physicalStock[at[line]] = stock[line];
    }
    // Both sides checkpoint between rounds, off the measured commits, as the
    // program does while the cashier is idle.
    store->checkpoint();
    // Each floor checkpoints its own WAL, matching the store's checkpoint just above.
    floor.checkpoint();
    physical.checkpoint();
  }
  // Each spread covers 1,000 sales from all ten rounds, checkpoints excluded.
  const Spread s = spread(storeSamples);
  const Spread f = spread(floorSamples);
  std::printf("sale of %d lines (1 sale, %d movements, %d queue entries, %d stock updates), %zu each:\n",
              kSaleLines, kSaleLines, kSaleLines + 1, kSaleLines, storeSamples.size());
  std::printf("  store:             p50 %7.0f µs  p99 %7.0f µs  mean %7.0f µs\n", s.p50, s.p99, s.mean);
  std::printf("  bare SQLite floor: p50 %7.0f µs  p99 %7.0f µs  mean %7.0f µs\n", f.p50, f.p99, f.mean);
  // Ratios above 1 mean the store is slower than the floor at that quantile.
  std::printf("  store / floor:     p50 %.2f×  p99 %.2f×  (target: within 2×)\n", s.p50 / f.p50, s.p99 / f.p99);
  const Spread ph = spread(physicalSamples);
  std::printf("  physical floor (real columns, same indexes): p50 %7.0f µs  p99 %7.0f µs  mean %7.0f µs\n", ph.p50,
              ph.p99, ph.mean);
  std::printf("  store / physical:  p50 %.2f×  p99 %.2f×  (target: within 1.5× at p50)\n", s.p50 / ph.p50,
              s.p99 / ph.p99);
  // Comparing the pre-commit work separates the store's own overhead from the cost of the durable
  // commit, which both sides pay.
  const Spread sw = spread(storeWork);
  const Spread fw = spread(floorWork);
  std::printf("  of which the work before the durable commit: store p50 %.0f µs, floor p50 %.0f µs (%.2f×)\n",
              sw.p50, fw.p50, sw.p50 / fw.p50);
}

}  // namespace

// The benchmarks run in order, each with its own file in one scratch folder. Every Store and floor
// object is out of scope before the folder is removed.
int main() {
  const std::filesystem::path folder = scratchFolder();
  std::printf("== local store (%s)\n", folder.c_str());
  insertRate(folder);
  barcodeLookup(folder);
  saleTransaction(folder);
  // The error_code overload of remove_all reports failure through ignored instead of throwing, so
  // a folder that cannot be deleted does not change the exit status.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
