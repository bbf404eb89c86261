// Pulls from our cloud server into a local store: cursors over equal
// stamps, page boundaries, tombstones, the merge rules end to end, barcode
// clashes, and a failed row that the next pull retries.

#include "sync/pull.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>

#include "cloud/pg.h"
#include "cloud/testing/cloud_environment.h"
#include "store/change_capture.h"
#include "store/store.h"
#include "store/store_test_fixture.h"
#include "store/sync_policy.h"
#include "sync/merge_rules.h"

namespace kaveno::sync {
namespace {

using cloud::testing::CloudEnvironment;
using nlohmann::json;
using store::Record;

// Counts the row reads the client makes, to see where a pull stops.
class CountingTransport final : public HttpTransport {
 public:
  // Every GET sent through this transport counts, whatever its path, and the request then goes
  // unchanged to curlTransport(). The page tests read selects as the number of row pages fetched.
  HttpResponse send(const HttpRequest& request) override {
    if (request.method == "GET") ++selects;
    return curlTransport().send(request);
  }
  // The transport never resets this count; a test sets it to zero before the pull it measures.
  int selects = 0;
};

class PullCloudTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, not in the order of this list. Because folder_
  // precedes store_ and transport_ precedes cloud_, the store file and the transport exist before
  // they are used, and moving those declarations would break that. The token lambda holds a copy
  // of the account's access token, taken at construction.
  PullCloudTest()
      : account_(CloudEnvironment::confirmedAccount("pull." + std::to_string(++next_) + "@example.com")),
        tenant_(CloudEnvironment::createTenant(account_, "pull shop")),
        store_(store::Store::open(folder_.file("shop.db"))),
        cloud_(CloudConfig{"http://127.0.0.1:" + std::to_string(CloudEnvironment::port()), CloudEnvironment::apiKey(),
                           ""},
               [token = account_.accessToken] { return token; }, transport_),
        context_{*store_, cloud_, tenant_} {
    // This runs before any test writes a record, so change capture in this store works under the
    // test's tenant from the first write.
    store::setCaptureTenantId(*store_, tenant_);
  }

  // Writes envelope rows as another device's push does, in the given order.
  void writeCloud(std::string_view table, json rows) {
    // Each row is stamped with the fixture's tenant. Because the upsert keys on (tenant_id,
    // local_id) with merge-duplicates, writing a local_id again updates that cloud row instead of
    // failing. 201 is the only status accepted.
    for (json& row : rows) row["tenant_id"] = tenant_;
    const auto reply = CloudEnvironment::client(account_.accessToken)
                           .send("POST", "/rest/v1/" + std::string(table) + "?on_conflict=tenant_id,local_id",
                                 rows.dump(), {{"Prefer", "resolution=merge-duplicates,return=minimal"}});
    ASSERT_EQ(reply.status, 201) << reply.body;
  }

  // Gives rows the same stamp, which the server's trigger never does by
  // itself but concurrent writers of a hosted backend can.
  void stampAlike(std::string_view table, const std::string& ids, const std::string& time) {
    // The superuser connection is what permits the session setting on the next line.
    cloud::PgConnection db(CloudEnvironment::superuserUrl());
    // With the replica role, ordinary triggers do not fire in this session, so the trigger that
    // sets synced_at cannot overwrite the stamp written next.
    db.exec("set session_replication_role = replica");
    // ids is a Postgres array literal such as "{5,9}", cast to bigint[]; only this tenant's rows
    // with those local ids change.
    db.exec("update public." + std::string(table) +
                " set synced_at = $1::timestamptz where tenant_id = $2 and local_id = any($3::bigint[])",
            {time, tenant_, ids});
  }

  // Reads the stamp back from the server, so tests compare against the server's own text form of
  // synced_at. at(0) throws if no such row exists.
  std::string stampOf(std::string_view table, int localId) {
    const json rows = cloud_.select(table, "select=synced_at&tenant_id=eq." + tenant_ +
                                               "&local_id=eq." + std::to_string(localId));
    return rows.at(0).at("synced_at").get<std::string>();
  }

  // A table with no stored cursor yields a default SyncCursor, the same value the tests pass to
  // pull from the start.
  SyncCursor storedCursor(std::string_view table) {
    const CursorMap cursors = readCursors(store_->deviceStorage(), tenant_);
    const auto found = cursors.find(table);
    return found == cursors.end() ? SyncCursor{} : found->second;
  }

