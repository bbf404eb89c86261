/*
 * Serves the interface's assets and the command bridge over HTTP on the loopback address, with one
 * detached thread per accepted connection. Every request passes through answer, which first
 * requires a Host header naming this server. The command path then goes to answerCommand, which
 * checks the token and Origin, parses the JSON and calls the registry under the shared mutex.
 * Other paths go to answerAsset and accept GET and HEAD only. Each reply mirrors the client's
 * keep-alive, so one connection serves requests until the client stops or a read or write fails.
 */
#include "host/serve_mode.h"

#include <mutex>
#include <string>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "host/assets/asset_server.h"
#include "host/auth_commands.h"
#include "host/host_context.h"
#include "store/json_input.h"
#include "store/log.h"
#include "store/user_error.h"

namespace kaveno::host {

namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

// HTTP bodies share the command JSON byte limit. A larger body makes the read fail, and the
// connection closes without an answer.
constexpr std::uint64_t kMaxBodyBytes = store::kCommandJson.maxBytes;

// Shared by every connection thread. port is the port actually bound, which differs from the
// requested one when 0 was asked for.
struct Server {
  HostContext& context;
  unsigned short port = 0;
  // Commands run one at a time, as they do on the desktop window's thread.
  std::mutex commandMutex;

  bool isOwnAuthority(std::string_view value) const {
    const std::string suffix = ":" + std::to_string(port);
    return value == "127.0.0.1" + suffix || value == "localhost" + suffix;
  }
  // The scheme is part of the match, so an https origin or one on another port fails.
  bool isOwnOrigin(std::string_view origin) const {
    return origin == "http://127.0.0.1:" + std::to_string(port) || origin == "http://localhost:" + std::to_string(port);
  }
};

using Request = http::request<http::string_body>;

// Wraps the same bytes without copying. An absent header gives an empty view.
std::string_view view(boost::beast::string_view text) { return {text.data(), text.size()}; }
using Response = http::response<http::string_body>;

// Every JSON answer forbids caching and follows the request's keep-alive. prepare_payload sets
// Content-Length from the body.
Response jsonResponse(const Request& request, http::status status, const json& body) {
  Response response{status, request.version()};
  response.set(http::field::content_type, "application/json; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  response.body() = body.dump();
  response.keep_alive(request.keep_alive());
  response.prepare_payload();
  return response;
}

Response answerCommand(Server& server, const Request& request) {
  const auto origin = view(request[http::field::origin]);
  // The token is checked first. A request with no Origin passes on the token alone, but an Origin
  // that is present must be this server's.
  if (!tokenMatches(server.context, view(request[kTokenHeader])) || (!origin.empty() && !server.isOwnOrigin(origin))) {
    return jsonResponse(request, http::status::forbidden, refusalJson("غير مصرح", "forbidden"));
  }
  json call;
  try {
    call = parseCommandJson(request.body());
  } catch (const UserError& error) {
    return jsonResponse(request, http::status::bad_request, refusalJson(error.what(), error.code()));
  }
  // The call must be an object with a string "command". "args" defaults to an empty object when it
  // is absent.
  if (!call.is_object() || !call.contains("command") || !call["command"].is_string()) {
    return jsonResponse(request, http::status::bad_request, refusalJson("بيانات الطلب غير صالحة", "invalid_request"));
  }
  const json args = call.value("args", json::object());
  CommandOutcome outcome;
  {
    // Only the caller lookup and the command run under the lock, so commands from different
    // connections never overlap. Each request takes the caller afresh from the shared context.
    std::lock_guard lock(server.commandMutex);
    const Caller caller = currentCaller(server.context);
    CommandContext commandContext{server.context, caller, nullptr};
    outcome = server.context.commands.call(call["command"].get<std::string>(), args, commandContext);
  }
  using Kind = CommandOutcome::Kind;
  // Ok maps to 200, Unknown to 404 and Forbidden to 403. Every other kind maps to 400.
  const auto status = outcome.kind == Kind::Ok          ? http::status::ok
                      : outcome.kind == Kind::Unknown   ? http::status::not_found
                      : outcome.kind == Kind::Forbidden ? http::status::forbidden
                                                        : http::status::bad_request;
  return jsonResponse(request, status, outcome.toJson());
}

Response answerAsset(Server& server, const Request& request) {
  const std::string_view target = view(request.target());
  // Drops the query and fragment, so "/customers/12?tab=statement" is served as "/customers/12".
  const auto path = target.substr(0, target.find_first_of("?#"));
  ServeOptions options;
  // The per-launch token meta goes to serveAsset as extra head content.
  options.extraHead = commandTokenMeta(server.context);
  AssetResponse asset = serveAsset(*server.context.assets, path, options);
  Response response{static_cast<http::status>(asset.status), request.version()};
  response.set(http::field::content_type, asset.mime);
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "no-referrer");
  // Only responses that carry a policy get no-store. Other assets leave caching to the client.
  if (!asset.csp.empty()) {
    response.set("Content-Security-Policy", asset.csp);
    response.set(http::field::cache_control, "no-store");
  }
  // For HEAD, asset.body is not moved, so its size is still available below.
  response.body() = request.method() == http::verb::head ? std::string() : std::move(asset.body);
  response.keep_alive(request.keep_alive());
  response.prepare_payload();
  // prepare_payload set the length of the empty HEAD body to 0. This restores the length the GET
  // body would have.
  if (request.method() == http::verb::head) response.content_length(asset.body.size());
  return response;
}

Response answer(Server& server, const Request& request) {
  // Checked before any routing, so a request under a foreign Host never receives the page and its
  // token.
  if (!server.isOwnAuthority(view(request[http::field::host]))) {
    return jsonResponse(request, http::status::forbidden, refusalJson("غير مصرح", "forbidden"));
  }
  const std::string_view target = view(request.target());
  // The match is exact: the command path with a query string falls through to asset handling,
  // where a POST gets 405.
  if (target == kCommandPath) {
    if (request.method() != http::verb::post) {
      return jsonResponse(request, http::status::method_not_allowed, refusalJson("طريقة غير مسموحة", "invalid_request"));
    }
    return answerCommand(server, request);
  }
  // On the command path the method is checked before the token, so a GET there gets 405 without a
  // token check.
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    return jsonResponse(request, http::status::method_not_allowed, refusalJson("طريقة غير مسموحة", "invalid_request"));
  }
  return answerAsset(server, request);
}

