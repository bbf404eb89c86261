/*
 * Starts, once for the whole test run, a throwaway database cluster, the suite's database and an
 * API server on it. These are kept, with the generated keys, in one static record that the
 * CloudEnvironment accessors read. A gtest global environment runs the start before the first test
 * and the teardown after the last. The helpers sign up and confirm accounts by reading the mailed
 * token from auth.outbox as superuser, and they create tenants over HTTP.
 */
#include "cloud/testing/cloud_environment.h"

#include "cloud/jwt.h"
#include "cloud/pg.h"
#include "cloud/server.h"
#include "cloud/testing/throwaway_cluster.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace kaveno::cloud::testing {
namespace {

// Filled by Environment::start; port stays 0 until the server has started.
struct Shared {
  std::unique_ptr<ThrowawayCluster> cluster;
  std::unique_ptr<Server> server;
  std::unique_ptr<Server> second;
  Config config;
  std::string databaseUrl;
  std::string apiKey;
  std::string jwtSecret;
  unsigned short port = 0;
};

Shared& shared() {
  static Shared s;
  return s;
}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    // A reader that stops reading our output (| head) must not kill the
    // suite before TearDown removes the cluster.
    std::signal(SIGPIPE, SIG_IGN);
    try {
      start();
    } catch (const std::exception& e) {
      // Resetting an unset pointer does nothing, so TearDown also undoes a start that stopped
      // halfway.
      TearDown();  // no cluster left running behind a failed start
      FAIL() << "cloud test environment did not start: " << e.what();
    }
  }
  void start() {
    auto& s = shared();
    s.cluster = std::make_unique<ThrowawayCluster>();
    s.databaseUrl = s.cluster->createServerDatabase("kaveno_test");
    s.jwtSecret = randomToken(40);
    // The public key is a JWT with role anon, like the hosted product's.
    s.apiKey = signJwt({{"role", "anon"}, {"iss", "kaveno"}}, s.jwtSecret);
    Config config;
    config.databaseUrl = s.databaseUrl;
    config.jwtSecret = s.jwtSecret;
    config.anonKey = s.apiKey;
    // Port 0 lets the server pick a free port; start returns the port it took.
    config.port = 0;
    config.poolSize = 16;
    config.redirectUrls = {"http://127.0.0.1/app"};
    // Kept so that secondPort can start another server with the same settings.
    s.config = config;
    s.server = std::make_unique<Server>(config);
    s.port = s.server->start();
  }
  void TearDown() override {
    auto& s = shared();
    // The servers go before the cluster that holds their database.
    s.second.reset();
    s.server.reset();
    s.cluster.reset();
  }
};

// Registering during static initialization hands the environment to gtest before the tests run.
const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace

unsigned short CloudEnvironment::port() { return shared().port; }

unsigned short CloudEnvironment::secondPort() {
  // This is a function-local static, so the second server starts on the first call only and later
  // calls return the same port. TearDown stops it.
  static unsigned short port = [] {
    shared().second = std::make_unique<Server>(shared().config);
    return shared().second->start();
  }();
  return port;
}
const std::string& CloudEnvironment::apiKey() { return shared().apiKey; }
const std::string& CloudEnvironment::jwtSecret() { return shared().jwtSecret; }
std::string CloudEnvironment::superuserUrl() { return shared().cluster->superuserUrl("kaveno_test"); }
std::string CloudEnvironment::serverUrl() { return shared().databaseUrl; }

HttpClient CloudEnvironment::client(const std::string& bearer) {
  HttpClient c(port(), apiKey());
  if (!bearer.empty()) c.setBearer(bearer);
  return c;
}

std::string CloudEnvironment::mailedTokenHash(const std::string& email, const std::string& kind) {
  PgConnection db(superuserUrl());
  auto r = db.exec("select token_hash from auth.outbox where recipient = $1 and kind = $2 order by id desc limit 1",
                   {email, kind});
  // Empty when no such mail was queued.
  return r.rows() ? r.text(0, 0) : std::string();
}

Account CloudEnvironment::confirmedAccount(const std::string& email, const std::string& password) {
  auto c = client();
  auto signup = c.send("POST", "/auth/v1/signup", nlohmann::json{{"email", email}, {"password", password}}.dump());
  if (signup.status != 200) throw std::runtime_error("signup failed: " + signup.body);
  auto verified = c.send("POST", "/auth/v1/verify",
                         nlohmann::json{{"type", "signup"}, {"token_hash", mailedTokenHash(email, "signup")}}.dump());
  if (verified.status != 200) throw std::runtime_error("verify failed: " + verified.body);
  auto session = verified.json();
  return {session["user"]["id"], email, session["access_token"], session["refresh_token"]};
}

std::string CloudEnvironment::createTenant(const Account& owner, const std::string& name) {
  auto c = client(owner.accessToken);
  auto r = c.send("POST", "/rest/v1/tenants", nlohmann::json{{"name", name}, {"owner_id", owner.userId}}.dump(),
                  {{"Prefer", "return=representation"}});
  if (r.status != 201) throw std::runtime_error("tenant creation failed: " + r.body);
  return r.json()[0]["id"];
}

}  // namespace kaveno::cloud::testing
