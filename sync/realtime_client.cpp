/*
 * Keeps one WebSocket connection to the realtime server and multiplexes Phoenix channels over it,
 * passing row changes, broadcasts and status reports to each channel's handlers. The public
 * methods only post work to a private io_context that one thread runs, so Impl's state is touched
 * on that thread alone. Impl connects on the first subscribe, joins channels once the link opens,
 * sends a heartbeat and any refreshed token every 25 s, and on loss reports CHANNEL_ERROR to every
 * channel and drops them all. A generation counter makes a replaced link's late events harmless.
 */
#include "sync/realtime_client.h"

#include "store/phoenix_message.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <map>
#include <set>
#include <thread>

#include "store/log.h"

namespace kaveno::sync {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using nlohmann::json;

// Heartbeats go out this often; one still unanswered at the next tick ends the connection.
constexpr auto kHeartbeatEvery = std::chrono::seconds(25);
// Covers the TCP connect and the TLS handshake; upgrade lifts it before the WebSocket handshake.
constexpr auto kConnectLimit = std::chrono::seconds(10);
// How long the destructor waits for the server to acknowledge the close.
constexpr auto kCloseLimit = std::chrono::seconds(2);
// Topics on the wire carry this prefix, while the channels map and callers use the bare topic.
constexpr std::string_view kTopicPrefix = "realtime:";

struct Address {
  bool tls = false;
  std::string host;
  std::string port;
  std::string target;  // path and query
};

std::optional<Address> parseAddress(const std::string& url) {
  Address a;
  std::string rest;
  if (url.rfind("wss://", 0) == 0) {
    a.tls = true;
    rest = url.substr(6);
  } else if (url.rfind("ws://", 0) == 0) {
    rest = url.substr(5);
  } else {
    return std::nullopt;
  }
  auto slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  a.target = slash == std::string::npos ? "/" : rest.substr(slash);
  auto colon = authority.rfind(':');
  // A colon followed later by ']' lies inside a bracketed IPv6 literal, so it is not taken as the
  // port separator and the default port applies.
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    a.host = authority.substr(0, colon);
    a.port = authority.substr(colon + 1);
  } else {
    a.host = authority;
    a.port = a.tls ? "443" : "80";
  }
  // Brackets around an IPv6 host are dropped before it reaches the resolver and the TLS name
  // checks.
  if (a.host.size() > 2 && a.host.front() == '[') a.host = a.host.substr(1, a.host.size() - 2);
  if (a.host.empty()) return std::nullopt;
  return a;
}

// One WebSocket connection, plain or TLS. It lives as long as an operation
// on it is pending (each handler holds it), so closing it never frees a
// stream under a running operation. Touched only on the client's thread.
class Link : public std::enable_shared_from_this<Link> {
 public:
  // Callbacks into Impl, run on the client's thread; opened fires after the WebSocket handshake
  // and text once per received message.
  struct Events {
    std::function<void()> opened;
    std::function<void(std::string)> text;
    std::function<void(std::string)> ended;  // once: failure, loss or finished close
  };
  virtual ~Link() = default;
  virtual void start(tcp::resolver::results_type endpoints) = 0;
  virtual void send(std::string text) = 0;
  virtual void closeGracefully() = 0;  // flushes what is queued, then the close handshake
  virtual void abort() = 0;            // drops the TCP connection at once
};

// The template picks a plain or TLS stream at compile time, and the if constexpr branches keep the
// TLS steps out of the plain variant.
template <bool kTls>
class LinkOver final : public Link {
  using Stream = std::conditional_t<kTls, websocket::stream<beast::ssl_stream<beast::tcp_stream>>,
                                    websocket::stream<beast::tcp_stream>>;

 public:
  LinkOver(net::io_context& ioc, ssl::context& tls, Address address, Events events)
      : ws_(makeStream(ioc, tls)), address_(std::move(address)), events_(std::move(events)) {}

