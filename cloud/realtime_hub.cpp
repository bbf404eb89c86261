/*
 * Serves realtime clients speaking the Phoenix channel protocol: channel joins and leaves,
 * broadcasts, presence and row-change notices. Per-client state lives in clients_ under mutex_;
 * any PostgreSQL work (membership checks, presence records, reading changed rows) is done with
 * mutex_ released, after which the client is looked up again by id because it may have
 * disconnected. Other instances are reached through NOTIFY on the single publisher connection,
 * serialized by publishMutex_, and heard through a listener thread; a second thread closes
 * channels whose token has expired and renews this instance's row. start() must run before clients
 * connect, and stop() joins both threads before removing the instance row.
 */
#include "cloud/realtime_hub.h"

#include "store/phoenix_message.h"

#include "cloud/auth_service.h"
#include "cloud/jwt.h"
#include "cloud/rest_query.h"

#include <poll.h>

#include <chrono>
#include <iostream>

namespace kaveno::cloud {
namespace {

using nlohmann::json;

// Builds one protocol frame; ref and join_ref are null unless the frame answers or closes a
// specific push.
json message(const std::string& topic, const std::string& event, const json& payload, const json& ref = nullptr,
             const json& joinRef = nullptr) {
  return {{"topic", topic}, {"event", event}, {"payload", payload}, {"ref", ref}, {"join_ref", joinRef}};
}

// An instance that has not renewed its row for this long counts as gone.
constexpr int kInstanceTimeoutSeconds = 30;

// Wall-clock seconds, the same unit as a JWT exp claim.
long long epochSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Gives 0 when the claims are not an object or exp is not a number, and closeExpiredChannels
// treats 0 as never expiring.
long long tokenExpiry(const Caller& caller) {
  const auto& exp = caller.claims.is_object() ? caller.claims.value("exp", json()) : json();
  return exp.is_number() ? exp.get<long long>() : 0;
}

// UTC with second precision, e.g. "YYYY-MM-DDTHH:MM:SSZ", 20 characters, well inside the 32-byte
// buffer.
std::string isoNow() {
  auto now = std::chrono::system_clock::now();
  auto t = std::chrono::system_clock::to_time_t(now);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
  return buf;
}

// The columns naming the changed row, from the announcement of the triggers in
// migrations 004 (envelope tables: local_id) and 009 (settings: id;
// tenant_settings: the tenant alone).
json rowKey(const json& note) {
  // A note carrying tenant_id and local_id yields both; one carrying id yields tenant_id and id;
  // one with neither yields only tenant_id.
  json key = {{"tenant_id", note.value("tenant_id", "")}};
  if (note.contains("local_id")) key["local_id"] = note["local_id"];
  if (note.contains("id")) key["id"] = note["id"];
  return key;
}

// Runs inside the subscriber's rights, so row security decides what is read.
std::optional<std::string> readChangedRow(PgConnection& c, const json& note) {
  // The table name goes through quoteIdent while values are bound as parameters; a note with
  // neither key selects by tenant alone.
  std::string sql = "select row_to_json(t)::text from public." + quoteIdent(note.value("table", "")) +
                    " t where tenant_id = $1::uuid";
  PgParams params = {note.value("tenant_id", "")};
  if (note.contains("local_id")) {
    sql += " and local_id = $2::bigint";
    params.push_back(std::to_string(note.value("local_id", 0LL)));
  } else if (note.contains("id")) {
    sql += " and id = $2";
    params.push_back(note.value("id", ""));
  }
  // When row security hides the row or it no longer exists, no row comes back and optText yields
  // nullopt.
  return c.exec(sql, params).optText(0, 0);
}

}  // namespace

// instanceId_ marks this process in realtime.instances, in its presence rows and in its NOTIFY
// payloads, so its own notes can be told apart.
RealtimeHub::RealtimeHub(std::string databaseUrl, PgPool& pool, const AuthService& auth,
                         std::set<std::string> changeTables)
    : databaseUrl_(std::move(databaseUrl)), pool_(pool), auth_(auth), changeTables_(std::move(changeTables)),
      instanceId_(randomToken(9)) {}

RealtimeHub::~RealtimeHub() { stop(); }

// The publisher is opened first because renewInstance writes the instance row through it.
void RealtimeHub::start() {
  publisher_ = std::make_unique<PgConnection>(databaseUrl_);
  renewInstance();
  // Listening before start() returns means no change committed after the
  // server accepts its first subscriber can go unheard.
  auto first = openListener();
  running_ = true;
  // running_ is set before either thread starts, so neither loop exits at once; listenLoop takes
  // ownership of the first connection.
  listener_ = std::thread([this, c = first.release()] { listenLoop(std::unique_ptr<PgConnection>(c)); });
  expiryWatch_ = std::thread([this] { expiryLoop(); });
}

// Subscribes one connection to the three notification channels: row changes, cross-instance
// broadcasts and presence diffs.
std::unique_ptr<PgConnection> RealtimeHub::openListener() {
  auto c = std::make_unique<PgConnection>(databaseUrl_);
  c->exec("listen kaveno_changes");
  c->exec("listen kaveno_broadcast");
  c->exec("listen kaveno_presence");
  return c;
}

// running_ changes under stopMutex_ so expiryLoop's wait predicate cannot miss it; the listener
// sees it within its 200 ms poll.
void RealtimeHub::stop() {
  {
    std::lock_guard lock(stopMutex_);
    running_ = false;
  }
  stopped_.notify_all();
  if (listener_.joinable()) listener_.join();
  if (expiryWatch_.joinable()) expiryWatch_.join();
  // This instance's clients are gone with it.
  std::lock_guard publish(publishMutex_);
  // Once the instance row is gone, presenceState no longer returns this instance's presence rows,
  // because it joins on instances.
  if (publisher_ && publisher_->healthy()) try {
      publisher_->exec("delete from realtime.instances where id = $1", {instanceId_});
    } catch (const std::exception& e) {
      std::cerr << "[Realtime] removing this instance's presence failed: " << e.what() << "\n";
    }
}

// Wakes every 250 ms and drops stopMutex_ while working so stop() is never held up behind
// PostgreSQL calls.
void RealtimeHub::expiryLoop() {
  std::unique_lock lock(stopMutex_);
  auto renewed = std::chrono::steady_clock::now();
  while (running_) {
    lock.unlock();
    closeExpiredChannels();
    // 30 / 6 gives a renewal about every 5 seconds, well inside the 30-second timeout.
    if (std::chrono::steady_clock::now() - renewed > std::chrono::seconds(kInstanceTimeoutSeconds / 6)) {
      renewInstance();
      renewed = std::chrono::steady_clock::now();
    }
    lock.lock();
    stopped_.wait_for(lock, std::chrono::milliseconds(250), [this] { return !running_; });
  }
}

// Ended presence is gathered under mutex_ and announced after it is released, since
// presenceChanged takes mutex_ again and talks to PostgreSQL.
void RealtimeHub::closeExpiredChannels() {
  long long now = epochSeconds();
  std::vector<PresenceEnd> leaves;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, client] : clients_)
      for (auto it = client.channels.begin(); it != client.channels.end();) {
        auto& [topic, channel] = *it;
        // With exp 1000 and now 1000 the channel closes; expiresAt 0 never does.
        if (channel.expiresAt == 0 || channel.expiresAt > now) {
          ++it;
          continue;
        }
        // The error frame goes first, then phx_close carrying the channel's join ref so the client
        // knows which join ended.
        client.send(message(topic, "system",
                            {{"status", "error"}, {"extension", "system"}, {"channel", topic},
                             {"message", "Access token has expired: [message: \"Invalid token\", claim: \"exp\", "
                                         "claim_val: " + std::to_string(channel.expiresAt) + "]"}})
                        .dump());
        client.send(message(topic, "phx_close", json::object(), nullptr, channel.joinRef).dump());
        if (channel.presenceMeta) leaves.push_back({id, topic, channel.presenceKey, *channel.presenceMeta});
        // erase returns the next entry, so the iteration continues.
        it = client.channels.erase(it);
      }
  }
  for (auto& l : leaves) presenceEnded(l);
}

