#pragma once
// Realtime over WebSocket with the Phoenix channel protocol (vsn 1.0.0, JSON):
// postgres_changes subscriptions, broadcast, presence and heartbeats.
//
// Row changes reach every server instance through LISTEN kaveno_changes (the
// tables' triggers send a small payload); each instance reads the row under
// the subscriber's own rights before sending it, so a client only ever gets
// rows its token could read through REST. Broadcasts reach the other
// instances through LISTEN kaveno_broadcast, presence changes through
// LISTEN kaveno_presence; who is present is kept in realtime.presence
// (migration 012) so a newcomer on any instance gets the whole state.
//
// A channel lives only as long as the access token it was joined with: at
// the token's exp the server tells the channel so ("system" error) and closes
// it, unless the client sent a fresh token of the same user first with the
// "access_token" event.

#include "cloud/http_message.h"
#include "cloud/pg.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace kaveno::cloud {

class AuthService;

class RealtimeHub {
 public:
  using Send = std::function<void(std::string)>;  // thread-safe, never blocks

  RealtimeHub(std::string databaseUrl, PgPool& pool, const AuthService& auth,
              std::set<std::string> changeTables);
  ~RealtimeHub();

  void start();  // opens the LISTEN connection and its thread
  void stop();

  long long connect(Send send, std::optional<Caller> socketCaller);
  void receive(long long clientId, const std::string& text);
  void disconnect(long long clientId);

 private:
  struct ChangeSubscription {
    long long id;
    std::string event;  // "*", "INSERT", "UPDATE", "DELETE"
    std::string table;
    std::string tenantId;  // from the filter tenant_id=eq.X; empty: every tenant the user may read
  };
  struct Channel {
    std::string joinRef;
    std::vector<ChangeSubscription> changes;
    bool broadcastSelf = false;
    bool broadcastAck = false;
    std::string presenceKey;
    std::optional<nlohmann::json> presenceMeta;
    long long expiresAt = 0;  // seconds since the epoch from the token's exp; 0: never (anon)
  };
  struct Client {
    Send send;
    Caller caller;
    std::map<std::string, Channel> channels;  // by topic
  };

  void reply(Client& client, const nlohmann::json& msg, const std::string& status, const nlohmann::json& response);
  std::string topicRefusal(const std::string& topic, const Caller& caller);
  void join(long long clientId, Client& client, const nlohmann::json& msg);
  void broadcastLocal(const std::string& topic, const nlohmann::json& message, long long except);
  struct PresenceEnd {
    long long clientId;
    std::string topic;
    std::string key;
    nlohmann::json meta;
  };
  // Tells local subscribers, records it for newcomers on any instance and
  // tells the other instances. meta: the client's presence now, or none.
  void presenceChanged(long long clientId, const std::string& topic, const std::string& key,
                       const std::optional<nlohmann::json>& meta, const nlohmann::json& joins,
                       const nlohmann::json& leaves);
  void publishPresence(long long clientId, const std::string& topic, const std::string& key,
                       const std::optional<nlohmann::json>& meta, const nlohmann::json& joins,
                       const nlohmann::json& leaves);
  void presenceEnded(const PresenceEnd& end);
  nlohmann::json presenceState(const std::string& topic);
  void renewInstance();
  std::unique_ptr<PgConnection> openListener();
  void listenLoop(std::unique_ptr<PgConnection> first);
  void deliverChange(const nlohmann::json& note);
  void refreshToken(Client& client, Channel& channel, const std::string& topic, const std::string& token);
  void closeExpiredChannels();
  void expiryLoop();

  std::string databaseUrl_;
  PgPool& pool_;
  const AuthService& auth_;
  std::set<std::string> changeTables_;
  std::string instanceId_;

  std::mutex mutex_;
  std::map<long long, Client> clients_;  // guarded by mutex_
  long long nextClientId_ = 1;           // guarded by mutex_
  long long nextSubscriptionId_ = 1;     // guarded by mutex_

  std::atomic<bool> running_{false};
  std::thread listener_;
  std::thread expiryWatch_;
  std::mutex stopMutex_;
  std::condition_variable stopped_;
  std::mutex publishMutex_;
  std::unique_ptr<PgConnection> publisher_;  // guarded by publishMutex_
};

}  // namespace kaveno::cloud