  // Connects, does the TLS handshake when kTls, then upgrades; each handler holds a shared pointer
  // so the link outlives the step it waits on.
  void start(tcp::resolver::results_type endpoints) override {
    beast::get_lowest_layer(ws_).expires_after(kConnectLimit);
    beast::get_lowest_layer(ws_).async_connect(
        endpoints, [self = shared()](beast::error_code ec, const tcp::endpoint&) {
          // Every failure goes through end, so ended fires only once however many steps fail.
          if (ec) return self->end("connect: " + ec.message());
          if constexpr (kTls) {
            auto* handle = self->ws_.next_layer().native_handle();
            // Server name indication, and the certificate must name this host.
            if (!SSL_set_tlsext_host_name(handle, self->address_.host.c_str()))
              return self->end("TLS: cannot set the server name");
            // The certificate is checked against the host parsed from the URL, not against the
            // resolved address.
            self->ws_.next_layer().set_verify_mode(ssl::verify_peer);
            self->ws_.next_layer().set_verify_callback(ssl::host_name_verification(self->address_.host));
            self->ws_.next_layer().async_handshake(ssl::stream_base::client, [self](beast::error_code tlsError) {
              if (tlsError) return self->end("TLS: " + tlsError.message());
              self->upgrade();
            });
          } else {
            self->upgrade();
          }
        });
  }

  void send(std::string text) override {
    // Text sent after the end or once closing has begun is dropped silently; before the handshake
    // it waits in the outbox, since flush does nothing until open_ is set.
    if (ended_ || closing_) return;
    outbox_.push_back(std::move(text));
    flush();
  }

  void closeGracefully() override {
    if (ended_) return;
    // A link that never opened has nothing to flush and no close handshake to make, so it is
    // dropped at once.
    if (!open_) return abort();
    closing_ = true;
    flush();
  }

  void abort() override {
    beast::error_code ignored;
    // Closing the socket makes any pending read, write or close finish with an error; those
    // handlers call end, which does nothing the second time.
    beast::get_lowest_layer(ws_).socket().close(ignored);
    end("closed");
  }

 private:
  static Stream makeStream(net::io_context& ioc, ssl::context& tls) {
    if constexpr (kTls) return Stream(ioc, tls);
    else return Stream(ioc);
  }

  std::shared_ptr<LinkOver> shared() { return std::static_pointer_cast<LinkOver>(shared_from_this()); }

  void upgrade() {
    // The stream's suggested client timeouts take over from here, and Beast expects the tcp_stream
    // timer to be off while they are used.
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    // The Host header names the port only when it is not the scheme's default: host:4000, but
    // plain host for 443 over TLS.
    bool defaultPort = address_.port == (kTls ? "443" : "80");
    std::string host = address_.host + (defaultPort ? "" : ":" + address_.port);
    ws_.async_handshake(host, address_.target, [self = shared()](beast::error_code ec) {
      if (ec) return self->end("handshake: " + ec.message());
      self->open_ = true;
      if (self->events_.opened) self->events_.opened();
      self->read();
      // Messages queued before the handshake go out now.
      self->flush();
    });
  }

  void read() {
    ws_.async_read(buffer_, [self = shared()](beast::error_code ec, std::size_t) {
      // A close started by the server is reported apart from other read errors.
      if (ec) return self->end(ec == websocket::error::closed ? "closed by the server" : "read: " + ec.message());
      std::string text = beast::buffers_to_string(self->buffer_.data());
      // The buffer is emptied after each message so the next read starts clean.
      self->buffer_.consume(self->buffer_.size());
      // The text handler may itself end this link, so ended_ is checked before delivering and
      // again before reading on.
      if (!self->ended_ && self->events_.text) self->events_.text(std::move(text));
      if (!self->ended_) self->read();
    });
  }

