// The cloud client against our own server: REST, procedures' error shapes,
// accounts, the image service and realtime channels, over real sockets.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "cloud/testing/cloud_environment.h"
#include "store/store_test_fixture.h"
#include "sync/cloud_client.h"
#include "sync/cloud_session.h"
#include "sync/realtime_client.h"

namespace kaveno::sync {
namespace {

using cloud::testing::Account;
using cloud::testing::CloudEnvironment;
using nlohmann::json;
using namespace std::chrono_literals;

CloudConfig localCloud() {
  CloudConfig config;
  config.url = "http://127.0.0.1:" + std::to_string(CloudEnvironment::port());
  config.publicKey = CloudEnvironment::apiKey();
  config.imageServiceUrl = config.url;
  return config;
}

struct Shop {
  Account owner;
  std::string tenantId;
};

// The function-local static creates the account and tenant on the first call and hands the same
// shop to every later test in the process. Each test here therefore writes to its own table or
// local_ids, and its row counts assume no other test wrote that table for this tenant.
const Shop& shopA() {
  static Shop shop = [] {
    Shop s;
    s.owner = CloudEnvironment::confirmedAccount("client.a@example.com");
    s.tenantId = CloudEnvironment::createTenant(s.owner, "client shop a");
    return s;
  }();
  return shop;
}

// A second tenant with a separate owner, used to show that one tenant's rows and channels stay out
// of the other's reach.
const Shop& shopB() {
  static Shop shop = [] {
    Shop s;
    s.owner = CloudEnvironment::confirmedAccount("client.b@example.com");
    s.tenantId = CloudEnvironment::createTenant(s.owner, "client shop b");
    return s;
  }();
  return shop;
}

// The provider captures a copy of the account's access token. The client sends that same token for
// its whole life and has no way to refresh it.
CloudClient clientOf(const Account& account) {
  return CloudClient(localCloud(), [token = account.accessToken] { return token; });
}

// The row shape the synced tables take here. (tenant_id, local_id) is the conflict key the upserts
// below name.
json envelope(const std::string& tenantId, long long localId, const json& data) {
  return {{"tenant_id", tenantId}, {"local_id", localId}, {"data", data}};
}

// Selects two columns of one tenant's rows, ascending by local_id, at most 10. The tenant id goes
// through urlEncode before it joins the query string.
std::string rowsQuery(const std::string& tenantId) {
  return "select=local_id,data&tenant_id=eq." + urlEncode(tenantId) + "&order=local_id.asc&limit=10";
}

TEST(CloudClientCloud, HealthAnswersAndAClosedPortIsANetworkFailure) {
  CloudClient online(localCloud(), {});
  EXPECT_TRUE(online.health());

  // Binding port 0 lets the OS pick a free port. Closing the acceptor at the end of the scope
  // leaves that port with no listener, so a connect is refused instead of hanging.
  unsigned short closedPort;
  {
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor probe(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
    closedPort = probe.local_endpoint().port();
  }
  CloudConfig nowhere = localCloud();
  nowhere.url = "http://127.0.0.1:" + std::to_string(closedPort);
  CloudClient offline(nowhere, {});
  EXPECT_FALSE(offline.health());
  try {
    offline.select("customer_payments", "select=local_id");
    FAIL() << "a closed port answered";
  } catch (const CloudError& e) {
    EXPECT_TRUE(e.networkFailure());
    EXPECT_EQ(e.status(), 0);
  }
}

TEST(CloudClientCloud, UpsertedRowsComeBackFilteredOrderedAndLimited) {
  const auto& shop = shopA();
  auto client = clientOf(shop.owner);
  // The rows are sent as 2 then 1, so the ascending order in the answer must come from the query,
  // not from insertion order.
  client.upsert("customer_payments",
                json::array({envelope(shop.tenantId, 2, {{"amount", 20}}), envelope(shop.tenantId, 1, {{"amount", 10}})}),
                "tenant_id,local_id");
  // B's row must not show up in A's answer.
  clientOf(shopB().owner).upsert("customer_payments", json::array({envelope(shopB().tenantId, 1, {{"amount", 99}})}),
                                 "tenant_id,local_id");

  // Only A's two rows may come back, although B also has a row with local_id 1.
  json rows = client.select("customer_payments", rowsQuery(shop.tenantId));
  ASSERT_EQ(rows.size(), 2u) << rows.dump();
  EXPECT_EQ(rows[0]["local_id"], 1);
  EXPECT_EQ(rows[0]["data"]["amount"], 10);
  EXPECT_EQ(rows[1]["local_id"], 2);

  // Descending order with limit=1 keeps only the highest local_id, which is 2.
  json limited = client.select("customer_payments", "select=local_id&tenant_id=eq." + shop.tenantId +
                                                        "&order=local_id.desc&limit=1");
  ASSERT_EQ(limited.size(), 1u);
  EXPECT_EQ(limited[0]["local_id"], 2);

  // Merge replaces the data; the answer carries the written rows when asked.
  json written = client.upsert("customer_payments", envelope(shop.tenantId, 1, {{"amount", 11}}), "tenant_id,local_id",
                               false, "local_id,data");
  // Row 1 already existed with amount 10, so this write merges and the returned data shows 11.
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0]["data"]["amount"], 11);
}

// Row 7 is stored with 70. The insert-only batch repeats 7 with 1 and adds 8 with 80, so 7 keeps
// 70 and only 8 is inserted.
TEST(CloudClientCloud, InsertOnlyLeavesAnExistingRowUntouched) {
  const auto& shop = shopA();
  auto client = clientOf(shop.owner);
  client.upsert("supplier_payments", envelope(shop.tenantId, 7, {{"amount", 70}}), "tenant_id,local_id");
  client.upsert("supplier_payments",
                json::array({envelope(shop.tenantId, 7, {{"amount", 1}}), envelope(shop.tenantId, 8, {{"amount", 80}})}),
                "tenant_id,local_id", /*insertOnly=*/true);
  json rows = client.select("supplier_payments", rowsQuery(shop.tenantId));
  ASSERT_EQ(rows.size(), 2u) << rows.dump();
  EXPECT_EQ(rows[0]["data"]["amount"], 70);
  EXPECT_EQ(rows[1]["data"]["amount"], 80);
}

TEST(CloudClientCloud, ARefusedRequestCarriesStatusCodeAndMessage) {
  auto client = clientOf(shopA().owner);
  // Each case pairs a refused call with the HTTP status and server error code CloudError must
  // carry.
  struct Case {
    std::function<void()> call;
    long status;
    std::string code;
  } cases[] = {
      {[&] { client.select("customer_payments", "tenant_id=eq.not-a-uuid"); }, 400, "22P02"},
      {[&] { client.select("no_such_table", "select=*"); }, 404, "PGRST205"},
      {[&] { client.rpc("no_such_procedure", json::object()); }, 404, "PGRST202"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      // ADD_FAILURE records the failure without leaving the loop, so the remaining cases still
      // run.
      ADD_FAILURE() << "accepted: " << c.code;
    } catch (const CloudError& e) {
      EXPECT_EQ(e.status(), c.status) << e.what();
      EXPECT_EQ(e.code(), c.code) << e.what();
      EXPECT_FALSE(e.networkFailure());
      EXPECT_STRNE(e.what(), "") << c.code;
    }
  }
}

TEST(CloudAuthCloud, SignInStoresTheSessionAndRefreshRotatesIt) {
  CloudEnvironment::confirmedAccount("session.user@example.com", "session-pass");
  // The auth object keeps its session in a device storage file inside a scratch folder, which the
  // test reads back.
  store::testing::ScratchFolder folder;
  store::DeviceStorage storage(folder.file("device.json"));
  CloudAuth auth(localCloud(), storage);

  try {
    auth.signInWithPassword("session.user@example.com", "wrong-pass");
    FAIL() << "a wrong password signed in";
  } catch (const CloudError& e) {
    EXPECT_EQ(e.status(), 400);
    EXPECT_STREQ(e.what(), "Invalid login credentials");
  }
  // A failed sign-in leaves no current session behind.
  EXPECT_FALSE(auth.current());

  CloudSession first = auth.signInWithPassword("session.user@example.com", "session-pass");
  EXPECT_EQ(first.email, "session.user@example.com");
  // storedSession reads what sign-in persisted under the key derived from the config.
  auto stored = storedSession(storage, localCloud());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->refreshToken, first.refreshToken);

