#pragma once
// The realtime service's WebSocket ("{url}/realtime/v1/websocket?apikey=…&vsn=1.0.0",
// ws:// or wss://) speaking the Phoenix channel protocol: join a topic with
// row-change bindings, broadcast and presence, heartbeats, and the channel
// status events the callers act on ("SUBSCRIBED", "CHANNEL_ERROR",
// "TIMED_OUT", "CLOSED"). One background thread owns the socket; handlers run
// on it and must not block for long.
//
// The client does not rejoin by itself: a lost connection reports
// "CHANNEL_ERROR" on every joined channel and the caller decides when to
// subscribe again (the engine waits 10 s).

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sync/cloud_config.h"
#include "sync/cloud_client.h"

namespace kaveno::sync {

struct RowChangeBinding {
  std::string event = "*";  // "INSERT", "UPDATE", "DELETE" or "*"
  std::string schema = "public";
  std::string table;
  std::string filter;       // "tenant_id=eq.{id}"
};

struct RowChange {
  std::string table;  // the cloud table
  std::string type;   // "INSERT", "UPDATE", "DELETE"
  nlohmann::json record;     // the new row (insert, update); null otherwise
  nlohmann::json oldRecord;  // the old row's key columns (delete); null otherwise
};

struct ChannelHandlers {
  std::function<void(const RowChange&)> onChange;
  std::function<void(std::string_view status, std::string_view detail)> onStatus;
  std::function<void(std::string_view event, const nlohmann::json& payload)> onBroadcast;
};

struct ChannelOptions {
  std::string topic;  // "tenant:{id}:all" (sent as "realtime:tenant:{id}:all")
  std::vector<RowChangeBinding> changes;
  bool broadcastAck = false;
  bool broadcastSelf = false;
  std::chrono::milliseconds joinTimeout{10'000};  // no reply since subscribe() → "TIMED_OUT"
};

class RealtimeClient {
 public:
  RealtimeClient(CloudConfig config, AccessTokenSource accessToken);
  ~RealtimeClient();  // leaves every channel, closes the socket, joins the thread
  RealtimeClient(const RealtimeClient&) = delete;
  RealtimeClient& operator=(const RealtimeClient&) = delete;

  // Connects when needed and joins; status arrives through the handlers. The
  // access token is taken here, on the caller's thread (it may refresh over
  // the network); later tokens reach joined channels with each heartbeat.
  void subscribe(const ChannelOptions& options, ChannelHandlers handlers);
  // Leaves the channel ("CLOSED" is reported).
  void unsubscribe(std::string_view topic);
  void broadcast(std::string_view topic, std::string_view event, const nlohmann::json& payload);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kaveno::sync
