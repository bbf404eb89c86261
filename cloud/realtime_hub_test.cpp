/*
 * Runs the realtime hub end to end over real WebSocket sockets and REST calls against a test cloud
 * environment that runs two server instances. Each test joins channels with a Phoenix phx_join
 * built by joinMessage. It then writes rows through REST or sends broadcast, presence, heartbeat
 * or access_token events, and waits on the sockets for the matching replies and pushes. Every test
 * draws its two accounts and tenants from shops(), so rows and presence left by one test remain
 * visible to later ones. Negative checks wait a short time and expect that no message arrives.
 */
#include "cloud/jwt.h"
#include "cloud/testing/cloud_environment.h"

#include <gtest/gtest.h>

namespace kaveno::cloud {
namespace {

using nlohmann::json;
using testing::CloudEnvironment;
using testing::WsClient;
using namespace std::chrono_literals;

// Builds a phx_join whose ref and join_ref are both "1". The default config turns broadcast self
// and ack off and uses an empty presence key. config.update(extra) replaces whole top-level keys
// without merging. For example, passing {"broadcast": {"ack": true}} would drop "self", so callers
// pass the full object.
json joinMessage(const std::string& topic, const std::string& token, const json& changes, const json& extra = json::object()) {
  json config = {{"broadcast", {{"self", false}, {"ack", false}}}, {"presence", {{"key", ""}}}, {"postgres_changes", changes}};
  config.update(extra);
  return {{"topic", topic}, {"event", "phx_join"}, {"ref", "1"}, {"join_ref", "1"},
          {"payload", {{"config", config}, {"access_token", token}}}};
}

// Builds one subscription to every event on the table, filtered by tenant_id=eq.<tenant>. The
// "other filter" case shows that a filter on any other column is refused at join.
json tenantChanges(const std::string& tenant, const std::string& table) {
  return json::array({{{"event", "*"}, {"schema", "public"}, {"table", table}, {"filter", "tenant_id=eq." + tenant}}});
}

// The test's two accounts and the tenant each one created. Account a owns tenantA and account b
// owns tenantB, and neither belongs to the other's tenant.
struct Shops {
  testing::Account a, b;
  std::string tenantA, tenantB;
};

const Shops& shops() {
  // A function-local static is built on the first call only, so the accounts and tenants are
  // created once per test binary and shared by every test.
  static Shops s = [] {
    Shops t;
    t.a = CloudEnvironment::confirmedAccount("rt.a@example.com");
    t.b = CloudEnvironment::confirmedAccount("rt.b@example.com");
    t.tenantA = CloudEnvironment::createTenant(t.a, "rt a");
    t.tenantB = CloudEnvironment::createTenant(t.b, "rt b");
    return t;
  }();
  return s;
}

// Account a subscribes to tenantA's products and account b subscribes to tenantB's products. One
// row then goes through insert, soft delete and hard delete, and each step must reach only the
// member.
TEST(Realtime, AMemberReceivesRowsWrittenThroughRestAndOthersDoNot) {
  const auto& s = shops();
  std::string topicA = "realtime:tenant:" + s.tenantA + ":all";
  WsClient member(CloudEnvironment::port(), CloudEnvironment::apiKey());
  member.send(joinMessage(topicA, s.a.accessToken, tenantChanges(s.tenantA, "products")));
  auto joined = member.waitFor("phx_reply", 5s);
  ASSERT_TRUE(joined);
  ASSERT_EQ((*joined)["payload"]["status"], "ok") << joined->dump();
  auto subs = (*joined)["payload"]["response"]["postgres_changes"];
  ASSERT_EQ(subs.size(), 1u);
  // The hub gives each subscription an id in the join reply. Every postgres_changes push lists the
  // ids it matched in payload.ids, which is checked below.
  long long subscriptionId = subs[0]["id"];

  // B watches its own tenant and must not hear about A's row.
  WsClient outsider(CloudEnvironment::port(), CloudEnvironment::apiKey());
  std::string topicB = "realtime:tenant:" + s.tenantB + ":all";
  outsider.send(joinMessage(topicB, s.b.accessToken, tenantChanges(s.tenantB, "products")));
  ASSERT_EQ((*outsider.waitFor("phx_reply", 5s))["payload"]["status"], "ok");

  auto rest = CloudEnvironment::client(s.a.accessToken);
  // on_conflict together with Prefer resolution=merge-duplicates makes this POST an upsert.
  // Because row 42 is absent here, it is created, answers 201 and produces an INSERT event.
  ASSERT_EQ(rest.send("POST", "/rest/v1/products?on_conflict=tenant_id,local_id",
                      json{{"tenant_id", s.tenantA}, {"local_id", 42}, {"data", {{"name", "قهوة"}}}, {"stock", 3}}.dump(),
                      {{"Prefer", "resolution=merge-duplicates"}}).status, 201);
  auto change = member.waitFor("postgres_changes", 5s);
  ASSERT_TRUE(change);
  EXPECT_EQ((*change)["topic"], topicA);
  auto data = (*change)["payload"]["data"];
  EXPECT_EQ(data["eventType"], "INSERT");
  EXPECT_EQ(data["table"], "products");
  EXPECT_EQ(data["record"]["local_id"], 42);
  EXPECT_EQ(data["record"]["data"]["name"], "قهوة");
  EXPECT_EQ((*change)["payload"]["ids"][0], subscriptionId);

  // Setting deleted_at keeps the row in the table, so the hub reports an UPDATE whose record
  // carries the new deleted_at rather than a DELETE.
  ASSERT_EQ(rest.send("PATCH", "/rest/v1/products?local_id=eq.42&tenant_id=eq." + s.tenantA,
                      json{{"deleted_at", "2024-06-01T00:00:00Z"}}.dump()).status, 204);
  auto update = member.waitFor("postgres_changes", 5s);
  ASSERT_TRUE(update);
  EXPECT_EQ((*update)["payload"]["data"]["eventType"], "UPDATE");
  EXPECT_FALSE((*update)["payload"]["data"]["record"]["deleted_at"].is_null());

  // A hard delete has no current row to send, so the push carries the removed row's key in
  // old_record.
  ASSERT_EQ(rest.send("DELETE", "/rest/v1/products?local_id=eq.42&tenant_id=eq." + s.tenantA).status, 204);
  auto removed = member.waitFor("postgres_changes", 5s);
  ASSERT_TRUE(removed);
  EXPECT_EQ((*removed)["payload"]["data"]["eventType"], "DELETE");
  EXPECT_EQ((*removed)["payload"]["data"]["old_record"]["local_id"], 42);

  // The member has already received all three changes by this point. A 300 ms silence on the
  // outsider is therefore taken as never receiving them.
  EXPECT_FALSE(outsider.waitFor("postgres_changes", 300ms));
}

// Each case uses a fresh socket opened with the API key. The token in the join payload alone
// decides the rights. The cases cover a non-member, the API key itself, a token whose signature no
// longer matches because of the appended "x", a table outside the change set, and a filter not on
// tenant_id.
TEST(Realtime, JoiningAnotherTenantsChangesIsRefused) {
  const auto& s = shops();
  struct Case {
    std::string name;
    std::string token;
    json changes;
  } cases[] = {
      {"other tenant", s.b.accessToken, tenantChanges(s.tenantA, "products")},
      {"anonymous", CloudEnvironment::apiKey(), tenantChanges(s.tenantA, "products")},
      {"forged token", s.a.accessToken + "x", tenantChanges(s.tenantA, "products")},
      {"unknown table", s.a.accessToken, tenantChanges(s.tenantA, "pg_authid")},
      {"other filter", s.a.accessToken,
       json::array({{{"event", "*"}, {"schema", "public"}, {"table", "products"}, {"filter", "local_id=eq.1"}}})},
  };
  for (const auto& c : cases) {
    WsClient ws(CloudEnvironment::port(), CloudEnvironment::apiKey());
    ws.send(joinMessage("realtime:tenant:" + s.tenantA + ":all", c.token, c.changes));
    auto reply = ws.waitFor("phx_reply", 5s);
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ((*reply)["payload"]["status"], "error") << c.name;
  }
}

// Topic-level access is checked even when postgres_changes is empty. A tenant topic needs
// membership in that tenant, and an auth-control topic needs a token whose user id matches the id
// in the topic.
TEST(Realtime, AStoresAndAUsersOwnChannelsAreClosedToOthersEvenWithoutRowChanges) {
  const auto& s = shops();
  struct Case {
    std::string topic;
    std::string token;
    std::string status;
  } cases[] = {
      {"realtime:tenant:" + s.tenantA + ":settings", s.b.accessToken, "error"},
      {"realtime:tenant:" + s.tenantA + ":settings", CloudEnvironment::apiKey(), "error"},
      {"realtime:tenant:" + s.tenantA + ":settings", s.a.accessToken, "ok"},
      {"realtime:auth-control:" + s.a.userId, s.b.accessToken, "error"},
      {"realtime:auth-control:" + s.a.userId, CloudEnvironment::apiKey(), "error"},
      {"realtime:auth-control:" + s.a.userId, s.a.accessToken, "ok"},
  };
  for (const auto& c : cases) {
    WsClient ws(CloudEnvironment::port(), CloudEnvironment::apiKey());
    ws.send(joinMessage(c.topic, c.token, json::array()));
    auto reply = ws.waitFor("phx_reply", 5s);
    ASSERT_TRUE(reply) << c.topic;
    EXPECT_EQ((*reply)["payload"]["status"], c.status) << c.topic;
  }
}

// Two sockets of the same user share one topic. The phone joins with ack on and presence key
// "phone", and the till joins with key "till".
TEST(Realtime, BroadcastPresenceAndHeartbeat) {
  const auto& s = shops();
  std::string topic = "realtime:barcode-relay:ABC123";
  WsClient phone(CloudEnvironment::port(), CloudEnvironment::apiKey());
  WsClient till(CloudEnvironment::port(), CloudEnvironment::apiKey());
  // extra replaces the default broadcast object, so this config turns ack on while keeping self
  // off.
  phone.send(joinMessage(topic, s.a.accessToken, json::array(), {{"broadcast", {{"self", false}, {"ack", true}}}, {"presence", {{"key", "phone"}}}}));
  ASSERT_EQ((*phone.waitFor("phx_reply", 5s))["payload"]["status"], "ok");
  till.send(joinMessage(topic, s.a.accessToken, json::array(), {{"presence", {{"key", "till"}}}}));
  ASSERT_EQ((*till.waitFor("phx_reply", 5s))["payload"]["status"], "ok");

  // A broadcast's own event name and body sit inside payload. The till receives them nested the
  // same way under payload.event and payload.payload.
  phone.send({{"topic", topic}, {"event", "broadcast"}, {"ref", "2"},
              {"payload", {{"type", "broadcast"}, {"event", "scan"}, {"payload", {{"code", "6281000000001"}}}}}});
  // With ack on, the sender's broadcast is confirmed by a phx_reply carrying the same ref "2".
  auto ack = phone.waitFor("phx_reply", 5s);
  ASSERT_TRUE(ack);
  EXPECT_EQ((*ack)["ref"], "2");
  auto scan = till.waitFor("broadcast", 5s);
  ASSERT_TRUE(scan);
  EXPECT_EQ((*scan)["payload"]["event"], "scan");
  EXPECT_EQ((*scan)["payload"]["payload"]["code"], "6281000000001");
  // With self off, the hub skips the sender while relaying, so the phone must stay silent for 200
  // ms.
  EXPECT_FALSE(phone.waitFor("broadcast", 200ms)) << "self is off: the sender must not get its own message";

  phone.send({{"topic", topic}, {"event", "presence"}, {"ref", "3"},
              {"payload", {{"type", "presence"}, {"event", "track"}, {"payload", {{"device", "phone"}}}}}});
  // Presence is grouped by the tracker's presence key. The tracked payload {"device": "phone"}
  // appears as joins.phone.metas[0].
  auto diff = till.waitFor("presence_diff", 5s);
  ASSERT_TRUE(diff);
  EXPECT_EQ((*diff)["payload"]["joins"]["phone"]["metas"][0]["device"], "phone");

  // A newcomer is told who is already there.
  WsClient late(CloudEnvironment::port(), CloudEnvironment::apiKey());
  // The newcomer joins with an empty presence key and tracks nothing. It still receives a
  // presence_state listing everyone already tracked.
  late.send(joinMessage(topic, s.a.accessToken, json::array()));
  auto state = late.waitFor("presence_state", 5s);
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["payload"]["phone"]["metas"][0]["device"], "phone");

