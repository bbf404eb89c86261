// The engine's queue rules when the cloud misbehaves: a network that is cut,
// a server that refuses, answers that come late or never come. A scripted
// cloud stands in for the server, so each fault can be switched on and off at
// a chosen moment.

#include "sync/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "store/change_capture.h"
#include "store/id_band.h"
#include "store/session_context.h"
#include "store/store.h"
#include "store/store_test_fixture.h"
#include "sync/cloud_session.h"
#include "sync/payload.h"
#include "sync/push.h"

namespace kaveno::sync {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using store::Record;
using store::RecordId;

constexpr const char* kTenant = "tenant-faults";
constexpr const char* kParties = "parties";  // the same name in the cloud

// Timers short enough that a test sees many passes; pulls and the reset check
// would only add calls that every fault answers alike.
constexpr EngineTimings kQuick{.push = 50ms,
                               .pull = 1h,
                               .health = 150ms,
                               .rejoin = 1h,
                               .leaderPoll = 50ms,
                               .pullThrottle = 1h,
                               .resetThrottle = 1h};

// A guard against a hang, not a measured time: polls until `done` holds or
// the patience runs out, and returns its last answer.
template <class Condition>
bool eventually(Condition done, std::chrono::milliseconds patience = 20s) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return done();
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The time of day the engine and the window see; it moves only when a test
// moves it, so a back-off passes exactly when the test says.
class SteppingClock final : public store::Clock {
 public:
  std::chrono::system_clock::time_point now() const override {
    return kStart + std::chrono::milliseconds(offset_.load());
  }
  void advance(std::chrono::milliseconds by) { offset_ += by.count(); }

 private:
  static constexpr std::chrono::system_clock::time_point kStart =
      std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + 9h + 30min;
  std::atomic<std::int64_t> offset_{0};
};

enum class Fault {
  none,
  refused,     // the server answers `status` with a JSON error body
  cut,         // no connection: what libcurl reports when the network is gone
  slow,        // the write takes place at once, its answer comes `delay` later
  answerLost,  // the write takes place, the connection drops before the answer
};

struct Script {
  Fault fault = Fault::none;
  // True: every call fails alike (health and sign-in too); false: only the
  // writes (POST and PATCH under /rest/v1/) do.
  bool everyCall = false;
  long status = 0;
  std::string message;
  std::chrono::milliseconds delay{};
  // Set: the fault hits only the writes carrying such a row, as one bad row
  // fails the whole statement on the server.
  std::function<bool(const json& row)> rows{};
};

// The cloud as far as the engine reaches it: health, sign-in and refresh,
// empty answers to every select, and every write it took, in arrival order,
// so a test can tell a row sent twice from a row sent once.
class ScriptedCloud final : public HttpTransport {
 public:
  static constexpr const char* kUrl = "https://cloud.invalid";

  // A write the cloud took, as it came.
  struct Taken {
    std::string table;
    json row;
  };

  void script(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
  }

  HttpResponse send(const HttpRequest& request) override {
    const Call call = callOf(request);
    Script script;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      script = script_;
      if (call.write) ++tries_[call.table];
    }
    const bool hit = script.fault != Fault::none &&
                     (script.everyCall || (call.write && (!script.rows || carries(call, script.rows))));
    if (hit && script.fault == Fault::cut) return unreachable();
    if (hit && script.fault == Fault::refused) {
      HttpResponse refusal;
      refusal.status = script.status;
      refusal.body = json{{"code", "XX000"}, {"message", script.message}, {"details", nullptr}, {"hint", nullptr}}.dump();
      return refusal;
    }
    HttpResponse answer = answerTo(call, request);
    if (hit && script.fault == Fault::answerLost) return unreachable();
    if (hit && script.fault == Fault::slow) {
      // Past the request's own limit the caller would have given up.
      EXPECT_LT(script.delay, request.timeout) << request.url;
      const int now = ++inFlight_;
      for (int seen = maxInFlight_.load(); now > seen && !maxInFlight_.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(script.delay);
      --inFlight_;
    }
    return answer;
  }

