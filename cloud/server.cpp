#include "cloud/server.h"

#include "cloud/account_functions.h"
#include "cloud/auth_service.h"
#include "cloud/connections.h"
#include "cloud/functions_service.h"
#include "cloud/image_service.h"
#include "cloud/jwt.h"
#include "cloud/mail_relay.h"
#include "cloud/migrations.h"
#include "cloud/realtime_hub.h"
#include "cloud/rest_service.h"
#include "cloud/storage_service.h"
#include "cloud/work_pool.h"

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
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
using tcp = net::ip::tcp;
using nlohmann::json;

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

// Body limits by route, decided from the head. A caller without a valid
// signed-in token gets the small one whatever the route: the public API key
// is no licence to send large bodies.
constexpr std::uint64_t kSmallBody = 64 << 10;
constexpr std::uint64_t kRestBody = 16 << 20;     // a push batch may carry a shop's logo in its settings copy
constexpr std::uint64_t kFunctionBody = 1 << 20;
constexpr std::uint64_t kUploadBody = (10 << 20) + kSmallBody;   // a picture or a party's document, with its form
constexpr std::uint64_t kBackupBody = (64 << 20) + kSmallBody;   // a shop's backup file

int ioThreadCount() { return static_cast<int>(std::max(2u, std::thread::hardware_concurrency())); }

}  // namespace

struct Server::State final : ConnectionHost {
  explicit State(Config c) : config(std::move(c)), pool(config.databaseUrl, config.poolSize) {
    connectionLimits.head = std::chrono::seconds(config.headTimeoutSeconds);
    connectionLimits.idle = std::chrono::seconds(config.idleTimeoutSeconds);
    connectionLimits.perAddress = config.maxConnectionsPerAddress;
  }

  Config config;
  PgPool pool;
  std::unique_ptr<AuthService> auth;
  std::unique_ptr<RestService> rest;
  std::unique_ptr<FunctionsService> functions;
  std::unique_ptr<StorageService> storage;
  std::unique_ptr<ImageService> images;
  std::unique_ptr<RealtimeHub> realtime;
  std::unique_ptr<MailRelay> relay;  // only with a configured smtp_url

  // Destroyed in reverse order: the I/O context (and the connections its
  // handlers still hold) before the registry and the pool they report to.
  ConnectionLimits connectionLimits;
  WorkPool workers{std::max(4, config.poolSize)};
  Connections connections{*this};
  net::io_context ioc;
  // Keeps the I/O threads running until stop(), also while nothing is open.
  net::executor_work_guard<net::io_context::executor_type> ioWork{ioc.get_executor()};
  tcp::acceptor acceptor{ioc};
  net::steady_timer acceptRetry{ioc};
  std::vector<std::thread> ioThreads;
  std::atomic<bool> stopping{false};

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

  static HttpResponse noApiKey() {
    return HttpResponse::json(401, {{"message", "No API key found in request"},
                                    {"hint", "No `apikey` request header or url param was found."}});
  }

  static HttpResponse badToken(const std::string& code, const std::string& area) {
    return errorBody(401, code, "JWT expired or invalid", "", "", area);
  }

  static std::string areaOf(const std::string& path) {
    if (path.rfind("/auth/v1/", 0) == 0) return "auth";
    if (path.rfind("/storage/v1/", 0) == 0 || ImageService::owns(path)) return "storage";
    return "rest";
  }

  static Admission answerNow(HttpResponse answer) {
    Admission a;
    a.answer = std::move(answer);
    return a;
  }

  static Admission readBody(std::uint64_t limit) {
    Admission a;
    a.kind = Admission::Kind::kReadBody;
    a.bodyLimit = limit;
    return a;
  }

  // The verdict on a request from its head: the same key and token rules as
  // route() below, checked before the body is read.
  Admission admit(const HttpRequest& r) override {
    const std::string area = areaOf(r.path);
    if (ImageService::owns(r.path)) {
      auto who = caller(r);
      if (!who) return answerNow(badToken("Unauthorized", area));
      return readBody(who->role == "authenticated" ? kUploadBody : kSmallBody);
    }
    if (!apiKeyPresent(r)) return answerNow(noApiKey());
    if (r.path == "/realtime/v1/websocket") {
      Admission a;
      a.kind = Admission::Kind::kRealtime;
      if (auto token = r.queryValue("access_token")) a.caller = auth->callerFromToken(*token);
      return a;
    }
    if (area == "auth") return readBody(kSmallBody);
    auto who = caller(r);
    if (!who) return answerNow(badToken("PGRST301", area));
    const bool signedIn = who->role == "authenticated";
    if (r.path.rfind("/rest/v1/", 0) == 0) return readBody(signedIn ? kRestBody : kSmallBody);
    if (r.path.rfind("/functions/v1/", 0) == 0) return readBody(signedIn ? kFunctionBody : kSmallBody);
    if (area == "storage") {
      if (!signedIn) return readBody(kSmallBody);
      return readBody(r.path.rfind("/storage/v1/object/backups/", 0) == 0 ? kBackupBody : kUploadBody);
    }
    return answerNow(errorBody(404, "not_found", "Not found", "", "", area));
  }