  // Refreshing returns a new refresh token and makes that session current.
  CloudSession second = auth.refresh();
  EXPECT_NE(second.refreshToken, first.refreshToken);
  EXPECT_EQ(auth.current()->refreshToken, second.refreshToken);

  // A client whose token has run out refreshes before its request.
  auto expired = json::parse(*storage.get(sessionStorageKey(localCloud())));
  // An expiry of 1 lies far in the past, so the next accessToken() call must refresh before it
  // answers.
  expired["expires_at"] = 1;
  storage.set(sessionStorageKey(localCloud()), expired.dump());
  // Unlike clientOf, this provider asks auth on every request, so the client picks up a refreshed
  // token.
  CloudClient client(localCloud(), [&] { return auth.accessToken(); });
  const auto& shop = shopA();
  EXPECT_EQ(client.select("customer_payments", rowsQuery(shop.tenantId)), json::array());  // not a member
  // Both a rotated refresh token and a new expiry show that the request triggered a refresh.
  EXPECT_NE(auth.current()->refreshToken, second.refreshToken);
  EXPECT_GT(auth.current()->expiresAt, 1);
}

TEST(CloudAuthCloud, ARevokedRefreshTokenSignsTheDeviceOut) {
  CloudEnvironment::confirmedAccount("revoked.user@example.com", "session-pass");
  store::testing::ScratchFolder folder;
  store::DeviceStorage storage(folder.file("device.json"));
  CloudAuth auth(localCloud(), storage);
  CloudSession session = auth.signInWithPassword("revoked.user@example.com", "session-pass");
  // Logging out on the server ends the session there while the device still holds its tokens.
  ASSERT_EQ(CloudEnvironment::client(session.accessToken).send("POST", "/auth/v1/logout").status, 204);

  // The next refresh finds the session ended on the server.
  auto stale = json::parse(*storage.get(sessionStorageKey(localCloud())));
  // Forcing expiry makes accessToken() attempt a refresh. The server refuses it, and auth then
  // returns an empty token and drops the current session.
  stale["expires_at"] = 1;
  storage.set(sessionStorageKey(localCloud()), stale.dump());
  EXPECT_EQ(auth.accessToken(), "");
  EXPECT_FALSE(auth.current());
}