// A fresh token keeps the channel open past the old one's exp. It must be
// valid and of the same user: a socket cannot change hands by it. A channel
// joined before sign-in (anon, no row changes) may take the user's token.
void RealtimeHub::refreshToken(Client& client, Channel& channel, const std::string& topic, const std::string& token) {
  auto caller = auth_.callerFromToken(token);
  // sameUser needs both role and user id to match; signingIn allows only an anon client on a
  // channel with no row-change subscriptions.
  bool sameUser = caller && caller->role == client.caller.role && caller->userId() == client.caller.userId();
  bool signingIn = caller && client.caller.role == "anon" && channel.changes.empty();
  if (sameUser || signingIn) {
    // The caller is replaced for the whole client, so later row deliveries on all its channels use
    // the new claims; only this channel's expiry moves.
    client.caller = *caller;
    channel.expiresAt = tokenExpiry(*caller);
    return;
  }
  // A refused token leaves the channel open under its old expiry.
  client.send(message(topic, "system",
                      {{"status", "error"}, {"extension", "system"}, {"channel", topic},
                       {"message", caller ? "Access token belongs to another user" : "Invalid JWT: access token is expired or invalid"}})
                  .dump());
}

long long RealtimeHub::connect(Send send, std::optional<Caller> socketCaller) {
  std::lock_guard lock(mutex_);
  long long id = nextClientId_++;
  // Without a socket token the client starts as anon with an empty claims object.
  clients_[id] = Client{std::move(send), socketCaller.value_or(Caller{"anon", json::object()}), {}};
  return id;
}