  // One write at a time, in order; the close handshake goes after the last.
  void flush() {
    // Beast allows one write in flight at a time; writing_ enforces that, and each completion
    // starts the next write.
    if (!open_ || writing_ || ended_) return;
    if (outbox_.empty()) {
      if (!closing_) return;
      writing_ = true;
      // The close handshake also holds writing_, so no write can follow it; whatever its outcome,
      // abort then ends the link.
      ws_.async_close(websocket::close_code::normal, [self = shared()](beast::error_code) { self->abort(); });
      return;
    }
    writing_ = true;
    ws_.text(true);
    // The buffer points into outbox_.front(), which stays in the deque until the write completes
    // and is popped only then.
    ws_.async_write(net::buffer(outbox_.front()), [self = shared()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      if (ec) return self->end("write: " + ec.message());
      self->outbox_.pop_front();
      self->flush();
    });
  }

  // The first reason wins, the socket is closed, and ended fires once.
  void end(std::string reason) {
    if (ended_) return;
    ended_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    if (events_.ended) events_.ended(std::move(reason));
  }

  Stream ws_;
  Address address_;
  Events events_;
  beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;
  bool open_ = false;
  bool writing_ = false;
  bool closing_ = false;
  bool ended_ = false;
};

// join_ref is null for messages outside a channel, such as the heartbeat.
json message(const std::string& topic, std::string_view event, json payload, const std::string& ref,
             const std::string& joinRef) {
  return {{"topic", topic},
          {"event", event},
          {"payload", std::move(payload)},
          {"ref", ref},
          {"join_ref", joinRef.empty() ? json(nullptr) : json(joinRef)}};
}

// Hosted servers name the rows "record" / "old_record"; older ones "new" / "old".
json rowOf(const json& data, const char* name, const char* olderName) {
  // An empty object is returned as null, the same as a missing row.
  json row = data.contains(name) ? data[name] : data.value(olderName, json(nullptr));
  if (row.is_object() && row.empty()) return nullptr;
  return row;
}

}  // namespace

struct RealtimeClient::Impl {
  // State of one subscribed topic, kept in channels until it is left, refused, closed or lost.
  struct Channel {
    ChannelOptions options;
    ChannelHandlers handlers;
    std::string accessToken;  // taken when subscribing
    std::string joinRef;      // empty until the join is sent
    bool joined = false;
    std::uint64_t serial = 0;  // tells a channel from an earlier one on the same topic
    // Resetting this pointer on a successful join destroys the timer, which cancels its wait.
    std::unique_ptr<net::steady_timer> joinTimer;
  };
  enum class LinkState { none, connecting, open };

  // The work guard keeps ioc.run from returning while nothing is queued, until shutdown releases
  // it.
  Impl(CloudConfig c, AccessTokenSource source)
      : config(std::move(c)), tokenSource(std::move(source)), work(net::make_work_guard(ioc)), resolver(ioc),
        heartbeat(ioc), closeDeadline(ioc) {
    // Server certificates are checked against the system's default trust store.
    tls.set_default_verify_paths();
    tls.set_verify_mode(ssl::verify_peer);
  }

  CloudConfig config;
  AccessTokenSource tokenSource;
  // Everything below is touched only on `thread`, which runs `ioc`.
  ssl::context tls{ssl::context::tls_client};
  net::io_context ioc;
  net::executor_work_guard<net::io_context::executor_type> work;
  tcp::resolver resolver;
  net::steady_timer heartbeat;
  net::steady_timer closeDeadline;
  std::shared_ptr<Link> link;
  std::uint64_t linkGeneration = 0;  // events of older links are ignored
  LinkState state = LinkState::none;
  std::string pendingHeartbeat;  // ref of the unanswered heartbeat
  std::string lastToken;         // the access token the server last received
  std::map<std::string, Channel, std::less<>> channels;  // by topic without the "realtime:" prefix
  std::set<std::string> leaveRefs;                        // our phx_leave refs still to be answered
  // One counter numbers every message's ref, so replies to joins, leaves and heartbeats can be
  // told apart by ref.
  std::uint64_t nextRefNumber = 0;
  std::uint64_t nextSerial = 0;
  bool stopping = false;
  std::thread thread;