  HttpResponse answer(HttpRequest request) override {
    try {
      return route(request);
    } catch (const std::exception& e) {
      std::cerr << "[Cloud] request failed: " << e.what() << "\n";
      return errorBody(500, "internal", "internal server error", "", "", areaOf(request.path));
    }
  }

  RealtimeHub& hub() override { return *realtime; }
  WorkPool& work() override { return workers; }
  const ConnectionLimits& limits() const override { return connectionLimits; }

  HttpResponse route(const HttpRequest& r) {
    std::string area = areaOf(r.path);
    try {
      // The desktop program sends only the bearer token to the image service
      // and image URLs are opened by plain <img> tags, so the API key rule
      // does not apply here: uploads and deletes need a valid signed-in token
      // (checked by the service) and reads are public.
      if (ImageService::owns(r.path)) {
        auto who = caller(r);
        if (!who) return badToken("Unauthorized", area);
        return images->handle(r, *who);
      }
      if (!apiKeyPresent(r)) return noApiKey();
      if (area == "auth") return auth->handle(r, r.path.substr(9));
      auto who = caller(r);
      if (!who) return badToken("PGRST301", area);
      if (r.path.rfind("/rest/v1/", 0) == 0) return rest->handle(r, r.path.substr(9), *who);
      if (r.path.rfind("/functions/v1/", 0) == 0) return functions->handle(r, r.path.substr(14), *who);
      if (area == "storage") return storage->handle(r, r.path.substr(12), *who);
      return errorBody(404, "not_found", "Not found", "", "", area);
    } catch (const ApiError& e) {
      return errorBody(e.status, e.code, e.what(), e.details, e.hint, area);
    } catch (const PgError& e) {
      bool signedIn = caller(r).value_or(Caller{"anon", {}}).role == "authenticated";
      return errorBody(statusForSqlState(e.code, signedIn), e.code, e.what(), e.details, e.hint, area);
    }
  }

  void acceptNext() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
      if (stopping) return;
      if (ec) {
        // Out of file descriptors, most likely: wait a little rather than spin.
        acceptRetry.expires_after(std::chrono::milliseconds(100));
        acceptRetry.async_wait([this](beast::error_code) {
          if (!stopping) acceptNext();
        });
        return;
      }
      connections.accept(std::move(socket));
      acceptNext();
    });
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
  s.realtime = std::make_unique<RealtimeHub>(s.config.databaseUrl, s.pool, *s.auth, changeTables);
  s.realtime->start();
  if (!s.config.smtpUrl.empty()) {
    s.relay = std::make_unique<MailRelay>(s.config);
    s.relay->start();
  }

  tcp::endpoint endpoint(net::ip::make_address(s.config.listenAddress), s.config.port);
  s.acceptor.open(endpoint.protocol());
  s.acceptor.set_option(net::socket_base::reuse_address(true));
  s.acceptor.bind(endpoint);
  s.acceptor.listen(net::socket_base::max_listen_connections);
  ::fcntl(s.acceptor.native_handle(), F_SETFD, FD_CLOEXEC);  // not handed to programs started from this one
  unsigned short port = s.acceptor.local_endpoint().port();
  s.acceptNext();
  for (int i = 0; i < ioThreadCount(); ++i) s.ioThreads.emplace_back([&s] { s.ioc.run(); });
  return port;
}

void Server::stop() {
  auto& s = *state_;
  if (s.stopping.exchange(true)) return;
  if (!s.ioThreads.empty()) {
    // Shutting the listening socket down frees the port at once, even where
    // a process forked meanwhile still holds a copy of its descriptor.
    ::shutdown(s.acceptor.native_handle(), SHUT_RDWR);
    std::promise<void> closed;
    net::post(s.ioc, [&s, &closed] {
      beast::error_code ec;
      s.acceptor.close(ec);
      s.acceptRetry.cancel();
      closed.set_value();
    });
    closed.get_future().wait();
    s.connections.closeAll(std::chrono::seconds(10));
  }
  // The answers still being made go out (or fail on their closed sockets)
  // before the I/O threads stop.
  s.workers.stop();
  s.ioWork.reset();
  s.ioc.stop();
  for (auto& thread : s.ioThreads) thread.join();
  s.ioThreads.clear();
  if (s.realtime) s.realtime->stop();
  if (s.relay) s.relay->stop();
}

}  // namespace kaveno::cloud
