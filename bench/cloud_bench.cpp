// Cloud server throughput and realtime delay, each next to its floor.
//   upserts/s  : batches of 1,000 envelopes through POST /rest/v1 vs the same
//                upsert statement sent by libpq under the same role and claims
//   pull rows/s: 100,000 rows read by cursor in pages of 1,000 through GET
//                /rest/v1 vs the same paged query by libpq
//   realtime   : time from a REST write to the change arriving on a
//                subscribed WebSocket (p50, p99)
// Targets: server within 3x of the floor; realtime p99 under 100 ms on loopback.

#include "cloud/jwt.h"
#include "cloud/pg.h"
#include "cloud/server.h"
#include "cloud/testing/http_client.h"
#include "cloud/testing/throwaway_cluster.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>

namespace {

using namespace kaveno::cloud;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// With these values, 100 batches of 1,000 rows are sent and pulled per side.
constexpr int kRows = 100000;
constexpr int kBatch = 1000;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Consecutive local_ids first..first+999, with the name and barcode derived from the id so every
// row differs.
json batchFor(const std::string& tenant, int first) {
  json batch = json::array();
  for (int i = 0; i < kBatch; ++i)
    batch.push_back({{"tenant_id", tenant}, {"local_id", first + i},
                     {"data", {{"name", "منتج " + std::to_string(first + i)}, {"price", 12.5}, {"barcode", "62810000" + std::to_string(first + i)}}},
                     {"stock", 10}});
  return batch;
}

struct Signed {
  std::string userId, token, tenant;
};

// Signs up, reads the verification token hash straight from auth.outbox over the superuser
// connection, and verifies it to get a session. The bearer stays set on the client for all later
// requests. return=representation makes the tenant insert answer with the new row, whose id is
// taken.
Signed signIn(testing::HttpClient& c, PgConnection& super, const std::string& email) {
  c.send("POST", "/auth/v1/signup", json{{"email", email}, {"password", "bench-password"}}.dump());
  auto hash = super.exec("select token_hash from auth.outbox where recipient = $1 order by id desc limit 1", {email}).text(0, 0);
  auto session = c.send("POST", "/auth/v1/verify", json{{"type", "signup"}, {"token_hash", hash}}.dump()).json();
  Signed s{session["user"]["id"], session["access_token"], ""};
  c.setBearer(s.token);
  auto t = c.send("POST", "/rest/v1/tenants", json{{"name", email}, {"owner_id", s.userId}}.dump(), {{"Prefer", "return=representation"}});
  s.tenant = t.json()[0]["id"];
  return s;
}

// Keyset condition in the REST filter syntax: rows after (time, id), meaning a later synced_at, or
// the same synced_at with a larger local_id.
std::string cursorFilter(const std::string& time, long long id) {
  return "(synced_at.gt." + time + ",and(synced_at.eq." + time + ",local_id.gt." + std::to_string(id) + "))";
}

}  // namespace

