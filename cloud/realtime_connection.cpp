// A realtime connection over WebSocket. Its messages go to the hub one at a
// time on the work pool (the hub may talk to PostgreSQL), and the next frame
// is read only when the last one was handled, so a client cannot queue work
// faster than it is done. What the hub sends is queued on the connection's
// strand; a reader that falls too far behind is dropped rather than let its
// queue grow without end.

#include "cloud/connection.h"
#include "cloud/realtime_hub.h"
#include "cloud/work_pool.h"

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <iostream>

namespace kaveno::cloud {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

class RealtimeConnection final : public Connection {
 public:
  RealtimeConnection(Connections& owner, tcp::socket socket, net::ip::address address,
                     http::request<http::string_body> upgrade, std::optional<Caller> caller)
      : Connection(owner, std::move(address)),
        ws_(std::move(socket)),
        upgrade_(std::move(upgrade)),
        caller_(std::move(caller)) {}

  ~RealtimeConnection() override {
    // Leaving the hub may talk to PostgreSQL (presence): not on this thread.
    if (clientId_ != 0) {
      RealtimeHub& hub = host().hub();
      host().work().post([&hub, id = clientId_] { hub.disconnect(id); });
    }
  }

  void start() override {
    net::dispatch(ws_.get_executor(), [self = self()] { self->accept(); });
  }

  void close() override {
    net::post(ws_.get_executor(), [self = self()] {
      beast::error_code ec;
      beast::get_lowest_layer(self->ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
      beast::get_lowest_layer(self->ws_).close();
    });
  }

 private:
  std::shared_ptr<RealtimeConnection> self() {
    return std::static_pointer_cast<RealtimeConnection>(shared_from_this());
  }

  void accept() {
    const ConnectionLimits& limits = host().limits();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = limits.head;
    timeouts.idle_timeout = limits.realtimeIdle;
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.read_message_max(limits.frameBytes);
    ws_.async_accept(upgrade_, [self = self()](beast::error_code ec) {
      self->upgrade_ = {};
      if (ec) return;
      std::weak_ptr<RealtimeConnection> weak = self;
      self->clientId_ = self->host().hub().connect(
          [weak](std::string text) {
            if (auto connection = weak.lock()) {
              auto executor = connection->ws_.get_executor();
              net::post(executor, [connection, text = std::move(text)]() mutable { connection->queue(std::move(text)); });
            }
          },
          self->caller_);
      self->read();
    });
  }

  void read() {
    ws_.async_read(buffer_, [self = self()](beast::error_code ec, std::size_t) {
      if (ec) return;  // closed, timed out or too large: the connection ends with its last reference
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      self->host().work().post([self, text = std::move(text)] {
        try {
          self->host().hub().receive(self->clientId_, text);
        } catch (const std::exception& e) {
          std::cerr << "[Realtime] a message failed: " << e.what() << "\n";
        }
        net::post(self->ws_.get_executor(), [self] { self->read(); });
      });
    });
  }

  void queue(std::string text) {
    if (dropped_) return;
    if (queuedBytes_ + text.size() > host().limits().outboxBytes) {
      dropped_ = true;
      std::cerr << "[Realtime] a subscriber fell too far behind; closing it\n";
      beast::error_code ec;
      beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
      return;
    }
    queuedBytes_ += text.size();
    outbox_.push_back(std::move(text));
    if (outbox_.size() == 1) write();
  }

  void write() {
    ws_.text(true);
    ws_.async_write(net::buffer(outbox_.front()), [self = self()](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->queuedBytes_ -= self->outbox_.front().size();
      self->outbox_.pop_front();
      if (!self->outbox_.empty()) self->write();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  http::request<http::string_body> upgrade_;  // until the handshake is answered
  std::optional<Caller> caller_;
  beast::flat_buffer buffer_;
  long long clientId_ = 0;
  // On the strand only:
  std::deque<std::string> outbox_;
  std::size_t queuedBytes_ = 0;
  bool dropped_ = false;
};

}  // namespace

std::shared_ptr<Connection> makeRealtimeConnection(Connections& owner, tcp::socket socket, net::ip::address address,
                                                   http::request<http::string_body> upgrade,
                                                   std::optional<Caller> caller) {
  return std::make_shared<RealtimeConnection>(owner, std::move(socket), std::move(address), std::move(upgrade),
                                              std::move(caller));
}

}  // namespace kaveno::cloud