  // Leaving the channel ends the phone's presence, so the till receives a presence_diff whose
  // leaves contain "phone".
  phone.send({{"topic", topic}, {"event", "phx_leave"}, {"ref", "4"}, {"payload", json::object()}});
  auto left = till.waitFor("presence_diff", 5s);
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->at("payload").at("leaves").contains("phone"));

  // A heartbeat is addressed to the special topic "phoenix" rather than to a joined channel, and
  // its reply is looked for on that topic.
  till.send({{"topic", "phoenix"}, {"event", "heartbeat"}, {"ref", "9"}, {"payload", json::object()}});
  auto beat = till.waitFor("phx_reply", 5s, "phoenix");
  ASSERT_TRUE(beat);
  EXPECT_EQ((*beat)["ref"], "9");
  EXPECT_EQ((*beat)["payload"]["status"], "ok");
}

// A subscriber on the second instance must hear a row written through REST and a broadcast sent by
// a socket on the first instance. Both arrive only through the database LISTEN channels.
TEST(Realtime, ChangesAndBroadcastsCrossServerInstances) {
  const auto& s = shops();
  std::string topic = "realtime:tenant:" + s.tenantA + ":all";
  WsClient onSecond(CloudEnvironment::secondPort(), CloudEnvironment::apiKey());
  onSecond.send(joinMessage(topic, s.a.accessToken, tenantChanges(s.tenantA, "shifts")));
  ASSERT_EQ((*onSecond.waitFor("phx_reply", 5s))["payload"]["status"], "ok");
  WsClient onFirst(CloudEnvironment::port(), CloudEnvironment::apiKey());
  // This socket subscribes to no changes. It exists only to send the broadcast from the first
  // instance.
  onFirst.send(joinMessage(topic, s.a.accessToken, json::array()));
  ASSERT_EQ((*onFirst.waitFor("phx_reply", 5s))["payload"]["status"], "ok");

  // Written through the first instance, heard on the second.
  auto rest = CloudEnvironment::client(s.a.accessToken);
  ASSERT_EQ(rest.send("POST", "/rest/v1/shifts?on_conflict=tenant_id,local_id",
                      json{{"tenant_id", s.tenantA}, {"local_id", 5}, {"data", {{"open", true}}}}.dump(),
                      {{"Prefer", "resolution=merge-duplicates"}}).status, 201);
  // The second socket's subscription is on shifts, so this push can only be the row just written.
  auto change = onSecond.waitFor("postgres_changes", 5s);
  ASSERT_TRUE(change);
  EXPECT_EQ((*change)["payload"]["data"]["record"]["local_id"], 5);

  onFirst.send({{"topic", topic}, {"event", "broadcast"}, {"ref", "2"},
                {"payload", {{"type", "broadcast"}, {"event", "sign-out"}, {"payload", {{"reason", "removed"}}}}}});
  // The sender has self off, so only the second-instance socket is expected to receive the
  // sign-out broadcast.
  auto heard = onSecond.waitFor("broadcast", 5s);
  ASSERT_TRUE(heard);
  EXPECT_EQ((*heard)["payload"]["payload"]["reason"], "removed");
}