void RealtimeHub::disconnect(long long clientId) {
  std::vector<PresenceEnd> leaves;
  {
    std::lock_guard lock(mutex_);
    auto it = clients_.find(clientId);
    // An unknown id is ignored, so a repeated disconnect does nothing.
    if (it == clients_.end()) return;
    for (auto& [topic, channel] : it->second.channels)
      if (channel.presenceMeta) leaves.push_back({clientId, topic, channel.presenceKey, *channel.presenceMeta});
    clients_.erase(it);
  }
  for (auto& l : leaves) presenceEnded(l);
}

// Echoes ref and join_ref so the client can match the reply to its push.
void RealtimeHub::reply(Client& client, const json& msg, const std::string& status, const json& response) {
  client.send(message(msg.value("topic", ""), "phx_reply", {{"status", status}, {"response", response}},
                      msg.value("ref", json(nullptr)), msg.value("join_ref", json(nullptr)))
                  .dump());
}

void RealtimeHub::receive(long long clientId, const std::string& text) {
  auto read = store::readPhoenixMessage(text, store::kCloudRequestJson);
  // Frames that readPhoenixMessage rejects are dropped without an answer.
  if (!read) return;  // not a message of the protocol
  const json& msg = *read;
  std::string topic = msg.value("topic", "");
  std::string event = msg.value("event", "");
  json payload = msg.value("payload", json::object());

  std::unique_lock lock(mutex_);
  auto it = clients_.find(clientId);
  if (it == clients_.end()) return;
  Client& client = it->second;

  if (topic == "phoenix" && event == "heartbeat") return reply(client, msg, "ok", json::object());
  if (event == "phx_join") {
    // The Client reference passed on must not be used while unlocked; join looks the client up
    // again by id.
    lock.unlock();  // the membership check talks to PostgreSQL
    return join(clientId, client, msg);
  }
  auto channel = client.channels.find(topic);
  // Events on topics the client has not joined are ignored, except that a leave is still answered
  // ok.
  if (channel == client.channels.end()) {
    if (event == "phx_leave") reply(client, msg, "ok", json::object());
    return;
  }
  if (event == "access_token") {
    auto token = payload.value("access_token", json());
    if (token.is_string()) refreshToken(client, channel->second, topic, token.get<std::string>());
    return;
  }
  if (event == "phx_leave") {
    std::optional<PresenceEnd> leave;
    if (channel->second.presenceMeta)
      leave = PresenceEnd{clientId, topic, channel->second.presenceKey, *channel->second.presenceMeta};
    reply(client, msg, "ok", json::object());
    client.send(message(topic, "phx_close", json::object(), msg.value("ref", json(nullptr))).dump());
    client.channels.erase(channel);
    lock.unlock();
    if (leave) presenceEnded(*leave);
    return;
  }
  if (event == "broadcast") {
    // With self false and sender 7, broadcastLocal skips client 7; with self true it passes 0 so
    // everyone gets it.
    bool self = channel->second.broadcastSelf;
    if (channel->second.broadcastAck) reply(client, msg, "ok", json::object());
    json out = message(topic, "broadcast", payload);
    lock.unlock();
    broadcastLocal(topic, out, self ? 0 : clientId);
    // Other instances pick it up from PostgreSQL; the payload limit of
    // NOTIFY (8000 bytes) bounds what crosses instances.
    std::lock_guard publish(publishMutex_);
    try {
      publisher_->exec("select pg_notify('kaveno_broadcast', $1)",
                       {json{{"instance", instanceId_}, {"topic", topic}, {"message", out}}.dump()});
    } catch (const std::exception& e) {
      std::cerr << "[Realtime] broadcast to other instances failed: " << e.what() << "\n";
    }
    return;
  }
  if (event == "presence") {
    auto type = payload.value("event", "");
    json leaves = json::object();
    json joins = json::object();
    auto& ch = channel->second;
    // A previous meta is always reported as leaving, so re-tracking sends a leave of the old meta
    // and a join of the new one with a fresh phx_ref.
    if (ch.presenceMeta) leaves[ch.presenceKey] = {{"metas", {*ch.presenceMeta}}};
    if (type == "track") {
      json meta = payload.value("payload", json::object());
      meta["phx_ref"] = randomToken(8);
      ch.presenceMeta = meta;
      joins[ch.presenceKey] = {{"metas", {meta}}};
    } else if (type == "untrack") {
      ch.presenceMeta.reset();
    }
    // A null value here makes publishPresence delete this client's presence row for the topic.
    std::optional<json> now = ch.presenceMeta;
    std::string key = ch.presenceKey;
    reply(client, msg, "ok", json::object());
    lock.unlock();
    presenceChanged(clientId, topic, key, now, joins, leaves);
    return;
  }
}

