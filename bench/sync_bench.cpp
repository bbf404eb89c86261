// The desktop sync engine against our own server on loopback, each figure
// next to its target:
//   push      : 10,000 queued changes sent by push passes until the queue is empty
//   download  : a new device pulling a shop of 100,000 rows (pullEverything)
//   realtime  : a change made on device A until it is in device B's database,
//               through A's push, the server and B's channel (p50, p99)
// Targets: download under 20 s; realtime p99 under 500 ms.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "cloud/jwt.h"
#include "cloud/pg.h"
#include "cloud/server.h"
#include "cloud/testing/http_client.h"
#include "cloud/testing/throwaway_cluster.h"
#include "store/change_capture.h"
#include "store/id_band.h"
#include "store/session_context.h"
#include "store/store.h"
#include "sync/cloud_session.h"
#include "sync/engine.h"
#include "sync/pull.h"
#include "sync/push.h"

namespace {

using namespace kaveno;
using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Records added in one transaction before the clock starts, so only the push passes are timed, not
// the writes that queued them.
constexpr int kQueued = 10'000;
// Used only for printing; it must equal the sum of seedShop's table sizes (40,000 + 30,000 +
// 30,000) or the "of N rows" figures mislead.
constexpr int kShopRows = 100'000;
// With 300 samples the p99 figure is the sorted delay at index 300 * 99 / 100 = 297, provided none
// are lost.
constexpr int kRealtimeChanges = 300;
constexpr const char* kPassword = "bench-password";

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Shop {
  std::string email, token, tenant;
};

// Signs up, reads the newest confirmation token hash for that address from auth.outbox over the
// superuser connection, and verifies it to get a session. It then inserts a tenant as that user.
// The bearer stays set on the given client afterwards, which is why runBench gives each shop its
// own client.
Shop newShop(cloud::testing::HttpClient& http, cloud::PgConnection& super, const std::string& email) {
  http.send("POST", "/auth/v1/signup", json{{"email", email}, {"password", kPassword}}.dump());
  const auto hash =
      super.exec("select token_hash from auth.outbox where recipient = $1 order by id desc limit 1", {email}).text(0, 0);
  const json session = http.send("POST", "/auth/v1/verify", json{{"type", "signup"}, {"token_hash", hash}}.dump()).json();
  Shop shop{email, session["access_token"], ""};
  http.setBearer(shop.token);
  // With return=representation the reply is an array holding the inserted row, hence the [0]["id"]
  // read below.
  const auto tenant = http.send("POST", "/rest/v1/tenants",
                                json{{"name", email}, {"owner_id", session["user"]["id"]}}.dump(),
                                {{"Prefer", "return=representation"}});
  shop.tenant = tenant.json()[0]["id"];
  return shop;
}

// A folder that goes away with the run.
struct Folder {
  // mkdtemp rewrites the XXXXXX in place, so it needs the mutable buffer of a local string.
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kaveno-sync-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  // The error_code overload keeps the destructor from throwing if removal fails.
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

// A device of the shop: its database with its own id band, signed in.
std::unique_ptr<store::Store> newDevice(const std::filesystem::path& db, const sync::CloudConfig& config,
                                        const Shop& shop) {
  auto store = store::Store::open(db);
  // The band is reserved right after opening, before any caller adds a record to this database.
  store::reserveIdBand(*store);
  sync::CloudAuth(config, store->deviceStorage()).signInWithPassword(shop.email, kPassword);
  store::setSyncIdentity(store->deviceStorage(), {shop.tenant, "owner"});
  store::setCaptureTenantId(*store, shop.tenant);
  return store;
}

// Returns the seconds spent in push passes; the printed rate is pushed changes over that time.
double pushQueued(const sync::CloudConfig& config, const Shop& shop, const std::filesystem::path& folder) {
  auto store = newDevice(folder / "push.db", config, shop);
  store->transaction({"parties"}, [&] {
    for (int i = 0; i < kQueued; ++i) {
      store->add("parties", store::Record{{"name", "زبون " + std::to_string(i)}, {"type", "customer"}, {"phone", "0100" + std::to_string(i)}});
    }
  });
  // The token is captured by value, and every request uses that same access token.
  sync::CloudClient cloud(config, [token = shop.token] { return token; });
  sync::PushContext context{*store, cloud, shop.tenant};
  const auto start = Clock::now();
  int pushed = 0;
  for (;;) {
    const sync::PushPassResult pass = sync::pushPass(context);
    pushed += pass.pushed;
    if (pass.pushed + pass.refused == 0 || pass.offline) break;
  }
  const double took = seconds(Clock::now() - start);
  std::printf("push: %d of %d queued changes in %.2f s (%.0f changes/s)\n", pushed, kQueued, took, pushed / took);
  return took;
}

// Seeds the shop's cloud as other devices' pushes would, in batches of 1,000
// envelopes over three tables.
void seedShop(cloud::testing::HttpClient& http, const Shop& shop) {
  // The three sizes add up to kShopRows. Each table is sent in batches of 1,000 envelopes: first
  // takes 1, 1001, 2001 and so on, so 40,000 products take 40 requests.
  const struct {
    const char* table;
    int rows;
  } tables[] = {{"products", 40'000}, {"parties", 30'000}, {"sales", 30'000}};
  for (const auto& [table, rows] : tables) {
    for (int first = 1; first <= rows; first += 1000) {
      json batch = json::array();
      for (int id = first; id < first + 1000 && id <= rows; ++id) {
        // local_id and data.id always hold the same value, for example 5,000,000,001 for id 1.
        json row = {{"tenant_id", shop.tenant}, {"local_id", 5'000'000'000LL + id}};
        if (std::string_view(table) == "products") {
          row["data"] = {{"id", 5'000'000'000LL + id}, {"name", "منتج " + std::to_string(id)}, {"price", 12.5},
                         {"barcode", "62810" + std::to_string(id)}};
          row["stock"] = 10;
        } else if (std::string_view(table) == "parties") {
          row["data"] = {{"id", 5'000'000'000LL + id}, {"name", "عميل " + std::to_string(id)}, {"type", "customer"}};
        } else {
          row["data"] = {{"id", 5'000'000'000LL + id}, {"invoiceCode", "INV-" + std::to_string(id)}, {"total", 30},
                         {"items", json::array({{{"productId", 1}, {"quantity", 2}, {"price", 15}}})}};
        }
        batch.push_back(std::move(row));
      }
      // on_conflict with merge-duplicates makes a repeated envelope update its row instead of
      // failing. return=minimal answers 201 with no body, and any other status aborts the run.
      const auto reply = http.send("POST", std::string("/rest/v1/") + table + "?on_conflict=tenant_id,local_id",
                                   batch.dump(), {{"Prefer", "resolution=merge-duplicates,return=minimal"}});
      if (reply.status != 201) throw std::runtime_error("seeding failed: " + reply.body);
    }
  }
}

// Times pullEverything on a fresh device database. The progress callback keeps only the last done
// count, and the printed row total is counted afterwards from the local products, parties and
// sales tables.
double download(const sync::CloudConfig& config, const Shop& shop, const std::filesystem::path& folder) {
  auto store = newDevice(folder / "new-device.db", config, shop);
  sync::CloudClient cloud(config, [token = shop.token] { return token; });
  sync::PullContext context{*store, cloud, shop.tenant};
  int lastDone = 0;
  const auto start = Clock::now();
  const bool ran = sync::pullEverything(context, [&](int done, int) { lastDone = done; });
  const double took = seconds(Clock::now() - start);
  const std::int64_t rows = store->count("products") + store->count("parties") + store->count("sales");
  // A false result from pullEverything is printed as NOT RUN next to whatever rows were counted.
  std::printf("download: %lld of %d rows in %.2f s (%.0f rows/s; %d tables reported%s) — target: under 20 s\n",
              static_cast<long long>(rows), kShopRows, took, rows / took, lastDone, ran ? "" : ", NOT RUN");
  return took;
}

void realtimeDelay(const sync::CloudConfig& config, const Shop& shop, const std::filesystem::path& folder) {
  auto a = newDevice(folder / "a.db", config, shop);
  auto b = newDevice(folder / "b.db", config, shop);
  // The hour-long pull and pull throttle and the 30 s push interval keep timed passes out of the
  // measurement, so each change travels by requestPush on A and arrival on B.
  const sync::EngineTimings timings{.push = 30s, .pull = 1h, .health = 60s, .rejoin = 300ms, .leaderPoll = 100ms,
                                    .pullThrottle = 1h};
  sync::SyncEngine engineA(sync::EngineOptions{folder / "a.db", config, timings});
  sync::SyncEngine engineB(sync::EngineOptions{folder / "b.db", config, timings});
  engineA.start();
  engineB.start();
  while (!engineA.state().leader || !engineB.state().leader) std::this_thread::sleep_for(10ms);
  engineA.runExclusive([] {});
  engineB.runExclusive([] {});

  // Until B's channel is joined, changes may go by unseen.
  const auto probe = a->add("categories", store::Record{{"name", "probe 0"}});
  engineA.requestPush();
  // Each round writes a new name and waits 200 ms. The loop ends only when B holds the latest
  // written name: after edit 3, B must read "probe 3". Edit 0 is the initial add.
  for (int edit = 0; b->get("categories", probe) == std::nullopt || b->get("categories", probe)->at("name") != "probe " + std::to_string(edit);) {
    a->update("categories", probe, store::Record{{"name", "probe " + std::to_string(++edit)}});
    engineA.requestPush();
    std::this_thread::sleep_for(200ms);
  }

  std::vector<double> delays;
  int lost = 0;
  for (int i = 0; i < kRealtimeChanges; ++i) {
    // The clock starts before the write on A, so each delay includes A's local add.
    const auto start = Clock::now();
    const auto id = a->add("parties", store::Record{{"name", "rt " + std::to_string(i)}});
    engineA.requestPush();
    // B's database is polled every 500 µs, and a change is given up on after 5 s.
    while (!b->get("parties", id)) {
      if (Clock::now() - start > 5s) break;
      std::this_thread::sleep_for(500us);
    }
    // This second check, not the loop, decides the sample, so a row that lands just as the 5 s run
    // out still counts.
    if (b->get("parties", id)) {
      delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    } else {
      ++lost;
    }
  }
  std::sort(delays.begin(), delays.end());
  if (delays.empty()) {
    std::printf("realtime A -> B: nothing arrived\n");
    return;
  }
  // Only arrived changes are ranked: p50 is index size/2 and p99 is size*99/100, so the lost count
  // must be read alongside.
  std::printf("realtime A -> B (write on A to row in B's database): p50 %.1f ms, p99 %.1f ms, max %.1f ms "
              "(%zu samples, %d not within 5 s) — target: p99 under 500 ms\n",
              delays[delays.size() / 2], delays[delays.size() * 99 / 100], delays.back(), delays.size(), lost);
}

// Port 0 lets the server choose a free port, which start returns. The anon key is signed with the
// same random secret the server checks.
int runBench() {
  cloud::testing::ThrowawayCluster cluster;
  cloud::Config config;
  config.databaseUrl = cluster.createServerDatabase("kaveno_sync_bench");
  config.jwtSecret = cloud::randomToken(40);
  config.anonKey = cloud::signJwt({{"role", "anon"}}, config.jwtSecret);
  config.port = 0;
  cloud::Server server(config);
  const auto port = server.start();
  // The superuser connection is how newShop reads mailed token hashes from auth.outbox.
  cloud::PgConnection super(cluster.superuserUrl("kaveno_sync_bench"));
  const sync::CloudConfig cloudConfig{"http://127.0.0.1:" + std::to_string(port), config.anonKey, ""};
  Folder folder;

  cloud::testing::HttpClient pushHttp(port, config.anonKey);
  pushQueued(cloudConfig, newShop(pushHttp, super, "push@bench.test"), folder.path);

  cloud::testing::HttpClient seedHttp(port, config.anonKey);
  const Shop big = newShop(seedHttp, super, "download@bench.test");
  const auto seedStart = Clock::now();
  seedShop(seedHttp, big);
  // Refreshes planner statistics after 100,000 inserts so the timed download runs on current
  // statistics.
  super.exec("analyze");
  std::printf("(seeded %d cloud rows in %.1f s)\n", kShopRows, seconds(Clock::now() - seedStart));
  download(cloudConfig, big, folder.path);

  cloud::testing::HttpClient realtimeHttp(port, config.anonKey);
  realtimeDelay(cloudConfig, newShop(realtimeHttp, super, "realtime@bench.test"), folder.path);
  // Stops the server before the folder and cluster are destroyed at scope end.
  server.stop();
  return 0;
}

}  // namespace

int main() {
  // Exceptions end the run through here so the cluster's destructor removes it.
  try {
    return runBench();
  } catch (const std::exception& e) {
    std::cerr << "sync bench failed: " << e.what() << "\n";
    // A nonzero exit tells the caller the run failed.
    return 1;
  }
}