  std::string nextRef() { return std::to_string(++nextRefNumber); }

  // A handler's exception is logged and ioc.run resumes the remaining work; the loop ends only
  // when run returns normally, after shutdown released the work guard.
  void run() {
    while (true) {
      try {
        ioc.run();
        return;
      } catch (const std::exception& e) {
        logLine("[Realtime]", std::string("handler error: ") + e.what());
      }
    }
  }

  void report(const ChannelHandlers& handlers, std::string_view status, std::string_view detail) {
    if (handlers.onStatus) handlers.onStatus(status, detail);
  }

  // Messages are dropped unless the link is open; channels waiting for a connection are joined
  // from opened.
  void send(const json& msg) {
    if (link && state == LinkState::open) link->send(msg.dump());
  }

  // A topic subscribed again replaces the earlier channel without any report to its handlers.
  // While a connection is being made nothing more is done here, since opened joins the channel.
  void subscribe(ChannelOptions options, ChannelHandlers handlers, std::string token) {
    if (stopping) return;
    if (!config.configured()) return report(handlers, "CHANNEL_ERROR", kNotConfigured);
    if (auto old = channels.find(options.topic); old != channels.end()) leave(old);
    std::string topic = options.topic;
    Channel& channel = channels[topic];
    channel.options = std::move(options);
    channel.handlers = std::move(handlers);
    channel.accessToken = std::move(token);
    // The limit counts from now, so a connection that hangs is reported too.
    channel.serial = ++nextSerial;
    channel.joinTimer = std::make_unique<net::steady_timer>(ioc, channel.options.joinTimeout);
    // The timer acts only while the same channel, by serial, still waits for its join; its
    // handlers are copied before leave erases it.
    channel.joinTimer->async_wait([this, topic, serial = channel.serial](beast::error_code ec) {
      if (ec || stopping) return;
      auto it = channels.find(topic);
      if (it == channels.end() || it->second.serial != serial || it->second.joined) return;
      ChannelHandlers waiting = it->second.handlers;
      leave(it);
      report(waiting, "TIMED_OUT", "no answer to the join");
    });
    if (state == LinkState::open) return join(topic, channel);
    if (state == LinkState::none) connect();
  }

  // Sends phx_leave for a channel that was joined (or is joining) and drops
  // it without reporting anything.
  void leave(std::map<std::string, Channel, std::less<>>::iterator it) {
    // phx_leave is sent only if a join went out on the current open link; otherwise the channel is
    // just forgotten. The leave's ref is remembered so its answers are not taken for a later
    // channel on the topic.
    if (!it->second.joinRef.empty() && state == LinkState::open) {
      std::string ref = nextRef();
      leaveRefs.insert(ref);
      send(message(std::string(kTopicPrefix) + it->first, "phx_leave", json::object(), ref, it->second.joinRef));
    }
    channels.erase(it);
  }

  // Unlike a replacement in subscribe, an explicit unsubscribe reports CLOSED; an unknown topic is
  // ignored.
  void unsubscribe(const std::string& topic) {
    auto it = channels.find(topic);
    if (it == channels.end()) return;
    ChannelHandlers handlers = it->second.handlers;
    leave(it);
    report(handlers, "CLOSED", "");
  }

  void broadcast(const std::string& topic, const std::string& event, json payload) {
    auto it = channels.find(topic);
    // A broadcast before the join is acknowledged is dropped with a debug log, not queued.
    if (it == channels.end() || !it->second.joined) {
      logDebug("[Realtime]", "broadcast on a channel that is not joined: " + topic);
      return;
    }
    send(message(std::string(kTopicPrefix) + topic, "broadcast",
                 {{"type", "broadcast"}, {"event", event}, {"payload", std::move(payload)}}, nextRef(),
                 it->second.joinRef));
  }