// Who may join a topic at all, whatever it carries: a user's own
// "auth-control:{user id}" (a forced sign-out sent there signs devices out),
// and a tenant's "tenant:{id}:…" channels for its members only. Other topics
// are open to every holder of the API key.
std::string RealtimeHub::topicRefusal(const std::string& wireTopic, const Caller& caller) {
  // "realtime:auth-control:U" becomes "auth-control:U", and its 13-character prefix leaves the
  // user id "U".
  const std::string topic = wireTopic.rfind("realtime:", 0) == 0 ? wireTopic.substr(9) : wireTopic;
  if (topic.rfind("auth-control:", 0) == 0) {
    if (caller.role != "authenticated" || caller.userId() != topic.substr(13))
      return "Unauthorized: this channel belongs to another user";
    return {};
  }
  if (topic.rfind("tenant:", 0) != 0) return {};
  // The tenant id runs from after "tenant:" to the next colon: "tenant:T:orders" and "tenant:T"
  // both give "T".
  const auto end = topic.find(':', 7);
  const std::string tenantId = topic.substr(7, end == std::string::npos ? std::string::npos : end - 7);
  if (caller.role != "authenticated") return "Unauthorized: sign in to join a store's channels";
  // Membership is checked as the caller inside row security; a malformed uuid fails the cast and
  // ends in the invalid channel answer.
  try {
    auto lease = pool_.acquire();
    const bool member = asCaller(*lease, "authenticated", caller.claims.dump(), [&](PgConnection& c) {
      return c.exec("select public.is_tenant_member($1::uuid)", {tenantId}).text(0, 0) == "t";
    });
    return member ? std::string{} : "Unauthorized: not a member of tenant " + tenantId;
  } catch (const std::exception&) {
    return "invalid tenant channel";
  }
}