TEST(CloudClientCloud, AnUploadedImageIsServedAndDeleted) {
  auto client = clientOf(shopA().owner);
  // The 8-byte PNG signature followed by 64 filler bytes, 72 bytes in all.
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\x01');
  std::string url = client.uploadImage("shelf photo.png", "image/png", png);
  EXPECT_TRUE(client.isServiceImage(url)) << url;

  HttpRequest read;
  read.url = url;
  // The request has no headers set, so a 200 with the same bytes shows the image is served without
  // credentials.
  HttpResponse served = curlTransport().send(read);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body, png);

  // After the delete the URL answers 404, and a second delete is refused with 404 as a CloudError.
  client.deleteImage(url);
  EXPECT_EQ(curlTransport().send(read).status, 404);
  try {
    client.deleteImage(url);
    FAIL() << "deleted twice";
  } catch (const CloudError& e) {
    EXPECT_EQ(e.status(), 404);
  }
}

// Collects what a channel reports, for the test thread to wait on.
class ChannelLog {
 public:
  // Each callback appends through add, which takes the mutex, so the realtime client may call them
  // from any thread. The status detail argument is ignored.
  ChannelHandlers handlers() {
    ChannelHandlers h;
    h.onStatus = [this](std::string_view status, std::string_view) { add(statuses_, std::string(status)); };
    h.onChange = [this](const RowChange& change) { add(changes_, change); };
    h.onBroadcast = [this](std::string_view event, const json& payload) {
      add(broadcasts_, json{{"event", event}, {"payload", payload}});
    };
    return h;
  }
  // The n-th status (0-based), waiting for it up to a generous limit.
  std::string status(size_t n) { return waitFor(statuses_, n).value_or("<none>"); }
  std::optional<RowChange> change(size_t n) { return waitFor(changes_, n); }
  std::optional<json> broadcast(size_t n) { return waitFor(broadcasts_, n); }

 private:
  // notify_all wakes every waiter, and each waiter rechecks only its own list's size.
  template <class T>
  void add(std::vector<T>& list, T item) {
    std::lock_guard lock(mutex_);
    list.push_back(std::move(item));
    arrived_.notify_all();
  }
  template <class T>
  std::optional<T> waitFor(std::vector<T>& list, size_t n) {
    std::unique_lock lock(mutex_);
    // Waits until the list holds n+1 entries, giving up after 15 seconds. The entry is returned by
    // value, so the caller keeps no reference into a vector that may still grow.
    if (!arrived_.wait_for(lock, 15s, [&] { return list.size() > n; })) return std::nullopt;
    return list[n];
  }

  // Guards all three lists. arrived_ is signalled after every append.
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> statuses_;
  std::vector<RowChange> changes_;
  std::vector<json> broadcasts_;
};

// The topic names the tenant's channel. The single change filter asks for every event kind on
// public.<table>, limited to that tenant's rows.
ChannelOptions tenantChannel(const std::string& tenantId, const std::string& table) {
  ChannelOptions options;
  options.topic = "tenant:" + tenantId + ":all";
  options.changes.push_back({"*", "public", table, "tenant_id=eq." + tenantId});
  return options;
}