void serveConnection(Server& server, tcp::socket socket) {
  beast::flat_buffer buffer;
  beast::error_code error;
  for (;;) {
    // A parser holds one message, so each request needs a new one. buffer persists because it may
    // already hold bytes of the next request.
    http::request_parser<http::string_body> parser;
    parser.body_limit(kMaxBodyBytes);
    http::read(socket, buffer, parser, error);
    if (error) break;
    const Request& request = parser.get();
    Response response = answer(server, request);
    const bool keepAlive = response.keep_alive();
    http::write(socket, response, error);
    if (error || !keepAlive) break;
  }
  // Half-closes the sending side and ignores any error. The socket is closed when it is destroyed.
  socket.shutdown(tcp::socket::shutdown_send, error);
}

// Binds the loopback address only. A bind failure becomes PortUnavailable carrying the system's
// message.
tcp::acceptor listenOn(asio::io_context& io, unsigned short port) {
  try {
    return tcp::acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  } catch (const boost::system::system_error& error) {
    throw PortUnavailable(port, error.code().message());
  }
}

}  // namespace

// The message combines the Arabic text, the port, and the system's reason in brackets.
PortUnavailable::PortUnavailable(unsigned short port, const std::string& reason)
    : std::runtime_error("تعذّر تشغيل الخدمة على المنفذ " + std::to_string(port) +
                         "؛ قد يكون برنامج آخر يستخدمه، فاختر منفذاً آخر (127.0.0.1:" + std::to_string(port) + ": " +
                         reason + ")") {}

void runServeMode(HostContext& context, unsigned short port, const std::function<void(unsigned short)>& listening) {
  asio::io_context io;
  tcp::acceptor acceptor = listenOn(io, port);
  // local_endpoint gives the real port when 0 was requested.
  Server server{context, acceptor.local_endpoint().port(), {}};
  listening(server.port);
  for (;;) {
    tcp::socket socket(io);
    beast::error_code error;
    // A failed accept is logged and the loop waits for the next connection.
    acceptor.accept(socket, error);
    if (error) {
      logLine("[desktop]", "accept failed: " + error.message());
      continue;
    }
    // The socket moves into the thread. server stays valid for the detached threads because this
    // loop never returns.
    std::thread([&server, s = std::move(socket)]() mutable { serveConnection(server, std::move(s)); }).detach();
  }
}

}  // namespace kaveno::host