void RealtimeHub::join(long long clientId, Client& /*unlocked*/, const json& msg) {
  std::string topic = msg.value("topic", "");
  json payload = msg.value("payload", json::object());
  json config = payload.value("config", json::object());

  // The caller is copied under the lock, then the lock is dropped for token checks and PostgreSQL
  // queries.
  std::optional<Caller> caller;
  {
    std::lock_guard lock(mutex_);
    auto it = clients_.find(clientId);
    if (it == clients_.end()) return;
    caller = it->second.caller;
  }
  // A token in the join payload overrides the socket's caller for this join; an invalid one is
  // refused and nothing is joined.
  if (payload.contains("access_token") && payload["access_token"].is_string()) {
    caller = auth_.callerFromToken(payload["access_token"].get<std::string>());
    if (!caller) {
      std::lock_guard lock(mutex_);
      if (auto it = clients_.find(clientId); it != clients_.end())
        reply(it->second, msg, "error", {{"reason", "Invalid JWT: access token is expired or invalid"}});
      return;
    }
  }

  Channel channel;
  // The join ref is join_ref, falling back to ref, and is kept only when it is a string.
  channel.joinRef = msg.value("join_ref", msg.value("ref", json(nullptr))).is_string()
                        ? msg.value("join_ref", msg.value("ref", json(""))).get<std::string>()
                        : "";
  channel.broadcastSelf = config.value("broadcast", json::object()).value("self", false);
  channel.broadcastAck = config.value("broadcast", json::object()).value("ack", false);
  channel.presenceKey = config.value("presence", json::object()).value("key", "");
  // Without a presence key the channel gets a random one, so anonymous presences do not collide.
  if (channel.presenceKey.empty()) channel.presenceKey = randomToken(12);

  json accepted = json::array();
  std::string refusal = topicRefusal(topic, *caller);
  // Each requested subscription is validated in order; the first failure sets refusal and stops,
  // and a topic refusal skips the loop entirely.
  for (const auto& wanted : config.value("postgres_changes", json::array())) {
    if (!refusal.empty()) break;
    ChangeSubscription sub;
    sub.event = wanted.value("event", "*");
    sub.table = wanted.value("table", "");
    std::string schema = wanted.value("schema", "public");
    std::string filter = wanted.value("filter", "");
    // Only the public schema and tables listed in changeTables_ can be subscribed to.
    if (schema != "public" || !changeTables_.count(sub.table)) {
      refusal = "unknown table " + schema + "." + sub.table;
      break;
    }
    if (!filter.empty()) {
      // "tenant_id=eq.T" yields tenant "T"; an unfiltered subscription matches every tenant,
      // leaving deliverChange's per-user read to decide what is seen.
      if (filter.rfind("tenant_id=eq.", 0) != 0) {
        refusal = "only tenant_id=eq. filters are supported";
        break;
      }
      sub.tenantId = filter.substr(13);
    }
    if (caller->role != "authenticated") {
      refusal = "Unauthorized: sign in to receive row changes";
      break;
    }
    // Checked with the joining user's own claims, inside row security.
    if (!sub.tenantId.empty()) {
      try {
        auto lease = pool_.acquire();
        bool member = asCaller(*lease, "authenticated", caller->claims.dump(), [&](PgConnection& c) {
          return c.exec("select public.is_tenant_member($1::uuid)", {sub.tenantId}).text(0, 0) == "t";
        });
        if (!member) {
          refusal = "Unauthorized: not a member of tenant " + sub.tenantId;
          break;
        }
      } catch (const std::exception&) {
        refusal = "invalid tenant filter";
        break;
      }
    }
    accepted.push_back({{"event", sub.event}, {"schema", schema}, {"table", sub.table}, {"filter", filter}});
    channel.changes.push_back(sub);
  }

  // The newcomer learns who is already present on the channel, on any instance.
  json state = refusal.empty() ? presenceState(topic) : json::object();

  std::lock_guard lock(mutex_);
  auto it = clients_.find(clientId);
  // The client may have disconnected during the checks; then nothing is sent.
  if (it == clients_.end()) return;
  Client& client = it->second;
  if (!refusal.empty()) return reply(client, msg, "error", {{"reason", refusal}});
  // Ids are assigned under mutex_ so they stay unique across clients; accepted[i] matches
  // changes[i] because both were pushed together.
  for (size_t i = 0; i < channel.changes.size(); ++i) {
    channel.changes[i].id = nextSubscriptionId_++;
    accepted[i]["id"] = channel.changes[i].id;
  }
  // Joining with a token switches the client's caller for all of its channels.
  client.caller = *caller;
  channel.expiresAt = tokenExpiry(*caller);
  client.channels[topic] = channel;
  reply(client, msg, "ok", {{"postgres_changes", accepted}});
  if (!accepted.empty())
    client.send(message(topic, "system",
                        {{"status", "ok"}, {"message", "Subscribed to PostgreSQL"},
                         {"extension", "postgres_changes"}, {"channel", topic}})
                    .dump());
  // presence_state follows the ok reply, telling the newcomer who is already present.
  client.send(message(topic, "presence_state", state).dump());
}

// The frame is serialized once for every recipient; callers pass 0 as except when everyone, sender
// included, should get it.
void RealtimeHub::broadcastLocal(const std::string& topic, const json& out, long long except) {
  std::string text = out.dump();
  std::lock_guard lock(mutex_);
  for (auto& [id, client] : clients_)
    if (id != except && client.channels.count(topic)) client.send(text);
}