// The desktop watches "tenant:{id}:settings" for the shop's settings rows.
TEST(Realtime, SettingsRowsReachTheirTenantOnly) {
  // Each case covers one settings table with its own conflict key: id plus tenant_id for settings,
  // and tenant_id alone for tenant_settings.
  const auto& s = shops();
  struct Case {
    std::string table;
    std::string onConflict;
    json row;
  } cases[] = {
      {"settings", "id,tenant_id", {{"id", "general"}, {"tenant_id", s.tenantA}, {"extra", {{"currency", "IQD"}}}}},
      {"tenant_settings", "tenant_id", {{"tenant_id", s.tenantA}, {"data", {{"currency", "IQD"}}}}},
  };
  auto rest = CloudEnvironment::client(s.a.accessToken);
  for (const auto& c : cases) {
    std::string topic = "realtime:tenant:" + s.tenantA + ":settings";
    WsClient member(CloudEnvironment::port(), CloudEnvironment::apiKey());
    member.send(joinMessage(topic, s.a.accessToken, tenantChanges(s.tenantA, c.table)));
    auto joined = member.waitFor("phx_reply", 5s);
    ASSERT_TRUE(joined) << c.table;
    ASSERT_EQ((*joined)["payload"]["status"], "ok") << joined->dump();
    WsClient outsider(CloudEnvironment::port(), CloudEnvironment::apiKey());
    // The outsider subscribes without a filter, meaning every tenant it may read. It still must
    // not get tenantA's rows, because each row is read again under the subscriber's rights.
    outsider.send(joinMessage("realtime:tenant:" + s.tenantB + ":settings", s.b.accessToken,
                              json::array({{{"event", "*"}, {"schema", "public"}, {"table", c.table}}})));
    ASSERT_EQ((*outsider.waitFor("phx_reply", 5s))["payload"]["status"], "ok") << c.table;

    // The same row is posted twice. The first post creates it (INSERT), and the second hits the
    // conflict key and merges into the existing row (UPDATE), matching the order of op.
    for (const char* op : {"INSERT", "UPDATE"}) {
      auto written = rest.send("POST", "/rest/v1/" + c.table + "?on_conflict=" + c.onConflict, c.row.dump(),
                               {{"Prefer", "resolution=merge-duplicates"}});
      ASSERT_EQ(written.status, 201) << c.table << ": " << written.body;
      auto change = member.waitFor("postgres_changes", 5s);
      ASSERT_TRUE(change) << c.table << " " << op;
      auto data = (*change)["payload"]["data"];
      EXPECT_EQ(data["table"], c.table);
      EXPECT_EQ(data["eventType"], op);
      EXPECT_EQ(data["record"]["tenant_id"], s.tenantA);
      if (c.table == "settings") {
        EXPECT_EQ(data["record"]["id"], "general");
        EXPECT_EQ(data["record"]["extra"]["currency"], "IQD");
      }
    }
    // Both writes have already reached the member, so 300 ms of silence on the outsider counts as
    // no delivery.
    EXPECT_FALSE(outsider.waitFor("postgres_changes", 300ms)) << c.table;
  }
}

