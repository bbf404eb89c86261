/*
 * Starts one real server on a free port for the whole suite, in a detached thread, and talks to it
 * over new TCP connections using Beast. The tests cover the served page with its token and policy,
 * commands with and without the token, unknown commands, a foreign Origin or Host, malformed or
 * deeply nested bodies, and an oversized sign-in.
 */
#include "host/serve_mode.h"

#include <future>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "host/host_context.h"

namespace kaveno::host {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;
using nlohmann::json;

// One server for the whole suite: serve mode runs until the process ends.
class ServeModeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The context is released and never freed because the detached server thread keeps using it
    // until the process ends.
    context_ = buildHostContext({}).release();
    std::promise<unsigned short> bound;
    auto ready = bound.get_future();
    std::thread([&bound] {
      runServeMode(*context_, 0, [&bound](unsigned short port) { bound.set_value(port); });
    }).detach();
    // Blocks until the listening callback reports the bound port, so port_ is set before any test
    // runs.
    port_ = ready.get();
  }

  // Each call opens its own connection and sends one HTTP/1.1 request. Host defaults to the
  // server's own authority, and tests override it only to check refusals.
  static http::response<http::string_body> send(http::verb method, const std::string& target,
                                                const std::string& body = "",
                                                const std::vector<std::pair<std::string, std::string>>& headers = {},
                                                std::string host = "") {
    boost::asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port_));
    http::request<http::string_body> request{method, target, 11};
    request.set(http::field::host, host.empty() ? "127.0.0.1:" + std::to_string(port_) : host);
    for (const auto& [name, value] : headers) request.set(name, value);
    request.body() = body;
    // Sets Content-Length, which the server's parser needs in order to read the body.
    request.prepare_payload();
    http::write(socket, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    return response;
  }

  // Sends the token header and no Origin, the form answerCommand accepts on the token alone.
  static http::response<http::string_body> command(const json& call, const std::string& token) {
    return send(http::verb::post, kCommandPath, call.dump(),
                {{"Content-Type", "application/json"}, {kTokenHeader, token}});
  }

  static inline HostContext* context_ = nullptr;
  static inline unsigned short port_ = 0;
};

TEST_F(ServeModeTest, ServesThePageWithItsTokenAndPolicy) {
  // A path with a query string still gets the page, because the query is stripped before lookup.
  const auto page = send(http::verb::get, "/customers/12?tab=statement");
  EXPECT_EQ(page.result_int(), 200);
  EXPECT_EQ(page[http::field::content_type], "text/html");
  // The page must carry the exact token meta that commandTokenMeta produces for this context.
  EXPECT_NE(page.body().find(commandTokenMeta(*context_)), std::string::npos);
  const std::string policy(page["Content-Security-Policy"]);
  EXPECT_TRUE(policy.starts_with("default-src 'self'")) << policy;
}

TEST_F(ServeModeTest, RunsCommandsOnlyWithTheToken) {
  const auto ok = command(json{{"command", "plugin:app|version"}}, context_->commandToken);
  EXPECT_EQ(ok.result_int(), 200);
  EXPECT_EQ(json::parse(ok.body()), (json{{"result", "0.1.25"}}));

  // An empty, a short and a 64-character wrong token must each get 403 with no "result" in the
  // body.
  for (const std::string& token : {std::string(), std::string("0123"), std::string(64, 'a')}) {
    const auto refused = command(json{{"command", "plugin:app|version"}}, token);
    EXPECT_EQ(refused.result_int(), 403) << token;
    EXPECT_FALSE(json::parse(refused.body()).contains("result"));
  }
}

TEST_F(ServeModeTest, RefusesUnknownCommandsAndForeignCallers) {
  // An unregistered command gets 404, and its error names the command.
  const auto unknown = command(json{{"command", "plugin:shell|execute"}, {"args", {{"cmd", "id"}}}},
                               context_->commandToken);
  EXPECT_EQ(unknown.result_int(), 404);
  EXPECT_EQ(json::parse(unknown.body())["error"], "أمر غير معروف: plugin:shell|execute");

  // A page of another origin, even one that learned the token, is refused;
  // so is a request whose Host names another site (DNS rebinding).
  const auto foreign = send(http::verb::post, kCommandPath, json{{"command", "plugin:app|version"}}.dump(),
                            {{kTokenHeader, context_->commandToken}, {"Origin", "http://evil.example"}});
  EXPECT_EQ(foreign.result_int(), 403);
  // A GET / under a foreign Host is refused before any asset is served, so the token never appears
  // in the body.
  const auto rebound = send(http::verb::get, "/", "", {}, "evil.example:" + std::to_string(port_));
  EXPECT_EQ(rebound.result_int(), 403);
  EXPECT_EQ(rebound.body().find(context_->commandToken), std::string::npos);
}

TEST_F(ServeModeTest, AnswersBadRequestsWithArabicErrors) {
  // The token is valid but the body is not JSON, so the 400 comes from parsing.
  const auto garbage = send(http::verb::post, kCommandPath, "{not json",
                            {{kTokenHeader, context_->commandToken}});
  EXPECT_EQ(garbage.result_int(), 400);
  EXPECT_EQ(json::parse(garbage.body())["error"], "بيانات الطلب غير صالحة");
  // Sent without a token, this still gets 405, because the method is checked before the token.
  const auto wrongMethod = send(http::verb::get, kCommandPath);
  EXPECT_EQ(wrongMethod.result_int(), 405);
}

// Hostile bodies get their Arabic refusal and the server lives on.
TEST_F(ServeModeTest, RefusesDeeplyNestedCallsAndSurvivesLongAddresses) {
  // 200,000 brackets on each side keep the body under the byte limit, since a larger body would
  // close the connection with no answer to parse. The refusal therefore comes from the nesting
  // check.
  const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
  for (const std::string& body : {R"({"command":"settings.get","args":)" + deep + "}",
                                  R"({"command":"settings.update","args":{"key":"general.x","value":)" + deep + "}}"}) {
    const auto refused = send(http::verb::post, kCommandPath, body, {{kTokenHeader, context_->commandToken}});
    EXPECT_EQ(refused.result_int(), 400);
    EXPECT_EQ(json::parse(refused.body())["error"], "الطلب أكبر أو أعمق مما يُقبل");
  }
  // A 30,000-character identifier must end in an error answer, and the version call after it must
  // still succeed on the same server.
  const auto signIn = command(
      json{{"command", "auth.signIn"}, {"args", {{"identifier", std::string(30'000, 'a') + "@b.co"}, {"password", "x"}}}},
      context_->commandToken);
  EXPECT_TRUE(json::parse(signIn.body()).contains("error"));
  EXPECT_EQ(command(json{{"command", "plugin:app|version"}}, context_->commandToken).result_int(), 200);
}

}  // namespace
}  // namespace kaveno::host
