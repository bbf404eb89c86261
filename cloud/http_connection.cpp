// An HTTP/1.1 connection: the head of each request under a deadline, the
// server's verdict on it, the body under the route's limit and a deadline
// that grows with its length, the answer from the work pool, then the next
// request or the close.

#include "cloud/connection.h"
#include "cloud/work_pool.h"

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cctype>

namespace kaveno::cloud {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// The largest body any route takes; each route lowers it once the head is read.
constexpr std::uint64_t kLargestBody = 64ull << 20;

// Replaces %XX with two hex digits by that byte, keeps a '%' without two hex digits after it as it
// is, and with plusIsSpace turns '+' into a space; for example "a%41+b" gives "aA b".
std::string percentDecode(const std::string& in, bool plusIsSpace) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && std::isxdigit(static_cast<unsigned char>(in[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(in[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else if (plusIsSpace && in[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

// The method, path, query and headers of a request; the body is added once read.
HttpRequest headOf(const http::request<http::string_body>& req) {
  HttpRequest out;
  out.method = std::string(req.method_string());
  std::string target(req.target());
  auto q = target.find('?');
  // The path is decoded with '+' kept literal; only query names and values use the form
  // convention.
  out.path = percentDecode(target.substr(0, q), false);
  if (q != std::string::npos) {
    std::string query = target.substr(q + 1);
    size_t start = 0;
    // The <= test still examines the part after a trailing '&'; empty parts, as in "a=1&&b=2", are
    // skipped.
    while (start <= query.size()) {
      auto amp = query.find('&', start);
      auto part = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
      if (!part.empty()) {
        auto eq = part.find('=');
        // A part without '=' becomes a name with an empty value; splitting happens before
        // decoding, so "q=a%26b" yields the value "a&b".
        out.query.emplace_back(percentDecode(part.substr(0, eq), true),
                               eq == std::string::npos ? "" : percentDecode(part.substr(eq + 1), true));
      }
      if (amp == std::string::npos) break;
      start = amp + 1;
    }
  }
  for (const auto& field : req) {
    std::string name(field.name_string());
    // Names are lowercased so lookups ignore the client's spelling; a repeated header keeps only
    // its last value.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    out.headers[name] = std::string(field.value());
  }
  return out;
}

HttpResponse plainAnswer(int status, const std::string& message) {
  return HttpResponse::json(status, {{"message", message}});
}

class HttpConnection final : public Connection {
 public:
  HttpConnection(Connections& owner, tcp::socket socket, net::ip::address address)
      : Connection(owner, std::move(address)), stream_(std::move(socket)) {}

  void start() override {
    // The lambda's shared pointer keeps the connection alive until readHead runs on the stream's
    // executor.
    net::dispatch(stream_.get_executor(), [self = self()] { self->readHead(true); });
  }

  void close() override {
    // Posting makes shut run on the connection's executor whatever thread calls close, since the
    // stream is touched only there.
    net::post(stream_.get_executor(), [self = self()] { self->shut(); });
  }

 private:
  std::shared_ptr<HttpConnection> self() { return std::static_pointer_cast<HttpConnection>(shared_from_this()); }

  void readHead(bool first) {
    const ConnectionLimits& limits = host().limits();
    // Each request gets a fresh parser; kLargestBody already bounds the declared length while the
    // head is parsed, which is why onHead can see body_limit.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits.headBytes));
    parser_->body_limit(kLargestBody);
    // The first request's head is timed from the connection's start; later ones get the idle
    // deadline, covering both the wait and the head.
    stream_.expires_after(first ? limits.head : limits.idle);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = self()](beast::error_code ec, std::size_t) { self->onHead(ec); });
  }

  void onHead(beast::error_code ec) {
    // With the head unreadable the version is taken as 1.1 and the connection closes after the
    // answer, since the rest of the stream cannot be parsed from a known position.
    if (ec == http::error::header_limit) return respond(plainAnswer(431, "request head too large"), 11, false);
    if (ec == http::error::body_limit) return respond(plainAnswer(413, "request body too large"), 11, false);
    if (ec) return shut();  // deadline, peer gone, or not HTTP
    auto& req = parser_->get();
    // True when the head declares a body not yet read, which decides below whether the connection
    // may be kept alive.
    const bool bodyFollows = !parser_->is_done();
    HttpRequest head = headOf(req);
    if (req.method() == http::verb::options) {
      // A preflight is answered with 204 before admission, keeping the connection only if no body
      // follows.
      return respond(HttpResponse{204, "text/plain", "", {}}, req.version(), req.keep_alive() && !bodyFollows);
    }
    Admission admission = host().admit(head);
    const bool wantsUpgrade = beast::websocket::is_upgrade(req);
    if (admission.kind == Admission::Kind::kRealtime) {
      if (wantsUpgrade) return upgrade(std::move(admission.caller));
      return respond(plainAnswer(400, "a WebSocket upgrade was expected"), req.version(), false);
    }
    // An upgrade request to a route that reads a body is refused and the connection closed.
    if (wantsUpgrade && admission.kind == Admission::Kind::kReadBody) {
      return respond(plainAnswer(404, "no WebSocket here"), req.version(), false);
    }
    if (admission.kind != Admission::Kind::kReadBody) {
      // A body left unread would be taken for the next request: close after.
      return respond(std::move(admission.answer), req.version(), req.keep_alive() && !bodyFollows);
    }
    const auto length = parser_->content_length();
    // A declared length over the route's limit is refused before any body byte is read; a body
    // without Content-Length is caught by the parser's limit in onBody.
    if (length && *length > admission.bodyLimit) {
      return respond(plainAnswer(413, "request body too large"), req.version(), false);
    }
    parser_->body_limit(admission.bodyLimit);
    const ConnectionLimits& limits = host().limits();
    // With a 15 s head deadline and 1 MiB declared: 30 s + 1048576 / 16384 s = 94 s; a body
    // without a length is timed as if it filled the whole limit, and the max keeps a zero rate
    // from dividing by zero.
    const std::uint64_t expected = length.value_or(admission.bodyLimit);
    stream_.expires_after(2 * limits.head +
                          std::chrono::seconds(expected / std::max<std::uint64_t>(limits.slowestBodyBytesPerSecond, 1)));
    http::async_read(stream_, buffer_, *parser_, [self = self(), head = std::move(head)](beast::error_code bodyError,
                                                                                       std::size_t) mutable {
      self->onBody(bodyError, std::move(head));
    });
  }

  void onBody(beast::error_code ec, HttpRequest request) {
    if (ec == http::error::body_limit) return respond(plainAnswer(413, "request body too large"), 11, false);
    if (ec) return shut();
    // The deadline is off while the answer is made, so a slow handler does not close the
    // connection; respond sets the write deadline.
    stream_.expires_never();  // nothing is read while the answer is made
    auto message = parser_->release();
    request.body = std::move(message.body());
    const unsigned version = message.version();
    const bool keepAlive = message.keep_alive();
    // answer may block, so it runs on the work pool, and the result is posted back because the
    // stream is used only on its own executor.
    host().work().post([self = self(), request = std::move(request), version, keepAlive]() mutable {
      HttpResponse answer = self->host().answer(std::move(request));
      net::post(self->stream_.get_executor(), [self, answer = std::move(answer), version, keepAlive]() mutable {
        self->respond(std::move(answer), version, keepAlive);
      });
    });
  }

  void respond(HttpResponse answer, unsigned version, bool keepAlive) {
    // The response is shared into the write handler so it outlives the asynchronous write.
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(answer.status), version);
    res->set(http::field::server, "kaveno-cloud");
    res->set(http::field::content_type, answer.contentType);
    res->set(http::field::access_control_allow_origin, "*");
    res->set(http::field::access_control_allow_headers,
             "authorization, apikey, content-type, prefer, accept, x-upsert, x-client-info, accept-profile, content-profile");
    res->set(http::field::access_control_allow_methods, "GET, POST, PUT, PATCH, DELETE, OPTIONS");
    // The answer's own headers are set after the defaults and replace any of the same name.
    for (const auto& [name, value] : answer.headers) res->set(name, value);
    res->keep_alive(keepAlive);
    res->body() = std::move(answer.body);
    res->prepare_payload();
    stream_.expires_after(host().limits().write);
    http::async_write(stream_, *res, [self = self(), res](beast::error_code ec, std::size_t) {
      // A failed write or an answer without keep-alive shuts the connection; otherwise the next
      // head is awaited under the idle deadline.
      if (ec || !res->keep_alive()) return self->shut();
      self->readHead(false);
    });
  }

  void upgrade(std::optional<Caller> caller) {
    // The timer is stopped before the socket moves to the realtime connection, which owns it from
    // here on.
    stream_.expires_never();
    auto request = parser_->release();
    auto realtime = makeRealtimeConnection(owner_, stream_.release_socket(), address(), std::move(request),
                                           std::move(caller));
    // Entered unchecked so an address at its limit can still upgrade; this HTTP connection leaves
    // the registry when its last reference goes.
    if (owner_.enter(realtime, /*checkAddress=*/false)) realtime->start();
  }

  void shut() {
    beast::error_code ec;
    // Shutdown errors are ignored, since the peer may already be gone.
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

std::shared_ptr<Connection> makeHttpConnection(Connections& owner, tcp::socket socket, net::ip::address address) {
  return std::make_shared<HttpConnection>(owner, std::move(socket), std::move(address));
}

}  // namespace kaveno::cloud