  // One postgres_changes binding per requested change, with filter only when one is set, plus the
  // broadcast ack and self flags.
  void join(const std::string& topic, Channel& channel) {
    json changes = json::array();
    for (const auto& b : channel.options.changes) {
      json binding = {{"event", b.event}, {"schema", b.schema}, {"table", b.table}};
      if (!b.filter.empty()) binding["filter"] = b.filter;
      changes.push_back(std::move(binding));
    }
    json payload = {{"config",
                     {{"broadcast", {{"ack", channel.options.broadcastAck}, {"self", channel.options.broadcastSelf}}},
                      {"presence", {{"key", ""}}},
                      {"postgres_changes", changes}}}};
    // Without a user the socket's public key stands; an empty token would be
    // refused as an invalid one.
    if (!channel.accessToken.empty()) {
      payload["access_token"] = channel.accessToken;
      // Recording the token lets pushAccessToken skip sending the same one again.
      lastToken = channel.accessToken;
    }
    // The join ref serves as both ref and join_ref, so the reply to this join is matched by ref ==
    // joinRef.
    channel.joinRef = nextRef();
    send(message(std::string(kTopicPrefix) + topic, "phx_join", std::move(payload), channel.joinRef, channel.joinRef));
  }

  void connect() {
    auto address = parseAddress(config.realtimeUrl() + "?apikey=" + urlEncode(config.publicKey) + "&vsn=1.0.0");
    if (!address) return lost("the realtime address is not a ws:// or wss:// URL");
    state = LinkState::connecting;
    // Each link gets a new generation, and its event handlers and the resolve callback do nothing
    // once a later link or lost has moved it on.
    std::uint64_t generation = ++linkGeneration;
    Link::Events events;
    events.opened = [this, generation] {
      if (generation == linkGeneration && !stopping) opened();
    };
    events.text = [this, generation](std::string text) {
      if (generation == linkGeneration && !stopping) received(text);
    };
    events.ended = [this, generation](std::string reason) {
      if (generation != linkGeneration) return;
      // During shutdown the link's end is expected and only cancels the close deadline and drops
      // the link; otherwise it counts as a loss.
      if (stopping) {
        closeDeadline.cancel();
        link.reset();
        return;
      }
      lost(reason);
    };
    if (address->tls) link = std::make_shared<LinkOver<true>>(ioc, tls, *address, std::move(events));
    else link = std::make_shared<LinkOver<false>>(ioc, tls, *address, std::move(events));
    resolver.async_resolve(address->host, address->port,
                           [this, generation](beast::error_code ec, tcp::resolver::results_type endpoints) {
                             if (generation != linkGeneration || stopping) return;
                             if (ec) return lost("resolve: " + ec.message());
                             link->start(std::move(endpoints));
                           });
  }

  // Only channels with no joinRef are joined, which are those subscribed while the connection was
  // being made.
  void opened() {
    state = LinkState::open;
    pendingHeartbeat.clear();
    scheduleHeartbeat();
    for (auto& [topic, channel] : channels)
      if (channel.joinRef.empty()) join(topic, channel);
  }

  // Every channel of the lost connection reports CHANNEL_ERROR once; the
  // callers decide when to subscribe again.
  void lost(const std::string& reason) {
    // The generation moves on before abort, so the ended event that abort fires is ignored instead
    // of re-entering lost.
    if (link) {
      ++linkGeneration;  // the old link's late events are ignored
      link->abort();
      link.reset();
    }
    state = LinkState::none;
    heartbeat.cancel();
    pendingHeartbeat.clear();
    // A new connection's server has received no token yet, so the next refresh must not be skipped
    // as unchanged.
    lastToken.clear();
    leaveRefs.clear();
    // With no channels the loss passes silently.
    if (channels.empty()) return;
    logLine("[Realtime]", "connection lost: " + reason);
    // channels is emptied before any handler runs, so the reports go over a private set of
    // channels.
    auto orphans = std::move(channels);
    channels.clear();
    for (auto& [topic, channel] : orphans) report(channel.handlers, "CHANNEL_ERROR", reason);
  }