void RealtimeHub::presenceEnded(const PresenceEnd& end) {
  // No meta means publishPresence deletes the record; the diff reports the ended meta as the only
  // leave.
  presenceChanged(end.clientId, end.topic, end.key, std::nullopt, json::object(),
                  json{{end.key, {{"metas", {end.meta}}}}});
}

void RealtimeHub::presenceChanged(long long clientId, const std::string& topic, const std::string& key,
                                  const std::optional<json>& meta, const json& joins, const json& leaves) {
  // Recorded before anyone hears of it, so a newcomer who joins on hearing
  // the diff finds it in presence_state.
  publishPresence(clientId, topic, key, meta, joins, leaves);
  broadcastLocal(topic, message(topic, "presence_diff", {{"joins", joins}, {"leaves", leaves}}), 0);
}

void RealtimeHub::publishPresence(long long clientId, const std::string& topic, const std::string& key,
                                  const std::optional<json>& meta, const json& joins, const json& leaves) {
  // publishMutex_ serializes the single publisher connection between work-pool threads and the
  // expiry thread.
  std::lock_guard publish(publishMutex_);
  try {
    // A broken publisher is replaced before use, so one dropped connection does not stop presence
    // for good.
    if (!publisher_->healthy()) publisher_ = std::make_unique<PgConnection>(databaseUrl_);
    // One row per instance, client and topic: a re-track overwrites the key and meta instead of
    // adding a row.
    if (meta)
      publisher_->exec("insert into realtime.presence (instance, client_id, topic, key, meta) "
                       "values ($1, $2::bigint, $3, $4, $5::jsonb) on conflict (instance, client_id, topic) "
                       "do update set key = excluded.key, meta = excluded.meta",
                       {instanceId_, std::to_string(clientId), topic, key, meta->dump()});
    else
      publisher_->exec("delete from realtime.presence where instance = $1 and client_id = $2::bigint and topic = $3",
                       {instanceId_, std::to_string(clientId), topic});
    // Other instances rebroadcast this diff locally; this instance's listener skips it because
    // presenceChanged already did so.
    publisher_->exec("select pg_notify('kaveno_presence', $1)",
                     {json{{"instance", instanceId_}, {"topic", topic}, {"joins", joins}, {"leaves", leaves}}.dump()});
  } catch (const std::exception& e) {
    std::cerr << "[Realtime] presence for other instances failed: " << e.what() << "\n";
  }
}

// Only instances seen within the last 30 seconds count, and metas are grouped by key, so two
// clients sharing a key give one entry with two metas.
json RealtimeHub::presenceState(const std::string& topic) {
  json state = json::object();
  try {
    auto lease = pool_.acquire();
    auto r = lease->exec("select p.key, p.meta::text from realtime.presence p join realtime.instances i "
                         "on i.id = p.instance where p.topic = $1 and i.seen_at > now() - $2::int * interval '1 second' "
                         "order by p.instance, p.client_id",
                         {topic, std::to_string(kInstanceTimeoutSeconds)});
    for (int i = 0; i < r.rows(); ++i) state[r.text(i, 0)]["metas"].push_back(json::parse(r.text(i, 1)));
  } catch (const std::exception& e) {
    std::cerr << "[Realtime] reading presence failed: " << e.what() << "\n";
  }
  return state;
}

// Keeps this instance's presence entries alive and drops those of instances
// that stopped renewing theirs.
void RealtimeHub::renewInstance() {
  std::lock_guard publish(publishMutex_);
  try {
    if (!publisher_->healthy()) publisher_ = std::make_unique<PgConnection>(databaseUrl_);
    publisher_->exec("insert into realtime.instances (id) values ($1) on conflict (id) do update set seen_at = now()",
                     {instanceId_});
    publisher_->exec("delete from realtime.instances where seen_at < now() - $1::int * interval '1 second'",
                     {std::to_string(kInstanceTimeoutSeconds)});
  } catch (const std::exception& e) {
    std::cerr << "[Realtime] renewing this instance failed: " << e.what() << "\n";
  }
}