static int runBench() {
  testing::ThrowawayCluster cluster;
  auto url = cluster.createServerDatabase("kaveno_bench");
  Config config;
  config.databaseUrl = url;
  config.jwtSecret = randomToken(40);
  config.anonKey = signJwt({{"role", "anon"}}, config.jwtSecret);
  // Port 0 leaves the choice to start(), whose returned port every client uses.
  config.port = 0;
  Server server(config);
  auto port = server.start();
  PgConnection super(cluster.superuserUrl("kaveno_bench"));

  testing::HttpClient http(port, config.anonKey);
  auto viaServer = signIn(http, super, "server@bench.test");
  // A second user and tenant for the libpq side, so its upserts insert fresh rows instead of
  // hitting the server side's rows.
  testing::HttpClient floorAuth(port, config.anonKey);
  auto viaLibpq = signIn(floorAuth, super, "floor@bench.test");
  // Claims given to asCaller for the libpq side: the second user's id as sub, under the
  // authenticated role.
  json floorClaims = {{"sub", viaLibpq.userId}, {"role", "authenticated"}};

  // Upserts through the server.
  auto start = Clock::now();
  for (int first = 0; first < kRows; first += kBatch) {
    // on_conflict with merge-duplicates turns the insert into an upsert; return=minimal keeps the
    // response body empty, and anything but 201 aborts the run.
    auto r = http.send("POST", "/rest/v1/products?on_conflict=tenant_id,local_id", batchFor(viaServer.tenant, first).dump(),
                       {{"Prefer", "resolution=merge-duplicates,return=minimal"}});
    if (r.status != 201) {
      std::cerr << "upsert failed: " << r.body << "\n";
      return 1;
    }
  }
  double serverUpsert = kRows / seconds(Clock::now() - start);

  // The same statement by libpq, under the same role and row security.
  PgConnection direct(url);
  start = Clock::now();
  for (int first = 0; first < kRows; first += kBatch) {
    // Each batch runs under the authenticated role and the floor user's claims, so row security is
    // applied as it is for the server.
    asCaller(direct, "authenticated", floorClaims.dump(), [&](PgConnection& c) {
      // json_populate_recordset turns the JSON array into products rows, and a conflict on
      // (tenant_id, local_id) overwrites data and stock.
      return c.exec("insert into public.products (tenant_id, local_id, data, stock) "
                    "select tenant_id, local_id, data, stock from json_populate_recordset(null::public.products, $1::json) "
                    "on conflict (tenant_id, local_id) do update set data = excluded.data, stock = excluded.stock",
                    {batchFor(viaLibpq.tenant, first).dump()}).affected();
    });
  }
  double floorUpsert = kRows / seconds(Clock::now() - start);

  // Autovacuum would analyse the fresh rows in service; doing it now gives
  // both pulls the same statistics.
  super.exec("analyze public.products");

  // Paged pull by cursor through the server.
  start = Clock::now();
  // An empty time marks the first page, which is sent without a cursor filter.
  std::string time;
  long long lastId = 0;
  int pulled = 0;
  while (true) {
    // The or filter is URL-encoded, and the ordering matches the cursor's two columns so no row is
    // skipped or repeated between pages.
    std::string target = "/rest/v1/products?select=*&tenant_id=eq." + viaServer.tenant +
                         (time.empty() ? "" : "&or=" + testing::urlEncode(cursorFilter(time, lastId))) +
                         "&order=synced_at.asc,local_id.asc&limit=1000";
    auto page = http.send("GET", target).json();
    if (page.empty()) break;
    pulled += static_cast<int>(page.size());
    // The last row of the page becomes the cursor for the next request.
    time = page.back()["synced_at"];
    lastId = page.back()["local_id"];
  }
  double serverPull = pulled / seconds(Clock::now() - start);

  start = Clock::now();
  time.clear();
  lastId = 0;
  int floorPulled = 0;
  while (true) {
    auto page = asCaller(direct, "authenticated", floorClaims.dump(), [&](PgConnection& c) {
      // json_agg yields null over zero rows, so coalesce turns that into "[]", and the empty page
      // ends the loop.
      std::string sql = "select coalesce(json_agg(r), '[]')::text from (select * from public.products where tenant_id = $1";
      PgParams params{viaLibpq.tenant};
      if (!time.empty()) {
        // Row-value comparison, the same condition as the server's or filter.
        sql += " and (synced_at, local_id) > ($2::timestamptz, $3::bigint)";
        params.push_back(time);
        params.push_back(std::to_string(lastId));
      }
      sql += " order by synced_at, local_id limit 1000) r";
      return json::parse(c.exec(sql, params).text(0, 0));
    });
    if (page.empty()) break;
    floorPulled += static_cast<int>(page.size());
    time = page.back()["synced_at"];
    lastId = page.back()["local_id"];
  }
  double floorPull = floorPulled / seconds(Clock::now() - start);

  // Realtime delay from write to delivery.
  testing::WsClient ws(port, config.anonKey);
  // The realtime subscription is on categories, filtered to this tenant, and the join carries the
  // user's access token.
  std::string topic = "realtime:tenant:" + viaServer.tenant + ":all";
  ws.send({{"topic", topic}, {"event", "phx_join"}, {"ref", "1"}, {"join_ref", "1"},
           {"payload", {{"access_token", viaServer.token},
                        {"config", {{"postgres_changes", json::array({{{"event", "*"}, {"schema", "public"}, {"table", "categories"},
                                                                        {"filter", "tenant_id=eq." + viaServer.tenant}}})}}}}}});
  // Waits up to 5 seconds for the join reply before any write.
  ws.waitFor("phx_reply", std::chrono::seconds(5));
  std::vector<double> delays;
  // Each write waits for its change before the next one, so only one change is in flight per
  // sample.
  for (int i = 0; i < 300; ++i) {
    auto sent = Clock::now();
    http.send("POST", "/rest/v1/categories?on_conflict=tenant_id,local_id",
              json{{"tenant_id", viaServer.tenant}, {"local_id", i}, {"data", {{"n", i}}}}.dump(),
              {{"Prefer", "resolution=merge-duplicates"}});
    if (!ws.waitFor("postgres_changes", std::chrono::seconds(5))) {
      std::cerr << "change " << i << " never arrived\n";
      return 1;
    }
    delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
  }
  // Sorted for indexing: with 300 samples, p50 is index 150, p99 is index 297, and max is the
  // last.
  std::sort(delays.begin(), delays.end());

  std::printf("%-34s %12s %12s %8s\n", "", "server", "libpq floor", "ratio");
  // The ratio is floor rate over server rate, so the 3x target means the server reaches at least a
  // third of the libpq rate.
  std::printf("%-34s %12.0f %12.0f %7.2fx\n", "upsert rows/s (batches of 1,000)", serverUpsert, floorUpsert, floorUpsert / serverUpsert);
  std::printf("%-34s %12.0f %12.0f %7.2fx\n", "pull rows/s (pages of 1,000)", serverPull, floorPull, floorPull / serverPull);
  std::printf("rows pulled: server %d, floor %d (expected %d each)\n", pulled, floorPulled, kRows);
  std::printf("realtime write-to-delivery: p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu samples)\n",
              delays[delays.size() / 2], delays[delays.size() * 99 / 100], delays.back(), delays.size());
  std::printf("targets: ratio <= 3x, realtime p99 < 100 ms\n");
  server.stop();
  return 0;
}

int main() {
  // Exceptions end the run through here so the cluster's destructor removes it.
  try {
    return runBench();
  } catch (const std::exception& e) {
    std::cerr << "cloud bench failed: " << e.what() << "\n";
    return 1;
  }
}