  // The generation is captured so a timer left from a lost link cannot act on a new one.
  void scheduleHeartbeat() {
    heartbeat.expires_after(kHeartbeatEvery);
    heartbeat.async_wait([this, generation = linkGeneration](beast::error_code ec) {
      if (ec || stopping || generation != linkGeneration || state != LinkState::open) return;
      // The previous heartbeat had a full interval to be answered; with its ref still pending the
      // connection counts as lost.
      if (!pendingHeartbeat.empty()) return lost("no answer to the heartbeat");
      pendingHeartbeat = nextRef();
      send(message("phoenix", "heartbeat", json::object(), pendingHeartbeat, ""));
      pushAccessToken();
      scheduleHeartbeat();
    });
  }

  // A refreshed access token reaches the joined channels, so the server keeps
  // delivering rows after the old token expires.
  void pushAccessToken() {
    // The token source is called here on the client's thread, unlike in subscribe. An empty token
    // or the one the server last received changes nothing; otherwise every joined channel is sent
    // it.
    if (!tokenSource) return;
    std::string token = tokenSource();
    if (token.empty() || token == lastToken) return;
    lastToken = token;
    for (auto& [topic, channel] : channels)
      if (channel.joined)
        send(message(std::string(kTopicPrefix) + topic, "access_token", {{"access_token", token}}, nextRef(),
                     channel.joinRef));
  }

  void received(const std::string& text) {
    auto read = store::readPhoenixMessage(text, store::kCloudAnswerJson);
    if (!read) return;  // not a message of the protocol
    const json& msg = *read;
    std::string fullTopic = msg.value("topic", "");
    std::string event = msg.value("event", "");
    // A missing or non-string ref counts as empty.
    std::string ref = msg.contains("ref") && msg["ref"].is_string() ? msg["ref"].get<std::string>() : "";
    json payload = msg.value("payload", json::object());

    if (fullTopic == "phoenix") {
      // A heartbeat reply clears the pending ref only when it answers the heartbeat sent last.
      if (event == "phx_reply" && ref == pendingHeartbeat) pendingHeartbeat.clear();
      return;
    }
    if (fullTopic.rfind(kTopicPrefix, 0) != 0) return;
    std::string topic = fullTopic.substr(kTopicPrefix.size());
    // Answers to our leaves are ignored; the ref is forgotten once the server confirms with
    // phx_close.
    if (!ref.empty() && leaveRefs.count(ref)) {
      // The answer to a leave of an earlier channel on this topic.
      if (event == "phx_close") leaveRefs.erase(ref);
      return;
    }
    auto it = channels.find(topic);
    if (it == channels.end()) return;
    Channel& channel = it->second;
    // A message carrying another join_ref belongs to an earlier channel on this topic and is
    // ignored.
    if (msg.contains("join_ref") && msg["join_ref"].is_string() && msg["join_ref"] != channel.joinRef) return;

    if (event == "phx_reply") {
      // Only the first reply to this channel's own join decides its state; replies to broadcasts
      // or token updates are ignored here.
      if (channel.joined || ref != channel.joinRef) return;
      if (payload.value("status", "") == "ok") {
        channel.joined = true;
        channel.joinTimer.reset();
        report(channel.handlers, "SUBSCRIBED", "");
        return;
      }
      json response = payload.value("response", json::object());
      // The refusal's reason string is passed on when present; otherwise the whole response is
      // dumped as the detail.
      std::string reason = response.is_object() && response.contains("reason") && response["reason"].is_string()
                               ? response["reason"].get<std::string>()
                               : response.dump();
      ChannelHandlers handlers = channel.handlers;
      channels.erase(it);  // the server holds nothing to leave
      report(handlers, "CHANNEL_ERROR", reason);
    } else if (event == "postgres_changes") {
      const json& data = payload.value("data", json::object());
      if (!channel.handlers.onChange || !data.is_object()) return;
      RowChange change;
      change.table = data.value("table", "");
      // The change type comes from type, or from eventType when type is absent.
      change.type = data.value("type", data.value("eventType", ""));
      change.record = rowOf(data, "record", "new");
      change.oldRecord = rowOf(data, "old_record", "old");
      channel.handlers.onChange(change);
    } else if (event == "broadcast") {
      if (channel.handlers.onBroadcast)
        channel.handlers.onBroadcast(payload.value("event", ""), payload.value("payload", json(nullptr)));
    } else if (event == "phx_close" || event == "phx_error") {
      ChannelHandlers handlers = channel.handlers;
      channels.erase(it);
      if (event == "phx_close") report(handlers, "CLOSED", "");
      else report(handlers, "CHANNEL_ERROR", payload.is_object() ? payload.value("reason", "") : "");
    }
  }

