/*
 * Implements the blocking test clients on Boost.Beast. HttpClient opens one keep-alive TCP
 * connection on first use and sends each request synchronously, reconnecting once when writing or
 * reading fails. WsClient connects and handshakes on the caller's thread, then a background thread
 * runs the io_context. Frames read there are parsed into a mutex-guarded queue, sends are posted
 * to that thread and written one at a time, and next and waitFor wait on a condition variable for
 * that queue.
 */
#include "cloud/testing/http_client.h"

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <boost/beast/websocket.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kaveno::cloud::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// Every byte except letters, digits and -_.~ becomes % followed by two uppercase hex digits, high
// nibble first: a space gives "%20" and "(" gives "%28".
std::string urlEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : text) {
    if (isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out.push_back(static_cast<char>(ch));
    } else {
      out.push_back('%');
      out.push_back(hex[ch >> 4]);
      out.push_back(hex[ch & 15]);
    }
  }
  return out;
}

struct HttpClient::Connection {
  net::io_context ioc;
  beast::tcp_stream stream{ioc};
  beast::flat_buffer buffer;
};

HttpClient::HttpClient(unsigned short port, std::string apiKey) : port_(port), apiKey_(std::move(apiKey)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Reply HttpClient::send(const std::string& method, const std::string& target, const std::string& body,
                       std::map<std::string, std::string> headers) {
  // The first try may hit a kept-alive connection the server has already closed. The second try
  // uses a fresh connection, and if it fails too the request throws.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!connection_) {
      connection_ = std::make_unique<Connection>();
      connection_->stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port_));
      connection_->stream.socket().set_option(tcp::no_delay(true));
    }
    http::request<http::string_body> req{http::string_to_verb(method), target, 11};
    req.set(http::field::host, "127.0.0.1");
    if (!apiKey_.empty()) req.set("apikey", apiKey_);
    if (!bearer_.empty()) req.set(http::field::authorization, "Bearer " + bearer_);
    if (!body.empty() && !headers.count("Content-Type")) req.set(http::field::content_type, "application/json");
    for (const auto& [k, v] : headers) req.set(k, v);
    req.body() = body;
    req.prepare_payload();
    beast::error_code ec;
    http::write(connection_->stream, req, ec);
    http::response_parser<http::string_body> parser;
    parser.body_limit(256 * 1024 * 1024);
    // A HEAD reply has a Content-Length but no body, so the parser must not wait for one.
    parser.skip(method == "HEAD");
    if (!ec) http::read(connection_->stream, connection_->buffer, parser, ec);
    if (ec) {  // a kept-alive connection the server closed: reconnect once
      connection_.reset();
      continue;
    }
    auto res = parser.release();
    Reply reply{static_cast<int>(res.result_int()), res.body(), {}};
    for (const auto& f : res) reply.headers[std::string(f.name_string())] = std::string(f.value());
    return reply;
  }
  throw std::runtime_error("request failed: " + method + " " + target);
}

// Reads run on a background thread that queues every message; writes are
// posted onto that thread, so the stream is only ever used from it.
struct WsClient::Stream {
  net::io_context ioc;
  websocket::stream<tcp::socket> ws{ioc};
  beast::flat_buffer buffer;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<nlohmann::json> inbox;  // guarded by mutex
  std::deque<std::string> outbox;    // only on the io thread

  // Each finished read queues the frame and starts the next read. parse runs without exceptions,
  // so a non-JSON frame is queued as a discarded value. Any error, such as the destructor's close,
  // ends the chain.
  void read() {
    ws.async_read(buffer, [this](beast::error_code ec, size_t) {
      if (ec) return;
      auto j = nlohmann::json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
      buffer.consume(buffer.size());
      {
        std::lock_guard lock(mutex);
        inbox.push_back(std::move(j));
      }
      arrived.notify_all();
      read();
    });
  }
  // Only the front frame is in flight; its completion pops it and starts the next. The buffer
  // points at that string, which deque push_back leaves in place.
  void write() {
    ws.async_write(net::buffer(outbox.front()), [this](beast::error_code ec, size_t) {
      if (ec) return;
      outbox.pop_front();
      if (!outbox.empty()) write();
    });
  }
};

WsClient::WsClient(unsigned short port, const std::string& apiKey) : stream_(std::make_unique<Stream>()) {
  stream_->ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  stream_->ws.next_layer().set_option(tcp::no_delay(true));
  stream_->ws.handshake("127.0.0.1", "/realtime/v1/websocket?apikey=" + urlEncode(apiKey) + "&vsn=1.0.0");
  stream_->ws.text(true);
  // The read is queued before the thread runs the context, because run would otherwise find no
  // work and return at once.
  stream_->read();
  stream_->thread = std::thread([s = stream_.get()] { s->ioc.run(); });
}

WsClient::~WsClient() {
  // Closing runs on the io thread, the only thread that uses the stream. It fails the pending
  // read, after which run runs out of work and join returns.
  net::post(stream_->ioc, [s = stream_.get()] {
    beast::error_code ec;
    s->ws.next_layer().shutdown(tcp::socket::shutdown_both, ec);
    s->ws.next_layer().close(ec);
  });
  stream_->thread.join();
}

void WsClient::send(const nlohmann::json& message) { sendText(message.dump()); }

void WsClient::sendText(std::string text) {
  net::post(stream_->ioc, [s = stream_.get(), text = std::move(text)]() mutable {
    s->outbox.push_back(std::move(text));
    // A write chain that is already running will reach this frame; only an empty queue needs a new
    // chain.
    if (s->outbox.size() == 1) s->write();
  });
}

std::optional<nlohmann::json> WsClient::next(std::chrono::milliseconds wait) {
  std::unique_lock lock(stream_->mutex);
  if (!stream_->arrived.wait_for(lock, wait, [&] { return !stream_->inbox.empty(); })) return std::nullopt;
  auto j = std::move(stream_->inbox.front());
  stream_->inbox.pop_front();
  return j;
}

std::optional<nlohmann::json> WsClient::waitFor(const std::string& event, std::chrono::milliseconds wait,
                                                const std::string& topic) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    // Each wait gets only the time that is left, so skipped messages never stretch past the single
    // deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto m = next(left);
    if (!m) return std::nullopt;
    if (m->value("event", "") == event && (topic.empty() || m->value("topic", "") == topic)) return m;
  }
}

}  // namespace kaveno::cloud::testing