void RealtimeHub::deliverChange(const json& note) {
  std::string table = note.value("table", "");
  std::string tenant = note.value("tenant_id", "");
  std::string op = note.value("op", "");

  struct Target {
    long long clientId;
    std::string topic;
    json ids = json::array();
  };
  // Targets are grouped by user id so the row is read once per user under that user's claims; the
  // last client seen for a user supplies the claims.
  std::map<std::string, std::pair<json, std::vector<Target>>> byUser;  // claims, targets
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, client] : clients_)
      for (auto& [topic, channel] : client.channels) {
        Target target{id, topic};
        for (const auto& sub : channel.changes)
          if (sub.table == table && (sub.tenantId.empty() || sub.tenantId == tenant) &&
              (sub.event == "*" || sub.event == op))
            target.ids.push_back(sub.id);
        if (!target.ids.empty()) {
          auto& entry = byUser[client.caller.userId()];
          entry.first = client.caller.claims;
          entry.second.push_back(target);
        }
      }
  }
  for (auto& [userId, entry] : byUser) {
    json row;
    try {
      auto lease = pool_.acquire();
      // A deleted row can no longer be read, so membership is checked instead and only the key is
      // told.
      if (op == "DELETE") {
        // The row is gone; only its key can be told, and only to members.
        bool member = asCaller(*lease, "authenticated", entry.first.dump(), [&](PgConnection& c) {
          return c.exec("select public.is_tenant_member($1::uuid)", {tenant}).text(0, 0) == "t";
        });
        if (!member) continue;
        row = rowKey(note);
      } else {
        auto text = asCaller(*lease, "authenticated", entry.first.dump(),
                             [&](PgConnection& c) { return readChangedRow(c, note); });
        if (!text) continue;  // not readable by this user (or already gone)
        row = json::parse(*text);
      }
    } catch (const std::exception& e) {
      std::cerr << "[Realtime] reading a changed row failed: " << e.what() << "\n";
      continue;
    }
    // A DELETE puts the key in old_record and leaves record empty; other operations do the
    // reverse. commit_timestamp is the delivery time.
    json data = {{"schema", "public"}, {"table", table}, {"commit_timestamp", isoNow()},
                 {"eventType", op}, {"type", op}, {"columns", json::array()}, {"errors", nullptr},
                 {"record", op == "DELETE" ? json::object() : row}, {"old_record", op == "DELETE" ? row : json::object()}};
    // Each target is looked up again, since its client may have disconnected while the row was
    // read.
    std::lock_guard lock(mutex_);
    for (auto& target : entry.second) {
      auto it = clients_.find(target.clientId);
      if (it == clients_.end()) continue;
      it->second.send(message(target.topic, "postgres_changes", {{"ids", target.ids}, {"data", data}}).dump());
    }
  }
}

// Changes committed while the listen connection is being re-opened are not
// announced; clients catch up through their periodic pull.
void RealtimeHub::listenLoop(std::unique_ptr<PgConnection> c) {
  // A failed open is retried every second until stop() clears running_.
  while (running_) {
    if (!c || !c->healthy()) {
      try {
        c = openListener();
      } catch (const std::exception& e) {
        std::cerr << "[Realtime] listen connection failed, retrying: " << e.what() << "\n";
        std::this_thread::sleep_for(std::chrono::seconds(1));
        continue;
      }
    }
    while (running_ && c->healthy()) {
      pollfd fd{PQsocket(c->raw()), POLLIN, 0};
      // The 200 ms poll timeout bounds how long stop() waits; a poll or read failure drops the
      // connection so the outer loop reopens it.
      if (poll(&fd, 1, 200) < 0 || !PQconsumeInput(c->raw())) {
        c.reset();  // reopened on the next turn
        break;
      }
      // Every pending notification is drained before polling again; a payload that is not JSON is
      // skipped.
      while (PGnotify* n = PQnotifies(c->raw())) {
        std::string channel = n->relname;
        auto note = json::parse(n->extra, nullptr, false);
        PQfreemem(n);
        if (note.is_discarded()) continue;
        if (channel == "kaveno_changes") {
          deliverChange(note);
        } else if (channel == "kaveno_broadcast" && note.value("instance", "") != instanceId_) {
          broadcastLocal(note.value("topic", ""), note.value("message", json::object()), 0);
        } else if (channel == "kaveno_presence" && note.value("instance", "") != instanceId_) {
          std::string topic = note.value("topic", "");
          broadcastLocal(topic, message(topic, "presence_diff", {{"joins", note.value("joins", json::object())},
                                                                 {"leaves", note.value("leaves", json::object())}}), 0);
        }
      }
    }
  }
}

}  // namespace kaveno::cloud