// A token that runs out ends the channel unless a fresh token of the same
// user arrived first; a kept channel still receives rows.
TEST(Realtime, AChannelClosesWhenItsTokenExpiresUnlessRefreshed) {
  const auto& s = shops();
  // Signs a token with exp set to now plus 2 seconds, using the environment's secret. A channel
  // joined with it therefore expires about two seconds after the join.
  auto shortToken = [](const testing::Account& who) {
    long long now = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count();
    return signJwt({{"sub", who.userId}, {"role", "authenticated"}, {"aud", "authenticated"}, {"exp", now + 2}},
                   CloudEnvironment::jwtSecret());
  };
  // refresh holds the token sent in an access_token event after the join. Only a valid token of
  // the same user keeps the channel open.
  struct Case {
    std::string name;
    std::string refresh;  // empty: none sent
    bool closes;
  } cases[] = {
      {"not refreshed", "", true},
      {"refreshed by the same user", s.a.accessToken, false},
      {"refreshed with another user's token", s.b.accessToken, true},
      {"refreshed with a forged token", s.a.accessToken + "x", true},
  };
  // All channels run out together, so the cases share one wait.
  std::string topic = "realtime:tenant:" + s.tenantA + ":expiry";
  std::vector<std::unique_ptr<WsClient>> sockets;
  for (const auto& c : cases) {
    // Every socket joins before any waiting starts, so all four short tokens expire at nearly the
    // same moment. One wait then covers every case.
    auto& ws = *sockets.emplace_back(std::make_unique<WsClient>(CloudEnvironment::port(), CloudEnvironment::apiKey()));
    ws.send(joinMessage(topic, shortToken(s.a), tenantChanges(s.tenantA, "customer_tasks")));
    auto joined = ws.waitFor("phx_reply", 5s);
    ASSERT_TRUE(joined) << c.name;
    ASSERT_EQ((*joined)["payload"]["status"], "ok") << c.name << ": " << joined->dump();
    // The refresh names the channel by topic and join_ref "1", so it applies to the channel joined
    // above.
    if (!c.refresh.empty())
      ws.send({{"topic", topic}, {"event", "access_token"}, {"ref", "2"}, {"join_ref", "1"},
               {"payload", {{"access_token", c.refresh}}}});
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    bool toldExpired = false;
    bool closed = false;
    // Every token ran out once the first closing case closed; a kept channel
    // then needs no long wait to show it stays.
    while (auto m = sockets[i]->next(c.closes ? 5000ms : 1500ms)) {
      // A closing channel must first be told of the expiry by a "system" message with status
      // error. A kept channel must get neither that message nor a close.
      if ((*m)["event"] == "system" && (*m)["payload"]["status"] == "error") toldExpired = true;
      if ((*m)["event"] == "phx_close") {
        closed = true;
        break;
      }
    }
    EXPECT_EQ(closed, c.closes) << c.name;
    EXPECT_EQ(toldExpired, c.closes) << c.name;
  }
  // The kept channel still carries rows.
  auto rest = CloudEnvironment::client(s.a.accessToken);
  ASSERT_EQ(rest.send("POST", "/rest/v1/customer_tasks?on_conflict=tenant_id,local_id",
                      json{{"tenant_id", s.tenantA}, {"local_id", 77}, {"data", json::object()}}.dump(),
                      {{"Prefer", "resolution=merge-duplicates"}}).status, 201);
  // sockets[1] belongs to the "refreshed by the same user" case. It must still carry rows after
  // its first token's exp has passed.
  EXPECT_TRUE(sockets[1]->waitFor("postgres_changes", 5s));
}