  int tries(const std::string& table) const {
    std::lock_guard lock(mutex_);
    const auto found = tries_.find(table);
    return found == tries_.end() ? 0 : found->second;
  }
  // Every row of `table` the cloud took for the record, in arrival order.
  std::vector<json> taken(const std::string& table, RecordId localId) const {
    std::lock_guard lock(mutex_);
    std::vector<json> rows;
    for (const Taken& t : taken_)
      if (t.table == table && t.row.value("local_id", RecordId{0}) == localId) rows.push_back(t.row);
    return rows;
  }
  std::vector<json> taken(const std::string& table) const {
    std::lock_guard lock(mutex_);
    std::vector<json> rows;
    for (const Taken& t : taken_)
      if (t.table == table) rows.push_back(t.row);
    return rows;
  }
  // The requests whose url begins with `prefix` after the cloud's address.
  std::vector<HttpRequest> requests(const std::string& method, const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<HttpRequest> found;
    for (const auto& r : requests_)
      if (r.method == method && r.url.rfind(std::string(kUrl) + prefix, 0) == 0) found.push_back(r);
    return found;
  }
  std::size_t healthChecks() const { return requests("GET", "/auth/v1/health").size(); }
  int maxInFlight() const { return maxInFlight_.load(); }

 private:
  struct Call {
    std::string path;
    std::string table;  // under /rest/v1/ ("rpc/name" for a procedure)
    bool write = false;
    json rows;          // a write's rows as an array
  };

  static Call callOf(const HttpRequest& request) {
    Call call;
    std::string rest = request.url.substr(std::string(kUrl).size());
    const auto question = rest.find('?');
    call.path = rest.substr(0, question);
    if (call.path.rfind("/rest/v1/", 0) == 0) {
      call.table = call.path.substr(std::string("/rest/v1/").size());
      call.write = request.method == "POST" || request.method == "PATCH";
    }
    if (call.write) {
      json body = request.body.empty() ? json::object() : json::parse(request.body);
      call.rows = body.is_array() ? body : json::array({body});
    }
    return call;
  }

  static bool carries(const Call& call, const std::function<bool(const json&)>& rows) {
    return std::any_of(call.rows.begin(), call.rows.end(), rows);
  }

  static HttpResponse unreachable() {
    HttpResponse response;
    response.networkFailure = true;
    response.error = "Failed to connect to cloud.invalid port 443 after 0 ms: Couldn't connect to server";
    return response;
  }

  static HttpResponse answer(long status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
  }

  HttpResponse answerTo(const Call& call, const HttpRequest& request) {
    if (call.path == "/auth/v1/health") return answer(200, R"({"name":"GoTrue"})");
    if (call.path == "/auth/v1/token") return answer(200, session().dump());
    if (call.table.empty()) return answer(404, R"({"message":"no such route"})");
    if (request.method == "GET") return answer(200, "[]");
    if (call.table.rfind("rpc/", 0) == 0) {
      std::lock_guard lock(mutex_);
      taken_.push_back({call.table, request.body.empty() ? json::object() : json::parse(request.body)});
      return answer(204, "");
    }
    {
      std::lock_guard lock(mutex_);
      for (const json& row : call.rows) taken_.push_back({call.table, row});
    }
    const bool representation = std::any_of(request.headers.begin(), request.headers.end(), [](const auto& header) {
      return header.first == "Prefer" && header.second.find("return=representation") != std::string::npos;
    });
    return representation ? answer(201, call.rows.dump()) : answer(201, "");
  }

  // The sign-in answers a token about to expire, so the engine's first call
  // refreshes it; the refresh answers one good for an hour.
  json session() {
    const int n = ++sessions_;
    return json{{"access_token", "access-" + std::to_string(n)},
                {"token_type", "bearer"},
                {"expires_in", n == 1 ? 30 : 3600},
                {"refresh_token", "refresh-" + std::to_string(n)},
                {"user", {{"id", "user-1"}, {"email", "owner@example.com"}}}};
  }