  // Shared by every fixture in the process. The increment in the constructor gives each test its
  // own account email and so its own tenant.
  static inline std::atomic<int> next_{0};
  cloud::testing::Account account_;
  std::string tenant_;
  store::testing::ScratchFolder folder_;
  std::unique_ptr<store::Store> store_;
  CountingTransport transport_;
  CloudClient cloud_;
  PullContext context_;
};

TEST_F(PullCloudTest, RowsWithOneStampAreNeitherSkippedNorRepeated) {
  // Rows 5 and 9 are written here and then given one identical stamp, so only local_id tells them
  // apart.
  writeCloud("sales", json::array({{{"local_id", 5}, {"data", {{"total", 5}}}},
                                   {{"local_id", 9}, {"data", {{"total", 9}}}}}));
  stampAlike("sales", "{5,9}", "2026-03-01 10:00:00.123456+00");
  const std::string stamp = stampOf("sales", 9);

  // Starting from (stamp, 5) means row 5 counts as already seen. With equal stamps the cursor
  // orders by local_id, so only row 9 is applied and row 5 never reaches the store.
  const TablePullResult result = pullTable(context_, "sales", SyncCursor{stamp, 5});

  EXPECT_EQ(result.applied, 1);
  EXPECT_FALSE(store_->get("sales", 5));
  ASSERT_TRUE(store_->get("sales", 9));
  // The stored cursor is written as stamp|local_id and now points at row 9.
  EXPECT_EQ(cursorText(storedCursor("sales")), stamp + "|9");
  // From the stored cursor there is nothing left to apply.
  EXPECT_EQ(pullTable(context_, "sales").applied, 0);
  // From the start both rows come, the lower id first.
  EXPECT_EQ(pullTable(context_, "sales", SyncCursor{}).applied, 2);
  // Row 5, left out of the first pull, arrives only with this read from the empty cursor.
  EXPECT_TRUE(store_->get("sales", 5));
}

TEST_F(PullCloudTest, AFullPageAsksForTheNextOne) {
  const struct {
    const char* table;
    int rows;
    int selects;
  } cases[] = {{"categories", 999, 1}, {"services", 1000, 2}, {"roles", 1003, 2}};
  for (const auto& c : cases) {
    json rows = json::array();
    for (int id = 1; id <= c.rows; ++id) rows.push_back({{"local_id", id}, {"data", {{"name", "n" + std::to_string(id)}}}});
    // Tables are named locally here; toSupabaseTable gives the cloud table the rows are written
    // to.
    writeCloud(store::toSupabaseTable(c.table), rows);
    // writeCloud uses its own client rather than transport_, but the previous case's reads must
    // still not count.
    transport_.selects = 0;

    const TablePullResult result = pullTable(context_, c.table);

    EXPECT_EQ(transport_.selects, c.selects) << c.table;
    EXPECT_EQ(result.applied, c.rows) << c.table;
    EXPECT_EQ(store_->count(c.table), c.rows) << c.table;
    // Ids run 1..rows, so the cursor ends at the last id written.
    EXPECT_EQ(storedCursor(c.table).localId, c.rows) << c.table;
  }
}

TEST_F(PullCloudTest, PulledRowsAndTombstonesAreNotQueuedBack) {
  {
    // Hooks are paused only inside this block, so seeding record 41 puts nothing into syncQueue.
    store::SyncHooksPause pause(*store_);
    store_->put("parties", Record{{"id", 41}, {"name", "سيُحذف"}});
  }
  // Row 40 is live, 41 is a tombstone for the local record, and 77 is a tombstone for a record
  // this store never had.
  writeCloud("parties", json::array({
                            {{"local_id", 40}, {"data", {{"name", "زبون"}}}},
                            {{"local_id", 41}, {"data", json::object()}, {"deleted_at", "2026-03-01T10:00:00Z"}},
                            {{"local_id", 77}, {"data", json::object()}, {"deleted_at", "2026-03-01T10:00:00Z"}},
                        }));

  const TablePullResult result = pullTable(context_, "parties");

  // applied counts tombstones too: one insert plus two deletions make 3.
  EXPECT_EQ(result.applied, 3);
  EXPECT_EQ(store_->get("parties", 40)->at("name"), "زبون");
  EXPECT_FALSE(store_->get("parties", 41));
  EXPECT_FALSE(store_->get("parties", 77));
  // The tombstone of a record this device never had still moves the cursor.
  EXPECT_EQ(cursorText(storedCursor("parties")), stampOf("parties", 77) + "|77");
  // Neither the insert nor the deletions went into the queue.
  EXPECT_EQ(store_->count("syncQueue"), 0);
  // Capture is on: the same record edited here is queued.
  store_->update("parties", 40, Record{{"name", "زبون مُعدّل"}});
  EXPECT_EQ(store_->count("syncQueue"), 1);
}

// Seeds local records with hooks paused and queues two movements with capture on. It then writes
// conflicting cloud rows, and one pullAllTables applies the merge rules to all of them.
TEST_F(PullCloudTest, WhatOnlyThisDeviceKnowsSurvivesAPull) {
  {
    store::SyncHooksPause pause(*store_);
    store_->put("shifts", Record{{"id", 1},
                                 {"status", "closed"},
                                 {"endTime", "2026-03-01T18:00:00.000Z"},
                                 {"endingCash", 320},
                                 {"notes", "عُدّ"}});
    store_->put("treasuries", Record{{"id", 2}, {"name", "محلي"}, {"balance", 900}, {"updatedAt", "2026-03-02T00:00:00.000Z"}});
    store_->put("staff", Record{{"id", 3}, {"name", "قديم"}, {"pinHash", "local-pin"}});
    store_->put("products", Record{{"id", 10}, {"name", "شاي"}, {"stock", 4}});
    store_->put("products", Record{{"id", 20}, {"name", "قهوة"}, {"barcode", "111"}});
  }
  // A movement of product 10 waits in the queue: the cloud's stock lacks it.
  store_->add("inventoryMovements", Record{{"productId", 10}, {"quantityChange", -2}});
  // A deposit into treasury 2 waits too.
  store_->add("treasuryMovements", Record{{"treasuryId", 2}, {"type", "deposit"}, {"amount", 25}});

  writeCloud("shifts", json::array({{{"local_id", 1}, {"data", {{"status", "open"}, {"userName", "سامي"}}}}}));
  writeCloud("treasuries",
             json::array({{{"local_id", 2}, {"data", {{"name", "سحابي"}, {"updatedAt", "2026-03-01T00:00:00.000Z"}}}},
                          {{"local_id", 5}, {"data", {{"name", "جديد"}}}}}));
  writeCloud("staff", json::array({{{"local_id", 3}, {"data", {{"name", "سامي"}, {"pinHash", "cloud-pin"}, {"password", "x"}}}},
                                   {{"local_id", 6}, {"data", {{"name", "ليلى"}, {"pinCode", "1234"}}}}}));
  // Product rows carry stock both inside data (1) and as a top-level column (50); the results show
  // the column is the one used. Barcode " 111 " is trimmed before comparison and clashes with
  // local product 20.
  writeCloud("products", json::array({
                             {{"local_id", 10}, {"data", {{"name", "شاي أخضر"}, {"stock", 1}}}, {"stock", 50}},
                             {{"local_id", 11}, {"data", {{"name", "سكر"}, {"stock", 1}}}, {"stock", 50}},
                             {{"local_id", 21}, {"data", {{"name", "بن"}, {"barcode", " 111 "}}}, {"stock", 0}},
                             {{"local_id", 22}, {"data", {{"name", "أ"}, {"barcode", "222"}}}, {"stock", 0}},
                             {{"local_id", 23}, {"data", {{"name", "ب"}, {"barcode", "222"}}}, {"stock", 0}},
                         }));

  pullAllTables(context_);

  const Record shift = *store_->get("shifts", 1);
  // The local shift is closed, so its closing fields outlive the cloud's open status, while the
  // cloud's userName is still added.
  EXPECT_EQ(shift.at("status"), "closed");
  EXPECT_EQ(shift.at("endTime"), "2026-03-01T18:00:00.000Z");
  EXPECT_EQ(shift.at("endingCash"), 320);
  EXPECT_EQ(shift.at("userName"), "سامي");

  // The local edit is newer, so its fields stay; the balance is the cloud's
  // (no movement reached it) plus the queued deposit, never the local 900.
  EXPECT_EQ(store_->get("treasuries", 2)->at("name"), "محلي");
  // The cloud balance of 0 plus the queued deposit of 25 gives 25.
  EXPECT_EQ(store_->get("treasuries", 2)->at("balance"), 25);
  // Treasury 5 has no balance in its cloud row and no queued movement, so it ends at 0.
  EXPECT_EQ(store_->get("treasuries", 5)->at("balance"), 0);

  const Record kept = *store_->get("staff", 3);
  // The name follows the cloud, but the local pinHash is kept and the cloud's password is never
  // stored.
  EXPECT_EQ(kept.at("name"), "سامي");
  EXPECT_EQ(kept.at("pinHash"), "local-pin");
  EXPECT_FALSE(kept.contains("password"));
  const Record newcomer = *store_->get("staff", 6);
  // A staff record new to this device gets none of the credential fields, such as the cloud's
  // pinCode.
  for (const std::string_view field : kStaffCredentialFields) EXPECT_FALSE(newcomer.contains(std::string(field))) << field;

  EXPECT_EQ(store_->get("products", 10)->at("stock"), 48);  // the cloud's 50 and the queued −2
  EXPECT_EQ(store_->get("products", 10)->at("name"), "شاي أخضر");
  // No movement of product 11 is queued, so its stock is the cloud's 50 unchanged.
  EXPECT_EQ(store_->get("products", 11)->at("stock"), 50);
  const Record clash = *store_->get("products", 21);
  // Product 21 clashes with local product 20. Its barcode gets __dup and its id appended,
  // barcodeConflict keeps the trimmed original, and product 20 is untouched.
  EXPECT_EQ(clash.at("barcode"), "111__dup21");
  EXPECT_EQ(clash.at("barcodeConflict"), "111");
  EXPECT_EQ(store_->get("products", 20)->at("barcode"), "111");
  EXPECT_EQ(store_->get("products", 22)->at("barcode"), "222");
  // Both cloud rows share 222. Row 22, applied first, keeps it and row 23 is renamed.
  EXPECT_EQ(store_->get("products", 23)->at("barcode"), "222__dup23");

  // Only the movements are queued; nothing pulled went back into the queue.
  EXPECT_EQ(store_->count("syncQueue"), 2);
}

// Builds the stale state by hand. A correct pulled balance of 1030 is overwritten with 1020 while
// hooks are paused. A plain pull keeps 1020, and only after rereadTreasuriesOnce does a pull
// restore 1030.
TEST_F(PullCloudTest, AStaleBalanceIsSetRightByTheOneTimeReread) {
  writeCloud("treasury_movements", json::array({{{"local_id", 1}, {"data", {{"treasuryId", 7}, {"type", "deposit"}, {"amount", 1030}}}}}));
  writeCloud("treasuries", json::array({{{"local_id", 7}, {"data", {{"name", "الصندوق"}}}}}));
  pullAllTables(context_);
  ASSERT_EQ(store_->get("treasuries", 7)->at("balance"), 1030);
  {
    // What the older rule left behind: a balance of its own, the cursor past
    // the cloud's row.
    store::SyncHooksPause pause(*store_);
    store_->update("treasuries", 7, Record{{"balance", 1020}});
  }
  pullAllTables(context_);
  // The cursor has already passed treasury 7's row, so this pull does not touch the stale balance.
  ASSERT_EQ(store_->get("treasuries", 7)->at("balance"), 1020);

  // Marks treasuries for one re-read, so the next pull reads their rows again and restores the
  // cloud's balance.
  rereadTreasuriesOnce(store_->deviceStorage(), tenant_);
  pullAllTables(context_);
  EXPECT_EQ(store_->get("treasuries", 7)->at("balance"), 1030);
  // Once only: afterwards the cursor moves on as before.
  rereadTreasuriesOnce(store_->deviceStorage(), tenant_);
  // The second call must leave the cursor where the pull left it; the check rules out a localId of
  // -1.
  EXPECT_NE(storedCursor("treasuries").localId, -1);
  EXPECT_EQ(store_->count("syncQueue"), 0);
}

TEST_F(PullCloudTest, AFailedRowStopsTheCursorAndIsRetried) {
  // Local sale 500 holds INV-2, so cloud row 2 with the same invoiceCode cannot be applied while
  // 500 exists.
  store_->put("sales", Record{{"id", 500}, {"invoiceCode", "INV-2"}});
  writeCloud("sales", json::array({{{"local_id", 1}, {"data", {{"invoiceCode", "INV-1"}}}},
                                   {{"local_id", 2}, {"data", {{"invoiceCode", "INV-2"}}}},
                                   {{"local_id", 3}, {"data", {{"invoiceCode", "INV-3"}}}}}));

  const TablePullResult first = pullTable(context_, "sales");

  // Row 3 is valid but is never tried: the pull stops at the first failed row and keeps the cursor
  // at 1, the last row applied.
  EXPECT_TRUE(first.failedRow);
  EXPECT_EQ(first.applied, 1);
  EXPECT_TRUE(store_->get("sales", 1));
  EXPECT_FALSE(store_->get("sales", 2));
  EXPECT_FALSE(store_->get("sales", 3));
  EXPECT_EQ(storedCursor("sales").localId, 1);

  // Removing the holder of INV-2 lets the retry from cursor 1 apply rows 2 and 3.
  store_->remove("sales", 500);
  const TablePullResult second = pullTable(context_, "sales");

  EXPECT_FALSE(second.failedRow);
  EXPECT_EQ(second.applied, 2);
  EXPECT_EQ(store_->get("sales", 2)->at("invoiceCode"), "INV-2");
  EXPECT_TRUE(store_->get("sales", 3));
  EXPECT_EQ(storedCursor("sales").localId, 3);
}

TEST_F(PullCloudTest, RealtimeChangesApplyWithoutQueueing) {
  {
    store::SyncHooksPause pause(*store_);
    store_->put("products", Record{{"id", 30}, {"name", "ماء"}, {"barcode", "555"}, {"stock", 3}});
    store_->put("sales", Record{{"id", 8}, {"total", 1}});
  }
  // Realtime rows go straight to the store through applyCloudRow, with no cursor or context.
  // Product 31 shares barcode 555 with local product 30, so it is renamed 555__dup31 and its
  // top-level stock of 12 is applied.
  applyCloudRow(*store_, "products",
                json{{"local_id", 31}, {"data", {{"name", "عصير"}, {"barcode", "555"}}}, {"stock", 12}});
  // A row for product 30 itself with the same barcode is no clash. The barcode stays, and stock
  // becomes 7 because no movement of 30 is queued.
  applyCloudRow(*store_, "products", json{{"local_id", 30}, {"data", {{"name", "ماء كبير"}, {"barcode", "555"}}}, {"stock", 7}});
  // A tombstone row deletes sale 8. Sale 9 is inserted and then removed by applyCloudDelete, which
  // is given only its local_id.
  applyCloudRow(*store_, "sales", json{{"local_id", 8}, {"data", json::object()}, {"deleted_at", "2026-03-01T10:00:00Z"}});
  applyCloudRow(*store_, "sales", json{{"local_id", 9}, {"data", {{"total", 4}}}});
  applyCloudDelete(*store_, "sales", json{{"local_id", 9}});

  const Record arrived = *store_->get("products", 31);
  EXPECT_EQ(arrived.at("barcode"), "555__dup31");
  EXPECT_EQ(arrived.at("stock"), 12);
  EXPECT_EQ(store_->get("products", 30)->at("name"), "ماء كبير");
  EXPECT_EQ(store_->get("products", 30)->at("barcode"), "555");
  EXPECT_EQ(store_->get("products", 30)->at("stock"), 7);
  EXPECT_FALSE(store_->get("sales", 8));
  EXPECT_FALSE(store_->get("sales", 9));
  EXPECT_EQ(store_->count("syncQueue"), 0);
}

TEST_F(PullCloudTest, FirstRunDownloadReportsEveryTable) {
  writeCloud("categories", json::array({{{"local_id", 1}, {"data", {{"name", "عام"}}}}}));
  writeCloud("branches", json::array({{{"local_id", 2}, {"data", {{"name", "الفرع"}}}}}));
  std::vector<int> steps;

  // The callback runs once per table: done counts from 1 to 47 and total is 47 on every call, even
  // for tables with no rows.
  EXPECT_TRUE(pullEverything(context_, [&](int done, int total) {
    EXPECT_EQ(total, 47);
    steps.push_back(done);
  }));

  std::vector<int> expected(47);
  std::iota(expected.begin(), expected.end(), 1);
  EXPECT_EQ(steps, expected);
  EXPECT_TRUE(store_->get("categories", 1));
  EXPECT_TRUE(store_->get("branches", 2));

  // This client cannot reach a server and has an empty token. pullEverything returns false, and a
  // null progress callback is accepted.
  CloudClient nowhere(CloudConfig{"http://127.0.0.1:1", CloudEnvironment::apiKey(), ""}, [] { return std::string(); });
  PullContext offline{*store_, nowhere, tenant_};
  EXPECT_FALSE(pullEverything(offline, nullptr));
}

}  // namespace
}  // namespace kaveno::sync