TEST(RealtimeClientCloud, AMemberReceivesRowsWrittenThroughRest) {
  const auto& shop = shopA();
  ChannelLog log;
  RealtimeClient realtime(localCloud(), [token = shop.owner.accessToken] { return token; });
  realtime.subscribe(tenantChannel(shop.tenantId, "expenses"), log.handlers());
  // Waiting for SUBSCRIBED before writing matters: an insert made before the join completes would
  // produce no change event.
  ASSERT_EQ(log.status(0), "SUBSCRIBED");

  // A new row written through REST arrives as an INSERT with no old record.
  clientOf(shop.owner).upsert("expenses", envelope(shop.tenantId, 41, {{"amount", 5}}), "tenant_id,local_id");
  auto change = log.change(0);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->table, "expenses");
  EXPECT_EQ(change->type, "INSERT");
  EXPECT_EQ(change->record["local_id"], 41);
  EXPECT_EQ(change->record["data"]["amount"], 5);
  EXPECT_TRUE(change->oldRecord.is_null());

  // Unsubscribing by topic reports a second status, CLOSED.
  realtime.unsubscribe("tenant:" + shop.tenantId + ":all");
  EXPECT_EQ(log.status(1), "CLOSED");
}

TEST(RealtimeClientCloud, AForeignTenantsChannelIsRefused) {
  ChannelLog log;
  RealtimeClient realtime(localCloud(), [token = shopB().owner.accessToken] { return token; });
  realtime.subscribe(tenantChannel(shopA().tenantId, "expenses"), log.handlers());
  // B's owner is not a member of tenant A, so joining A's channel is refused.
  EXPECT_EQ(log.status(0), "CHANNEL_ERROR");
}

TEST(RealtimeClientCloud, BroadcastsReachTheOtherMembersOfTheChannel) {
  const auto& shop = shopA();
  ChannelLog sender, receiver;
  RealtimeClient first(localCloud(), [token = shop.owner.accessToken] { return token; });
  RealtimeClient second(localCloud(), [token = shop.owner.accessToken] { return token; });
  ChannelOptions options;
  options.topic = "tenant:" + shop.tenantId + ":presence";
  // Two connections share one account and topic. A broadcast from the first must reach the
  // second's handlers.
  first.subscribe(options, sender.handlers());
  second.subscribe(options, receiver.handlers());
  ASSERT_EQ(sender.status(0), "SUBSCRIBED");
  ASSERT_EQ(receiver.status(0), "SUBSCRIBED");

  first.broadcast(options.topic, "stock_changed", {{"productId", 12}});
  auto heard = receiver.broadcast(0);
  ASSERT_TRUE(heard);
  EXPECT_EQ((*heard)["event"], "stock_changed");
  EXPECT_EQ((*heard)["payload"]["productId"], 12);
}

TEST(RealtimeClientCloud, AnUnreachableServerReportsChannelError) {
  // Uses the same closed-port trick as the health test; the join cannot connect.
  CloudConfig nowhere = localCloud();
  {
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor probe(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
    nowhere.url = "http://127.0.0.1:" + std::to_string(probe.local_endpoint().port());
  }
  ChannelLog log;
  RealtimeClient realtime(nowhere, {});
  realtime.subscribe(tenantChannel(shopA().tenantId, "expenses"), log.handlers());
  EXPECT_EQ(log.status(0), "CHANNEL_ERROR");
}

TEST(RealtimeClientCloud, AServerThatNeverAnswersTimesOut) {
  // The kernel completes the TCP handshake for a listening socket; nothing
  // ever reads the upgrade request.
  boost::asio::io_context ioc;
  // The acceptor stays alive for the whole test, unlike the closed-port case, so connects succeed.
  // The io_context never runs, so nothing accepts or reads the request.
  boost::asio::ip::tcp::acceptor silent(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  CloudConfig mute = localCloud();
  mute.url = "http://127.0.0.1:" + std::to_string(silent.local_endpoint().port());
  ChannelLog log;
  RealtimeClient realtime(mute, {});
  ChannelOptions options = tenantChannel(shopA().tenantId, "expenses");
  // A short join timeout keeps the test quick. The first status must be TIMED_OUT rather than
  // CHANNEL_ERROR.
  options.joinTimeout = 300ms;
  realtime.subscribe(options, log.handlers());
  EXPECT_EQ(log.status(0), "TIMED_OUT");
}

}  // namespace
}  // namespace kaveno::sync