  mutable std::mutex mutex_;
  Script script_;                         // guarded by mutex_
  std::vector<HttpRequest> requests_;     // guarded by mutex_
  std::map<std::string, int> tries_;      // guarded by mutex_
  std::vector<Taken> taken_;              // guarded by mutex_
  std::atomic<int> sessions_{0};
  std::atomic<int> inFlight_{0};
  std::atomic<int> maxInFlight_{0};
};

Script cut(bool everyCall) { return Script{.fault = Fault::cut, .everyCall = everyCall}; }

class EngineFaultsFixture {
 protected:
  EngineFaultsFixture() {
    window_ = store::Store::open(db_, store::StoreOptions{.clock = &clock_});
    store::testing::PinnedRandom draw({6});
    store::reserveIdBand(*window_, draw);
    CloudAuth(config_, window_->deviceStorage(), cloud_).signInWithPassword("owner@example.com", "pass");
    store::setSyncIdentity(window_->deviceStorage(), {kTenant, "owner"});
    store::setCaptureTenantId(*window_, kTenant);
  }

  // An engine of another program on the same database file.
  std::unique_ptr<SyncEngine> startEngine() {
    EngineOptions options{db_, config_, kQuick};
    options.realtime = false;
    options.transport = &cloud_;
    options.clock = &clock_;
    auto engine = std::make_unique<SyncEngine>(std::move(options));
    engine->start();
    return engine;
  }

  // The leader, its start sequence over.
  void startLeader() {
    leader_ = startEngine();
    ASSERT_TRUE(eventually([&] { return leader_->state().leader; }));
    settle(*leader_);
  }

  // Whatever the engine had begun has ended: no pass is half done.
  static void settle(SyncEngine& engine) {
    engine.runExclusive([] {});
  }

  // Parties added in one transaction, so the next pass claims them together.
  std::vector<RecordId> addParties(const std::vector<std::string>& names) {
    return window_->transaction({kParties, "syncQueue"}, [&] {
      std::vector<RecordId> ids;
      for (const auto& name : names) ids.push_back(window_->add(kParties, Record{{"name", name}, {"type", "customer"}}));
      return ids;
    });
  }

  // The writes to the parties table from the `from`th on (the start sequence
  // may upload the shop's first records before a test begins).
  std::vector<HttpRequest> partyWrites(std::size_t from = 0) const {
    auto writes = cloud_.requests("POST", "/rest/v1/parties?");
    writes.erase(writes.begin(), writes.begin() + static_cast<std::ptrdiff_t>(std::min(from, writes.size())));
    return writes;
  }

  bool queueEmpty() {
    const QueueCounts counts = queueCounts(*window_);
    return counts.pending + counts.processing + counts.errors == 0;
  }

  std::vector<Record> entriesOf(RecordId id) {
    std::vector<Record> entries;
    for (Record& entry : window_->all("syncQueue"))
      if (entry.value("tableName", std::string{}) == kParties && entry.at("recordId") == id) entries.push_back(std::move(entry));
    return entries;
  }

  // The cloud holds the record as the device has it now, and took it once.
  void expectPushedOnce(RecordId id) {
    const auto rows = cloud_.taken(kParties, id);
    EXPECT_EQ(rows.size(), 1u) << "record " << id;
    const auto local = window_->get(kParties, id);
    ASSERT_TRUE(local.has_value());
    ASSERT_FALSE(rows.empty()) << "record " << id;
    EXPECT_EQ(rows.back().at("data"), buildEnvelope(kParties, *local, kTenant).at("data")) << "record " << id;
    EXPECT_EQ(rows.back().at("tenant_id"), kTenant);
  }

