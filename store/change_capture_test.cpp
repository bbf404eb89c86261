/*
 * Tests change capture against a real Store on a scratch file, with a FixedClock so that every
 * entry's createdAt is predictable. It checks the entry shape for insert, update, put and delete,
 * and the writes that must queue nothing. It also checks that marks and pauses stop sparing writes
 * when they end. Finally, it checks that an entry and its change commit or roll back together,
 * including when the queue insert itself fails.
 */
#include "store/change_capture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "store/store.h"
#include "store/store_test_fixture.h"

namespace kaveno::store {
namespace {

using testing::FixedClock;
using testing::ScratchFolder;

class ChangeCaptureTest : public ::testing::Test {
 protected:
  // Members are built in declaration order (folder_, clock_, store_), so the folder and clock
  // exist before the store is opened with them.
  ChangeCaptureTest()
      : clock_(std::chrono::sys_days(std::chrono::year(2024) / 5 / 1) + std::chrono::hours(9)),
        store_(Store::open(folder_.file("shop.db"), StoreOptions{.clock = &clock_})) {}

  // The queue without the entries' own ids.
  std::vector<Record> queue() {
    std::vector<Record> entries = store_->all("syncQueue");
    // Queue ids are assigned by the store, so removing them lets entries be compared with
    // literals.
    for (Record& entry : entries) entry.erase("id");
    return entries;
  }

  // createdAt is the fixed clock's time in toIsoString form. tenant defaults to empty, as it is
  // before setCaptureTenantId is called.
  static Record entry(std::string_view table, std::string_view action, RecordId id, Record data,
                      std::string_view tenant = "") {
    return Record{{"tableName", table},
                  {"action", action},
                  {"data", std::move(data)},
                  {"recordId", id},
                  {"status", "pending"},
                  {"retryCount", 0},
                  {"errorMessage", nullptr},
                  {"tenantId", tenant},
                  {"createdAt", "2024-05-01T09:00:00.000Z"}};
  }

