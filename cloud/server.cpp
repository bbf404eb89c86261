#include "cloud/server.h"

#include "cloud/account_functions.h"
#include "cloud/auth_service.h"
#include "cloud/functions_service.h"
#include "cloud/image_service.h"
#include "cloud/jwt.h"
#include "cloud/mail_relay.h"
#include "cloud/migrations.h"
#include "cloud/realtime_hub.h"
#include "cloud/rest_service.h"
#include "cloud/storage_service.h"

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <boost/beast/websocket.hpp>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <iostream>
#include <thread>

#ifndef KAVENO_CLOUD_MIGRATIONS_DIR
#error "KAVENO_CLOUD_MIGRATIONS_DIR must name the migrations folder"
#endif

namespace kaveno::cloud {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using nlohmann::json;

constexpr size_t kMaxBody = 64 * 1024 * 1024;  // cloud backups are the largest uploads

std::string percentDecode(const std::string& in, bool plusIsSpace) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && isxdigit(in[i + 1]) && isxdigit(in[i + 2])) {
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

HttpRequest toRequest(const http::request<http::string_body>& req) {
  HttpRequest out;
  out.method = std::string(req.method_string());
  std::string target(req.target());
  auto q = target.find('?');
  out.path = percentDecode(target.substr(0, q), false);
  if (q != std::string::npos) {
    std::string query = target.substr(q + 1);
    size_t start = 0;
    while (start <= query.size()) {
      auto amp = query.find('&', start);
      auto part = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
      if (!part.empty()) {
        auto eq = part.find('=');
        out.query.emplace_back(percentDecode(part.substr(0, eq), true),
                               eq == std::string::npos ? "" : percentDecode(part.substr(eq + 1), true));
      }
      if (amp == std::string::npos) break;
      start = amp + 1;
    }
  }
  for (const auto& field : req) {
    std::string name(field.name_string());
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    out.headers[name] = std::string(field.value());
  }
  out.body = req.body();
  return out;
}

int statusForSqlState(const std::string& code, bool signedIn) {
  if (code == "42501") return signedIn ? 403 : 401;
  if (code == "23505" || code == "23503") return 409;
  if (code == "42883" || code == "42P01") return 404;
  if (code == "40001" || code == "40P01") return 409;
  if (code.rfind("22", 0) == 0 || code.rfind("23", 0) == 0 || code == "42703" || code == "P0001" ||
      code == "42804" || code == "42601")
    return 400;
  if (code.rfind("08", 0) == 0 || code == "57P01") return 503;
  return 500;
}

HttpResponse errorBody(int status, const std::string& code, const std::string& message, const std::string& details,
                       const std::string& hint, const std::string& area) {
  if (area == "storage")
    return HttpResponse::json(status, {{"statusCode", std::to_string(status)}, {"error", code}, {"message", message}});
  if (area == "auth")
    return HttpResponse::json(status, {{"code", status}, {"error_code", code}, {"msg", message},
                                       {"error", code}, {"error_description", message}});
  return HttpResponse::json(status, {{"code", code}, {"message", message},
                                     {"details", details.empty() ? json(nullptr) : json(details)},
                                     {"hint", hint.empty() ? json(nullptr) : json(hint)}});
}

// A WebSocket connection: reads on its own io_context thread; the hub's sends
// are posted onto that thread, so the stream is only ever touched there.
class RealtimeSocket : public std::enable_shared_from_this<RealtimeSocket> {
 public:
  RealtimeSocket(const std::shared_ptr<net::io_context>& ioc, tcp::socket socket, RealtimeHub& hub)
      : ioc_(ioc), ws_(std::move(socket)), hub_(hub) {}

  void run(const http::request<http::string_body>& upgrade, std::optional<Caller> caller) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.accept(upgrade);
    std::weak_ptr<RealtimeSocket> weak = shared_from_this();
    clientId_ = hub_.connect(
        [weak](std::string text) {
          auto self = weak.lock();
          auto ioc = self ? self->ioc_.lock() : nullptr;
          if (ioc) net::post(*ioc, [self, text = std::move(text)]() mutable { self->queue(std::move(text)); });
        },
        caller);
    read();
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) {
        self->hub_.disconnect(self->clientId_);
        // The stream's idle timer would keep this connection's io_context
        // busy for minutes after the peer is gone; nothing else runs on it.
        if (auto ioc = self->ioc_.lock()) ioc->stop();
        return;
      }
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      self->hub_.receive(self->clientId_, text);
      self->read();
    });
  }

  void queue(std::string text) {
    outbox_.push_back(std::move(text));
    if (outbox_.size() == 1) write();
  }

  void write() {
    ws_.text(true);
    ws_.async_write(net::buffer(outbox_.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return;
      self->outbox_.pop_front();
      if (!self->outbox_.empty()) self->write();
    });
  }

  // Weak: the handlers left in a stopped io_context hold this socket, so a
  // strong reference back would keep both alive for ever. The connection's
  // thread owns the io_context while it runs.
  std::weak_ptr<net::io_context> ioc_;
  websocket::stream<tcp::socket> ws_;
  RealtimeHub& hub_;
  beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;  // only touched on ioc_'s thread
  long long clientId_ = 0;
};

}  // namespace