  // Declared first: the engines use them until they stop.
  store::testing::ScratchFolder folder_;
  std::filesystem::path db_ = folder_.file("shop.db");
  SteppingClock clock_;
  ScriptedCloud cloud_;
  CloudConfig config_{ScriptedCloud::kUrl, "public-key", ""};
  std::unique_ptr<store::Store> window_;
  std::unique_ptr<SyncEngine> leader_;
};

class EngineFaultsTest : public EngineFaultsFixture, public ::testing::Test {};

// ------------------------------------------------------- the given world

TEST_F(EngineFaultsTest, EveryCallGoesThroughTheGivenTransportAndTheTimeComesFromTheGivenClock) {
  // The cloud's address does not resolve: an engine on libcurl would be offline.
  ASSERT_NO_FATAL_FAILURE(startLeader());
  EXPECT_TRUE(leader_->state().online);
  EXPECT_GE(cloud_.healthChecks(), 1u);
  EXPECT_FALSE(cloud_.requests("POST", "/auth/v1/token?grant_type=refresh_token").empty());
  // The settings copy the start sequence uploads is stamped with the engine's clock.
  const auto settings = cloud_.taken("settings");
  ASSERT_FALSE(settings.empty());
  for (const json& row : settings) EXPECT_EQ(row.at("updated_at"), store::toIsoString(clock_.now()));

  const std::size_t writesBefore = partyWrites().size();
  const auto ids = addParties({"سامي"});
  leader_->requestPush();
  ASSERT_TRUE(eventually([&] { return queueEmpty(); }));
  expectPushedOnce(ids.front());
  // The push carried the refreshed session, not the one about to expire.
  const auto pushes = partyWrites(writesBefore);
  ASSERT_EQ(pushes.size(), 1u);
  const auto bearer = std::find_if(pushes.front().headers.begin(), pushes.front().headers.end(),
                                   [](const auto& header) { return header.first == "Authorization"; });
  ASSERT_NE(bearer, pushes.front().headers.end());
  EXPECT_EQ(bearer->second, "Bearer access-2");
}

// ---------------------------------------------------------------- cut

struct CutCase {
  const char* name;
  bool beforeStart;  // the engine starts without a network
  bool everyCall;    // false: health answers, the writes are cut
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class EngineCutTest : public EngineFaultsFixture, public ::testing::TestWithParam<CutCase> {};

TEST_P(EngineCutTest, ChangesWaitInTheQueueAndArriveOnceAfterRecovery) {
  const CutCase c = GetParam();
  if (c.beforeStart) cloud_.script(cut(c.everyCall));
  ASSERT_NO_FATAL_FAILURE(startLeader());
  if (!c.beforeStart) cloud_.script(cut(c.everyCall));

  const int triesBefore = cloud_.tries(kParties);
  const auto ids = addParties({"أمل", "بشير", "جود"});
  leader_->requestPush();
  // Several passes tried and met the cut.
  ASSERT_TRUE(eventually([&] { return cloud_.tries(kParties) >= triesBefore + 3; }));
  settle(*leader_);
  const QueueCounts waiting = queueCounts(*window_);
  EXPECT_EQ(waiting.pending, 3);
  EXPECT_EQ(waiting.processing, 0);
  EXPECT_EQ(waiting.errors, 0);
  for (const RecordId id : ids) {
    const auto entries = entriesOf(id);
    ASSERT_EQ(entries.size(), 1u) << "record " << id;
    // Being offline is not a failed attempt.
    EXPECT_EQ(entries.front().value("retryCount", -1), 0) << "record " << id;
    EXPECT_TRUE(cloud_.taken(kParties, id).empty()) << "record " << id;
  }
  if (c.everyCall) EXPECT_FALSE(leader_->state().online);

  cloud_.script({});
  ASSERT_TRUE(eventually([&] { return queueEmpty(); }));
  settle(*leader_);
  for (const RecordId id : ids) expectPushedOnce(id);
  // Only a health check marks the engine online again, so it may lag the push.
  EXPECT_TRUE(eventually([&] { return leader_->state().online; }));
}

INSTANTIATE_TEST_SUITE_P(Cuts, EngineCutTest,
                         ::testing::Values(CutCase{"NetworkDownFromTheStart", true, true},
                                           CutCase{"NetworkLostAfterTheStart", false, true},
                                           CutCase{"HealthAnswersWritesCut", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------- refused

struct RefusalCase {
  const char* name;
  long status;
  const char* message;
  bool oneRowOnly;  // only the second party's row is refused
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class EngineRefusalTest : public EngineFaultsFixture, public ::testing::TestWithParam<RefusalCase> {};

TEST_P(EngineRefusalTest, RefusedEntriesWaitTheirBackOffAndAHealthyPushTakesThem) {
  const RefusalCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(startLeader());
  const std::vector<std::string> names = {"دانة", "هادي", "وفاء"};
  Script refusal{.fault = Fault::refused, .status = c.status, .message = c.message};
  if (c.oneRowOnly) {
    refusal.rows = [bad = names[1]](const json& row) {
      return row.contains("data") && row["data"].is_object() && row["data"].value("name", "") == bad;
    };
  }
  cloud_.script(refusal);

  const std::size_t writesBefore = partyWrites().size();
  const auto ids = addParties(names);
  const std::set<RecordId> refused = c.oneRowOnly ? std::set<RecordId>{ids[1]} : std::set<RecordId>(ids.begin(), ids.end());
  leader_->requestPush();
  ASSERT_TRUE(eventually([&] {
    const QueueCounts counts = queueCounts(*window_);
    return counts.pending + counts.processing == 0 && counts.errors == static_cast<std::int64_t>(refused.size());
  }));
  settle(*leader_);

  // The refused batch was tried again entry by entry, so one bad row does not
  // hold back the others.
  const auto writes = partyWrites(writesBefore);
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(json::parse(writes[0].body).size(), 3u);
  for (std::size_t i = 1; i < writes.size(); ++i) EXPECT_EQ(json::parse(writes[i].body).size(), 1u);
  for (const RecordId id : ids) {
    if (!refused.contains(id)) {
      expectPushedOnce(id);
      continue;
    }
    const auto entries = entriesOf(id);
    ASSERT_EQ(entries.size(), 1u) << "record " << id;
    const Record& entry = entries.front();
    EXPECT_EQ(entry.at("status"), "error");
    EXPECT_EQ(entry.value("retryCount", -1), 1);
    EXPECT_EQ(entry.value("errorMessage", std::string{}), c.message);
    EXPECT_EQ(entry.value("failedAt", std::string{}), store::toIsoString(clock_.now()));
  }

  // The cloud is healthy again, but a refused entry waits out its back-off on
  // the engine's clock, which has not moved: several passes leave it alone.
  cloud_.script({});
  const std::size_t checks = cloud_.healthChecks();
  ASSERT_TRUE(eventually([&] { return cloud_.healthChecks() >= checks + 3; }));
  settle(*leader_);
  EXPECT_EQ(queueCounts(*window_).errors, static_cast<std::int64_t>(refused.size()));
  for (const RecordId id : refused) EXPECT_TRUE(cloud_.taken(kParties, id).empty()) << "record " << id;

  clock_.advance(retryDelay(1));
  ASSERT_TRUE(eventually([&] { return queueEmpty(); }));
  settle(*leader_);
  for (const RecordId id : ids) expectPushedOnce(id);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, EngineRefusalTest,
    ::testing::Values(RefusalCase{"ServerErrorOnEveryWrite", 500, "internal error in the write", false},
                      RefusalCase{"UnavailableOnEveryWrite", 503,
                                  "Could not query the database for the schema cache. Retrying.", false},
                      RefusalCase{"OneBadRowInTheBatch", 500, "null value in column \"name\"", true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------- slow, lost

// Two programs push the same queue while each answer takes long to come: an
// entry claimed by one is never sent by the other, and none is dropped.
TEST_F(EngineFaultsTest, SlowAnswersWhileTwoProgramsPushNeitherLoseNorDoubleAnEntry) {
  ASSERT_NO_FATAL_FAILURE(startLeader());
  const auto other = startEngine();
  settle(*other);
  ASSERT_FALSE(other->state().leader);
  cloud_.script(Script{.fault = Fault::slow, .delay = 250ms});

  std::vector<RecordId> ids;
  int edits = 0;
  // New parties and edits of earlier ones, each pushed by one program or the
  // other, until two pushes were in flight at once.
  ASSERT_TRUE(eventually([&] {
    if (edits % 3 == 2) {
      window_->update(kParties, ids[static_cast<std::size_t>(edits) % ids.size()],
                      Record{{"name", "edit " + std::to_string(edits)}});
    } else {
      ids.push_back(addParties({"party " + std::to_string(edits)}).front());
    }
    (edits % 2 == 0 ? *leader_ : *other).requestPush();
    ++edits;
    std::this_thread::sleep_for(40ms);
    return edits >= 12 && cloud_.maxInFlight() >= 2;
  }));

  ASSERT_TRUE(eventually([&] { return queueEmpty(); }, 60s));
  settle(*leader_);
  settle(*other);
  for (const RecordId id : ids) {
    const auto rows = cloud_.taken(kParties, id);
    const auto local = window_->get(kParties, id);
    ASSERT_TRUE(local.has_value());
    ASSERT_FALSE(rows.empty()) << "record " << id;
    // The newest version arrived last; no version arrived twice.
    EXPECT_EQ(rows.back().at("data"), buildEnvelope(kParties, *local, kTenant).at("data")) << "record " << id;
    std::set<std::string> versions;
    for (const json& row : rows) {
      EXPECT_TRUE(versions.insert(row.at("data").at("name").get<std::string>()).second)
          << "record " << id << " took " << row.dump() << " twice";
    }
  }
}

// The write took place but its answer never came (the connection dropped, or
// the request's time limit passed first): to the engine that is a network
// failure, so the entry is sent again, and the cloud's upsert on (tenant, local
// id) makes the second arrival replace the first rather than add a row.
TEST_F(EngineFaultsTest, AWriteWhoseAnswerIsLostStaysPendingAndIsSentAgainAsAnUpsert) {
  ASSERT_NO_FATAL_FAILURE(startLeader());
  cloud_.script(Script{.fault = Fault::answerLost});
  const std::size_t writesBefore = partyWrites().size();
  const auto ids = addParties({"زياد", "سلمى"});
  leader_->requestPush();
  ASSERT_TRUE(eventually([&] { return cloud_.tries(kParties) >= 3; }));
  settle(*leader_);
  const QueueCounts waiting = queueCounts(*window_);
  EXPECT_EQ(waiting.pending, 2);
  EXPECT_EQ(waiting.errors, 0);
  for (const RecordId id : ids) {
    const auto entries = entriesOf(id);
    ASSERT_EQ(entries.size(), 1u) << "record " << id;
    EXPECT_EQ(entries.front().value("retryCount", -1), 0) << "record " << id;
    EXPECT_GE(cloud_.taken(kParties, id).size(), 2u) << "record " << id;
  }

  cloud_.script({});
  ASSERT_TRUE(eventually([&] { return queueEmpty(); }));
  settle(*leader_);
  for (const auto& write : partyWrites(writesBefore)) {
    EXPECT_NE(write.url.find("on_conflict=tenant_id%2Clocal_id"), std::string::npos) << write.url;
    const bool merges = std::any_of(write.headers.begin(), write.headers.end(), [](const auto& header) {
      return header.first == "Prefer" && header.second.find("resolution=merge-duplicates") != std::string::npos;
    });
    EXPECT_TRUE(merges) << write.url;
  }
  for (const RecordId id : ids) {
    const auto local = window_->get(kParties, id);
    ASSERT_TRUE(local.has_value());
    for (const json& row : cloud_.taken(kParties, id)) {
      EXPECT_EQ(row.at("local_id"), id);
      EXPECT_EQ(row.at("tenant_id"), kTenant);
      EXPECT_EQ(row.at("data"), buildEnvelope(kParties, *local, kTenant).at("data"));
    }
  }
}

}  // namespace
}  // namespace kaveno::sync