  ScratchFolder folder_;
  FixedClock clock_;
  std::unique_ptr<Store> store_;
};

TEST_F(ChangeCaptureTest, InsertUpdateAndDeleteEachQueueOneEntry) {
  Store& store = *store_;
  // The tenant is set before any write, so every one of the four entries carries it.
  setCaptureTenantId(store, "tenant-7");
  const RecordId id = store.add("parties", Record{{"name", "سامر"}, {"phone", "0999"}});
  store.update("parties", id, Record{{"phone", "0888"}});
  // A put of an existing id is queued as an update, and its data is the whole new record,
  // including the added notes.
  store.put("parties", Record{{"id", id}, {"name", "سامر"}, {"phone", "0888"}, {"notes", "VIP"}});
  // A delete's data is just {id}.
  store.remove("parties", id);

  EXPECT_EQ(queue(), (std::vector<Record>{
                         entry("parties", "insert", id, {{"id", id}, {"name", "سامر"}, {"phone", "0999"}}, "tenant-7"),
                         entry("parties", "update", id, {{"id", id}, {"name", "سامر"}, {"phone", "0888"}}, "tenant-7"),
                         entry("parties", "update", id,
                               {{"id", id}, {"name", "سامر"}, {"phone", "0888"}, {"notes", "VIP"}}, "tenant-7"),
                         entry("parties", "delete", id, {{"id", id}}, "tenant-7"),
                     }));
}

TEST_F(ChangeCaptureTest, WritesThatMustNotReachTheCloudQueueNothing) {
  Store& store = *store_;
  const RecordId product = store.add("products", Record{{"name", "رز"}, {"stock", 10}});
  // The product's own insert was queued, so the queue is cleared to make every case start from
  // zero.
  store_->clear("syncQueue");

  struct Case {
    const char* what;
    std::function<void()> write;
  };
  const std::vector<Case> cases = {
      {"a product update that changes only stock", [&] { store.update("products", product, {{"stock", 9}}); }},
      {"a product put that changes only stock",
       [&] { store.put("products", Record{{"id", product}, {"name", "رز"}, {"stock", 8}}); }},
      {"an update that changes nothing", [&] { store.update("products", product, {{"name", "رز"}}); }},
      {"a table that is not synchronised", [&] { store.add("auditLogs", Record{{"action", "login"}}); }},
      {"the settings record", [&] { store.put("settings", Record{{"id", "general"}, {"vatRate", 5}}); }},
      {"a write while paused",
       [&] {
         SyncHooksPause outer(store);
         {
           SyncHooksPause inner(store);  // pauses nest: the outer one still holds
         }
         store.add("expenses", Record{{"amount", 5}});
       }},
      {"a pulled row being applied",
       [&] {
         // The mark covers both the put and the later update of the same id for as long as the
         // guard lives.
         ApplyingFromCloud applying(store, "sales", 5'000'000'001);
         store.put("sales", Record{{"id", 5'000'000'001}, {"total", 12}});
         store.update("sales", 5'000'000'001, {{"status", "voided"}});
       }},
      {"a wipe", [&] { store.clear("expenses"); }},
      {"a rolled-back transaction",
       [&] {
         try {
           // The exception escapes transaction, which rolls back the sale and its entry; it is
           // then swallowed here.
           store.transaction({"sales"}, [&] {
             store.add("sales", Record{{"total", 1}});
             throw std::runtime_error("printer offline");
           });
         } catch (const std::runtime_error&) {
         }
       }},
  };
  // The cases share one store and the queue is emptied between them. The checks after the loop
  // (stock 8, status voided) show that the spared writes still took effect.
  for (const Case& c : cases) {
    c.write();
    EXPECT_EQ(store.count("syncQueue"), 0) << c.what;
    store.clear("syncQueue");
  }
  EXPECT_EQ(store.get("products", product)->at("stock"), 8);
  EXPECT_EQ(store.get("sales", 5'000'000'001)->at("status"), "voided");
}

TEST_F(ChangeCaptureTest, CaptureResumesAndOnlyTheMarkedRowIsSpared) {
  Store& store = *store_;
  {
    ApplyingFromCloud applying(store, "sales", 7);
    store.put("sales", Record{{"id", 7}, {"total", 1}});        // pulled
    // Only (sales, 7) is marked, so row 8, written during the mark, is still queued.
    store.put("sales", Record{{"id", 8}, {"total", 2}});        // made here meanwhile
  }
  // The mark ended with its scope, so this later edit of row 7 is queued as an update.
  store.update("sales", 7, {{"total", 3}});                     // edited here later
  pauseSyncHooks(store);
  store.add("expenses", Record{{"amount", 1}});
  resumeSyncHooks(store);
  // A product update that changes price as well as stock is queued.
  store.update("products", store.add("products", Record{{"stock", 1}}), {{"stock", 2}, {"price", 4}});

  std::vector<std::pair<std::string, std::string>> captured;
  for (const Record& e : queue()) captured.emplace_back(e["tableName"], e["action"]);
  EXPECT_EQ(captured, (std::vector<std::pair<std::string, std::string>>{
                          {"sales", "insert"}, {"sales", "update"}, {"products", "insert"}, {"products", "update"}}));
  // Entries appear in write order, so index 0 is row 8's insert and index 1 is row 7's update.
  EXPECT_EQ(queue()[0]["recordId"], 8);
  EXPECT_EQ(queue()[1]["recordId"], 7);
}

TEST_F(ChangeCaptureTest, TheEntryCommitsWithTheChangeInOneTransaction) {
  Store& store = *store_;
  // Inside the transaction the entry is already there; after a rollback
  // neither the sale nor its entry is.
  EXPECT_THROW(store.transaction({"sales", "syncQueue"},
                                 [&] {
                                   store.add("sales", Record{{"total", 5}});
                                   // The entry is visible inside the transaction before it
                                   // commits.
                                   EXPECT_EQ(store.count("syncQueue"), 1);
                                   throw std::runtime_error("power failed");
                                 }),
               std::runtime_error);
  EXPECT_EQ(store.count("sales"), 0);
  EXPECT_EQ(store.count("syncQueue"), 0);
}

TEST_F(ChangeCaptureTest, AChangeWhoseEntryCannotBeWrittenIsNotKept) {
  Store& store = *store_;
  {
    // Stands for a queue write failing after its row was written (a full
    // disk): the queue refuses entries for expenses.
    sqlite3* raw = nullptr;
    // A second raw connection installs the trigger and is closed before the store writes again.
    ASSERT_EQ(sqlite3_open(folder_.file("shop.db").c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw,
                           "CREATE TRIGGER refuse AFTER INSERT ON syncQueue "
                           "WHEN json_extract(NEW.doc, '$.tableName') = 'expenses' "
                           "BEGIN SELECT RAISE(ABORT, 'queue refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
  }

  // The queue insert fails, and the expense row written just before it does not survive either.
  EXPECT_THROW(store.add("expenses", Record{{"amount", 1}}), StoreError);
  EXPECT_EQ(store.count("expenses"), 0);

  // Catching the failure does not let the rest of the transaction commit
  // without it: the whole transaction rolls back.
  EXPECT_THROW(store.transaction({"sales", "expenses"},
                                 [&] {
                                   store.add("sales", Record{{"total", 1}});
                                   try {
                                     // Swallowing the failure here does not help: the outer
                                     // transaction still throws StoreError and takes the sale with
                                     // it.
                                     store.add("expenses", Record{{"amount", 2}});
                                   } catch (const StoreError&) {
                                   }
                                 }),
               StoreError);
  EXPECT_EQ(store.count("sales") + store.count("expenses") + store.count("syncQueue"), 0);

  // Inside an inner transaction the failure is undone with it, and the outer
  // one may go on.
  store.transaction({"sales", "expenses"}, [&] {
    store.add("sales", Record{{"total", 3}});
    try {
      // The nested transaction contains the failure. The outer one commits the sale together with
      // its single queue entry.
      store.transaction({"expenses"}, [&] { store.add("expenses", Record{{"amount", 3}}); });
    } catch (const StoreError&) {
    }
  });
  EXPECT_EQ(store.count("sales"), 1);
  EXPECT_EQ(store.count("expenses"), 0);
  EXPECT_EQ(store.count("syncQueue"), 1);
}

}  // namespace
}  // namespace kaveno::store
