/*
 * Checks that server-set synced_at stamps let a client page through a tenant's rows with a
 * (synced_at, local_id) cursor and get each row exactly once. In one test, writer threads upsert
 * batches into sales while a reader pages at the same time, and the pulled ids are then compared
 * with all written ids. In the other, one expenses row is upserted three times with a far-future
 * client stamp.
 */
#include "cloud/testing/cloud_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <set>
#include <thread>

namespace kaveno::cloud {
namespace {

using nlohmann::json;
using testing::CloudEnvironment;
using testing::urlEncode;

// Pulls one page after the cursor exactly as the desktop client does.
json pullPage(testing::HttpClient& c, const std::string& tenant, const std::string& table, const std::string& cursorTime,
              long long cursorId, int pageSize) {
  // The filter keeps rows strictly after the cursor pair: a later synced_at, or an equal synced_at
  // with a larger local_id. The order clause sorts by the same pair, so pages neither overlap nor
  // leave gaps. An empty cursorTime asks for the first page.
  std::string target = "/rest/v1/" + table + "?select=local_id,synced_at&tenant_id=eq." + tenant;
  if (!cursorTime.empty())
    target += "&or=" + urlEncode("(synced_at.gt." + cursorTime + ",and(synced_at.eq." + cursorTime +
                                 ",local_id.gt." + std::to_string(cursorId) + "))");
  target += "&order=synced_at.asc,local_id.asc&limit=" + std::to_string(pageSize);
  auto r = c.send("GET", target);
  if (r.status != 200) throw std::runtime_error("pull failed: " + r.body);
  return r.json();
}

TEST(SyncStamping, ConcurrentWritersNeverMakeTheCursorSkipARow) {
  auto owner = CloudEnvironment::confirmedAccount("stamp.owner@example.com");
  auto tenant = CloudEnvironment::createTenant(owner, "stamps");
  constexpr int kWriters = 6;
  constexpr int kBatches = 25;
  constexpr int kBatchSize = 20;

  std::atomic<int> writersLeft{kWriters};
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      auto c = CloudEnvironment::client(owner.accessToken);
      for (int b = 0; b < kBatches; ++b) {
        json batch = json::array();
        for (int i = 0; i < kBatchSize; ++i) {
          // Writer 0 uses ids 1000000000 to 1000000499 (25 batches of 20), and writer 1 starts at
          // 2000000000, so two writers never touch the same row.
          long long id = (w + 1) * 1000000000LL + b * kBatchSize + i;  // device id bands
          batch.push_back({{"tenant_id", tenant}, {"local_id", id}, {"data", {{"w", w}}}, {"sale_date", "2024-03-01T10:00:00Z"}});
        }
        auto r = c.send("POST", "/rest/v1/sales?on_conflict=tenant_id,local_id", batch.dump(),
                        {{"Prefer", "resolution=merge-duplicates,return=minimal"}});
        if (r.status != 201) ++failures;
      }
      --writersLeft;
    });
  }

  // The reader pulls while the writers write, in small pages so that many
  // pages interleave with commits, and keeps going until a pass after the
  // last writer finished comes back empty.
  std::multiset<long long> seen;
  std::string cursorTime;
  long long cursorId = 0;
  auto reader = CloudEnvironment::client(owner.accessToken);
  bool finalPass = false;
  while (true) {
    // This is read before the pull, so an empty page sets finalPass only if every writer had
    // finished before the page was asked for. A second empty pass then ends the loop.
    bool writing = writersLeft > 0;
    auto page = pullPage(reader, tenant, "sales", cursorTime, cursorId, 37);
    for (const auto& row : page) {
      seen.insert(row["local_id"].get<long long>());
      cursorTime = row["synced_at"];
      cursorId = row["local_id"];
    }
    if (page.empty()) {
      if (finalPass) break;
      if (!writing) finalPass = true;
    }
  }
  for (auto& t : writers) t.join();
  ASSERT_EQ(failures, 0);

  std::set<long long> expected;
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kBatches * kBatchSize; ++i) expected.insert((w + 1) * 1000000000LL + i);
  std::vector<long long> missed;
  std::set_difference(expected.begin(), expected.end(), seen.begin(), seen.end(), std::back_inserter(missed));
  EXPECT_TRUE(missed.empty()) << missed.size() << " rows were never pulled";
  // seen is a multiset, so any row pulled twice makes it larger than the expected set.
  EXPECT_EQ(seen.size(), expected.size()) << "rows pulled more than once";
}

TEST(SyncStamping, StampsComeFromTheServerAndRiseOnEveryWrite) {
  auto owner = CloudEnvironment::confirmedAccount("stamp.rise@example.com");
  auto tenant = CloudEnvironment::createTenant(owner, "rise");
  auto c = CloudEnvironment::client(owner.accessToken);
  std::string previous;
  for (int round = 0; round < 3; ++round) {
    // A client-sent stamp far in the future must not push the cursor past
    // rows written later.
    auto r = c.send("POST", "/rest/v1/expenses?on_conflict=tenant_id,local_id",
                    json{{"tenant_id", tenant}, {"local_id", 1}, {"data", json::object()}, {"synced_at", "2099-01-01T00:00:00Z"}}.dump(),
                    {{"Prefer", "resolution=merge-duplicates,return=representation"}});
    ASSERT_EQ(r.status, 201) << r.body;
    std::string stamp = r.json()[0]["synced_at"];
    // These ISO stamps sort as strings in time order. A stamp below "2099" shows the sent stamp
    // was replaced, and one above the previous stamp shows each write got a later one.
    EXPECT_LT(stamp, "2099") << stamp;
    EXPECT_GT(stamp, previous);
    previous = stamp;
  }
}

}  // namespace
}  // namespace kaveno::cloud