// Devices of one shop may reach different server instances; presence is
// one state across them.
TEST(Realtime, PresenceIsSharedAcrossServerInstances) {
  // The watcher is on the first instance and the tablet on the second. The tablet's track must
  // reach the watcher, and the state that newcomers read must reflect both the track and the later
  // leave across instances.
  const auto& s = shops();
  std::string topic = "realtime:presence:" + s.tenantA;
  auto join = [&](WsClient& ws, const std::string& key) {
    ws.send(joinMessage(topic, s.a.accessToken, json::array(), {{"presence", {{"key", key}}}}));
    auto reply = ws.waitFor("phx_reply", 5s);
    return reply && (*reply)["payload"]["status"] == "ok";
  };
  WsClient watcher(CloudEnvironment::port(), CloudEnvironment::apiKey());
  ASSERT_TRUE(join(watcher, "watcher"));
  WsClient tablet(CloudEnvironment::secondPort(), CloudEnvironment::apiKey());
  ASSERT_TRUE(join(tablet, "tablet"));
  tablet.send({{"topic", topic}, {"event", "presence"}, {"ref", "2"},
               {"payload", {{"type", "presence"}, {"event", "track"}, {"payload", {{"device", "tablet"}}}}}});

  auto joined = watcher.waitFor("presence_diff", 5s);
  ASSERT_TRUE(joined);
  EXPECT_EQ((*joined)["payload"]["joins"]["tablet"]["metas"][0]["device"], "tablet");

  // This newcomer joins on the first instance but must see the tablet tracked on the second. Its
  // state therefore comes from the shared presence record rather than local memory.
  WsClient late(CloudEnvironment::port(), CloudEnvironment::apiKey());
  late.send(joinMessage(topic, s.a.accessToken, json::array()));
  auto state = late.waitFor("presence_state", 5s);
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["payload"]["tablet"]["metas"][0]["device"], "tablet") << state->dump();

  tablet.send({{"topic", topic}, {"event", "phx_leave"}, {"ref", "3"}, {"payload", json::object()}});
  auto left = watcher.waitFor("presence_diff", 5s);
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->at("payload").at("leaves").contains("tablet"));
  // A join made after the tablet left must not list it. This shows that the leave removed the
  // shared record as well as telling the watcher.
  WsClient later(CloudEnvironment::port(), CloudEnvironment::apiKey());
  later.send(joinMessage(topic, s.a.accessToken, json::array()));
  auto after = later.waitFor("presence_state", 5s);
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->at("payload").contains("tablet")) << after->dump();
}

}  // namespace
}  // namespace kaveno::cloud