struct Server::State {
  explicit State(Config c) : config(std::move(c)), pool(config.databaseUrl, config.poolSize) {}

  Config config;
  PgPool pool;
  std::unique_ptr<AuthService> auth;
  std::unique_ptr<RestService> rest;
  std::unique_ptr<FunctionsService> functions;
  std::unique_ptr<StorageService> storage;
  std::unique_ptr<ImageService> images;
  std::unique_ptr<RealtimeHub> hub;
  std::unique_ptr<MailRelay> relay;  // only with a configured smtp_url

  net::io_context acceptorContext;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::thread acceptThread;
  std::atomic<bool> stopping{false};

  std::mutex connectionsMutex;
  std::condition_variable connectionsDone;
  std::map<long long, int> connections;  // id -> socket fd; guarded by connectionsMutex
  long long nextConnection = 1;          // guarded by connectionsMutex

  bool apiKeyPresent(const HttpRequest& r) const {
    auto key = r.header("apikey");
    if (key.empty()) key = r.queryValue("apikey").value_or("");
    return !key.empty() && key == config.anonKey;
  }

  // nullopt: a token was presented and it is forged, expired or malformed.
  std::optional<Caller> caller(const HttpRequest& r) const {
    auto h = r.header("authorization");
    if (h.empty()) return Caller{"anon", json::object()};
    if (h.rfind("Bearer ", 0) != 0 && h.rfind("bearer ", 0) != 0) return std::nullopt;
    auto token = h.substr(7);
    if (token == config.anonKey) return Caller{"anon", json::object()};
    return auth->callerFromToken(token);
  }

  HttpResponse route(const HttpRequest& r) {
    std::string area = r.path.rfind("/auth/v1/", 0) == 0 ? "auth"
                       : r.path.rfind("/storage/v1/", 0) == 0 || ImageService::owns(r.path) ? "storage" : "rest";
    try {
      // The desktop program sends only the bearer token to the image service
      // and image URLs are opened by plain <img> tags, so the API key rule
      // does not apply here: uploads and deletes need a valid signed-in token
      // (checked by the service) and reads are public.
      if (ImageService::owns(r.path)) {
        auto who = caller(r);
        if (!who) return errorBody(401, "Unauthorized", "JWT expired or invalid", "", "", area);
        return images->handle(r, *who);
      }
      if (!apiKeyPresent(r))
        return HttpResponse::json(401, {{"message", "No API key found in request"},
                                        {"hint", "No `apikey` request header or url param was found."}});
      if (area == "auth") return auth->handle(r, r.path.substr(9));
      auto who = caller(r);
      if (!who) return errorBody(401, "PGRST301", "JWT expired or invalid", "", "", area);
      if (r.path.rfind("/rest/v1/", 0) == 0) return rest->handle(r, r.path.substr(9), *who);
      if (r.path.rfind("/functions/v1/", 0) == 0) return functions->handle(r, r.path.substr(14), *who);
      if (area == "storage") return storage->handle(r, r.path.substr(12), *who);
      return errorBody(404, "not_found", "Not found", "", "", area);
    } catch (const ApiError& e) {
      return errorBody(e.status, e.code, e.what(), e.details, e.hint, area);
    } catch (const PgError& e) {
      bool signedIn = caller(r).value_or(Caller{"anon", {}}).role == "authenticated";
      return errorBody(statusForSqlState(e.code, signedIn), e.code, e.what(), e.details, e.hint, area);
    } catch (const std::exception& e) {
      std::cerr << "[Cloud] request failed: " << e.what() << "\n";
      return errorBody(500, "internal", "internal server error", "", "", area);
    }
  }