  // Leaves every channel and closes the socket; no handler runs after this.
  void shutdown() {
    // stopping is set first, so timers, link events and subscribes that run later do nothing.
    // Channels are left without reports, the iterator advancing before leave erases its entry.
    stopping = true;
    resolver.cancel();
    heartbeat.cancel();
    for (auto it = channels.begin(); it != channels.end();) leave(it++);
    if (auto current = link) {  // the close may end the link and clear `link` at once
      // If the close handshake has not finished within kCloseLimit the deadline aborts the link;
      // if it finishes, the ended handler cancels the deadline.
      closeDeadline.expires_after(kCloseLimit);
      closeDeadline.async_wait([this](beast::error_code ec) {
        if (auto late = link; !ec && late) late->abort();
      });
      current->closeGracefully();
    }
    // Releasing the work guard lets ioc.run return once the close and deadline handlers are done,
    // so the destructor's join completes.
    work.reset();
  }
};

RealtimeClient::RealtimeClient(CloudConfig config, AccessTokenSource accessToken)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(accessToken))) {
  // The thread starts only after Impl is fully built and is the only one running ioc.
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

RealtimeClient::~RealtimeClient() {
  // Shutdown runs on the client's thread after any calls already posted; join then waits for the
  // loop to drain.
  net::post(impl_->ioc, [impl = impl_.get()] { impl->shutdown(); });
  impl_->thread.join();
}

void RealtimeClient::subscribe(const ChannelOptions& options, ChannelHandlers handlers) {
  // Taken on the caller's thread: a refresh may go to the network.
  std::string token = impl_->tokenSource ? impl_->tokenSource() : std::string();
  // The posted task gets its own copy of the options and takes the handlers and token, then runs
  // later on the client's thread.
  net::post(impl_->ioc, [impl = impl_.get(), options, handlers = std::move(handlers), token = std::move(token)]() mutable {
    impl->subscribe(std::move(options), std::move(handlers), std::move(token));
  });
}

void RealtimeClient::unsubscribe(std::string_view topic) {
  // The topic is copied into a std::string because the view may not outlive the call.
  net::post(impl_->ioc, [impl = impl_.get(), topic = std::string(topic)] { impl->unsubscribe(topic); });
}

void RealtimeClient::broadcast(std::string_view topic, std::string_view event, const nlohmann::json& payload) {
  // Topic and event are copied into strings and the payload by value, because the task runs after
  // this call returns.
  net::post(impl_->ioc, [impl = impl_.get(), topic = std::string(topic), event = std::string(event), payload] {
    impl->broadcast(topic, event, payload);
  });
}

}  // namespace kaveno::sync