  void serve(std::shared_ptr<net::io_context> ioc, tcp::socket socket, long long id) {
    try {
      beast::flat_buffer buffer;
      while (!stopping) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(kMaxBody);
        beast::error_code ec;
        http::read(socket, buffer, parser, ec);
        if (ec) break;
        auto req = parser.release();
        if (websocket::is_upgrade(req)) {
          auto r = toRequest(req);
          if (r.path != "/realtime/v1/websocket" || !apiKeyPresent(r)) break;
          std::optional<Caller> who;
          if (auto token = r.queryValue("access_token")) who = auth->callerFromToken(*token);
          auto ws = std::make_shared<RealtimeSocket>(ioc, std::move(socket), *hub);
          ws->run(req, who);
          ioc->run();
          break;
        }
        HttpResponse answer;
        if (req.method() == http::verb::options) {
          answer = HttpResponse{204, "text/plain", "", {}};
        } else {
          answer = route(toRequest(req));
        }
        http::response<http::string_body> res{static_cast<http::status>(answer.status), req.version()};
        res.set(http::field::server, "kaveno-cloud");
        res.set(http::field::content_type, answer.contentType);
        res.set(http::field::access_control_allow_origin, "*");
        res.set(http::field::access_control_allow_headers,
                "authorization, apikey, content-type, prefer, accept, x-upsert, x-client-info, accept-profile, content-profile");
        res.set(http::field::access_control_allow_methods, "GET, POST, PUT, PATCH, DELETE, OPTIONS");
        for (const auto& [k, v] : answer.headers) res.set(k, v);
        res.keep_alive(req.keep_alive());
        res.body() = std::move(answer.body);
        res.prepare_payload();
        http::write(socket, res, ec);
        if (ec || !res.keep_alive()) break;
      }
    } catch (const std::exception& e) {
      std::cerr << "[Cloud] connection ended: " << e.what() << "\n";
    }
    std::lock_guard lock(connectionsMutex);
    connections.erase(id);
    connectionsDone.notify_all();
  }

  void acceptLoop() {
    while (!stopping) {
      auto ioc = std::make_shared<net::io_context>();
      beast::error_code ec;
      tcp::socket socket = acceptor->accept(*ioc, ec);
      if (ec) {
        if (stopping) break;
        continue;
      }
      socket.set_option(tcp::no_delay(true), ec);
      long long id;
      {
        std::lock_guard lock(connectionsMutex);
        id = nextConnection++;
        connections[id] = socket.native_handle();
      }
      std::thread([this, ioc, s = std::move(socket), id]() mutable { serve(ioc, std::move(s), id); }).detach();
    }
  }
};

Server::Server(Config config) : state_(std::make_unique<State>(std::move(config))) {}

Server::~Server() { stop(); }

unsigned short Server::start() {
  auto& s = *state_;
  {
    PgConnection c(s.config.databaseUrl);
    applyMigrations(c, s.config.migrationsDir.empty() ? KAVENO_CLOUD_MIGRATIONS_DIR : s.config.migrationsDir);
  }
  s.auth = std::make_unique<AuthService>(s.config, s.pool, [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  });
  s.rest = std::make_unique<RestService>(s.pool);
  s.functions = std::make_unique<FunctionsService>(s.pool);
  addAccountFunctions(*s.functions, *s.auth);
  std::set<std::string> changeTables;
  {
    auto lease = s.pool.acquire();
    s.rest->loadCatalog(*lease);
    auto r = lease->exec("select unnest(public.sync_table_names())");
    for (int i = 0; i < r.rows(); ++i) changeTables.insert(r.text(i, 0));
    // Announced by the triggers of migration 009.
    changeTables.insert("settings");
    changeTables.insert("tenant_settings");
  }
  s.storage = std::make_unique<StorageService>(s.pool);
  s.images = std::make_unique<ImageService>(s.pool);
  s.hub = std::make_unique<RealtimeHub>(s.config.databaseUrl, s.pool, *s.auth, changeTables);
  s.hub->start();
  if (!s.config.smtpUrl.empty()) {
    s.relay = std::make_unique<MailRelay>(s.config);
    s.relay->start();
  }

  tcp::endpoint endpoint(net::ip::make_address(s.config.listenAddress), s.config.port);
  s.acceptor = std::make_unique<tcp::acceptor>(s.acceptorContext);
  s.acceptor->open(endpoint.protocol());
  s.acceptor->set_option(net::socket_base::reuse_address(true));
  s.acceptor->bind(endpoint);
  s.acceptor->listen();
  unsigned short port = s.acceptor->local_endpoint().port();
  s.acceptThread = std::thread([&s] { s.acceptLoop(); });
  return port;
}

void Server::stop() {
  auto& s = *state_;
  if (s.stopping.exchange(true)) return;
  if (s.acceptor) {
    // shutdown() wakes the blocked accept(); close follows once it returned.
    ::shutdown(s.acceptor->native_handle(), SHUT_RDWR);
    if (s.acceptThread.joinable()) s.acceptThread.join();
    beast::error_code ec;
    s.acceptor->close(ec);
  }
  std::unique_lock lock(s.connectionsMutex);
  for (auto& [id, fd] : s.connections) ::shutdown(fd, SHUT_RDWR);
  s.connectionsDone.wait_for(lock, std::chrono::seconds(10), [&] { return s.connections.empty(); });
  lock.unlock();
  if (s.hub) s.hub->stop();
  if (s.relay) s.relay->stop();
}

}  // namespace kaveno::cloud
