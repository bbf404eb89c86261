/*
 * Tests how the session storage key is derived, how a stored session is read back (whole or from
 * split pieces), and which stored texts count as no session. They also test how CloudAuth
 * refreshes a token that is near expiry and what it keeps after a failed refresh.
 * ScriptedTransport stands in for the network: it records each request and returns one preset
 * answer. Each test uses device storage in a scratch folder, so no test sees another test's
 * session.
 */
#include "sync/cloud_session.h"

#include <gtest/gtest.h>

#include <chrono>

#include "store/store_test_fixture.h"
#include "sync/cloud_client.h"

namespace kaveno::sync {
namespace {

using nlohmann::json;
using store::testing::ScratchFolder;

// Wall-clock seconds on the same scale CloudAuth compares expires_at against, so an expiry set
// relative to this value lands inside or outside the 60-second refresh margin as the test intends.
std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Answers every request with the same preset response and keeps each request, so a test can count
// calls and inspect their URL and body.
class ScriptedTransport final : public HttpTransport {
 public:
  HttpResponse send(const HttpRequest& request) override {
    requests.push_back(request);
    return answer;
  }
  HttpResponse answer;
  std::vector<HttpRequest> requests;
};

CloudConfig testConfig() {
  CloudConfig config;
  config.url = "https://abcdefgh.supabase.co";
  config.publicKey = "pk";
  return config;
}

// The stored session shape with user id u-1 and a refresh token, so sessionFrom accepts it; the
// caller picks expiresAt to control how close to expiry it is.
json sessionJson(const std::string& access, const std::string& refresh, std::int64_t expiresAt) {
  return {{"access_token", access}, {"token_type", "bearer"}, {"expires_in", 3600}, {"expires_at", expiresAt},
          {"refresh_token", refresh}, {"user", {{"id", "u-1"}, {"email", "owner@example.com"}}}};
}

TEST(SessionStorageKey, UsesTheFirstLabelOfTheProjectHost) {
  struct Case {
    const char* url;
    const char* key;
  } cases[] = {
      {"https://abcdefgh.supabase.co", "sb-abcdefgh-auth-token"},
      {"http://127.0.0.1:54321", "sb-127-auth-token"},
      {"http://localhost:54321", "sb-localhost-auth-token"},
  };
  for (const auto& c : cases) {
    CloudConfig config;
    config.url = c.url;
    EXPECT_EQ(sessionStorageKey(config), c.key) << c.url;
  }
}

TEST(StoredSession, JoinsPiecesInIndexOrderWhenTheWholeKeyIsAbsent) {
  ScratchFolder folder;
  store::DeviceStorage storage(folder.file("d.json"));
  const auto key = sessionStorageKey(testConfig());
  std::string text = sessionJson("acc", "ref", 42).dump();
  // The pieces are written out of order, starting with .2, to show that reading goes by index and
  // not by insertion order. The cuts at 10 and 20 fall inside the JSON text, so only the joined
  // string parses.
  storage.set(key + ".2", text.substr(20));
  storage.set(key + ".0", text.substr(0, 10));
  storage.set(key + ".1", text.substr(10, 10));
  auto session = storedSession(storage, testConfig());
  ASSERT_TRUE(session);
  EXPECT_EQ(session->accessToken, "acc");
  EXPECT_EQ(session->refreshToken, "ref");
  EXPECT_EQ(session->expiresAt, 42);
  EXPECT_EQ(session->userId, "u-1");
  EXPECT_EQ(session->email, "owner@example.com");

  // The whole key wins over pieces.
  storage.set(key, sessionJson("whole", "ref2", 43).dump());
  EXPECT_EQ(storedSession(storage, testConfig())->accessToken, "whole");
}

// Covers three cases: no user object, no refresh token, and text that does not parse. Parsing
// without exceptions yields a discarded value that is not an object, so storedSession answers
// nothing in each case.
TEST(StoredSession, NeedsAUserAndARefreshToken) {
  ScratchFolder folder;
  store::DeviceStorage storage(folder.file("d.json"));
  const auto key = sessionStorageKey(testConfig());
  for (const char* text : {R"({"access_token":"a","refresh_token":"r"})",
                           R"({"access_token":"a","user":{"id":"u"}})", "not json"}) {
    storage.set(key, text);
    EXPECT_FALSE(storedSession(storage, testConfig())) << text;
  }
}

// An expiry 30 s ahead is inside the 60 s margin, so the first call refreshes. The answer's expiry
// an hour ahead is outside the margin, so the second call returns the stored token without a
// request.
TEST(CloudAuth, ATokenDueWithinAMinuteIsRefreshedAndStoredAsTheJavaScriptClientDoes) {
  ScratchFolder folder;
  store::DeviceStorage storage(folder.file("d.json"));
  ScriptedTransport transport;
  CloudAuth auth(testConfig(), storage, transport);
  auth.adoptSession(sessionJson("old-access", "old-refresh", nowSeconds() + 30));
  transport.answer.status = 200;
  transport.answer.body = sessionJson("new-access", "new-refresh", nowSeconds() + 3600).dump();

  EXPECT_EQ(auth.accessToken(), "new-access");
  ASSERT_EQ(transport.requests.size(), 1u);
  EXPECT_EQ(transport.requests[0].url, "https://abcdefgh.supabase.co/auth/v1/token?grant_type=refresh_token");
  EXPECT_EQ(json::parse(transport.requests[0].body), json({{"refresh_token", "old-refresh"}}));
  auto stored = json::parse(*storage.get(sessionStorageKey(testConfig())));
  // These are the fields storeLocked writes, so the stored text has the shape other programs on
  // the device read.
  for (const char* field : {"access_token", "refresh_token", "expires_at", "expires_in", "token_type", "user"})
    EXPECT_TRUE(stored.contains(field)) << field;
  EXPECT_EQ(stored["refresh_token"], "new-refresh");

  // Still fresh: no second request.
  EXPECT_EQ(auth.accessToken(), "new-access");
  EXPECT_EQ(transport.requests.size(), 1u);
}

TEST(CloudAuth, ARefusedRefreshForgetsTheSessionAndANetworkFailureKeepsIt) {
  struct Case {
    long status;
    bool networkFailure;
    bool kept;
  } cases[] = {{400, false, false}, {401, false, false}, {0, true, true}, {500, false, true}};
  for (const auto& c : cases) {
    ScratchFolder folder;
    store::DeviceStorage storage(folder.file("d.json"));
    const auto key = sessionStorageKey(testConfig());
    // An older client's split session must go too.
    std::string text = sessionJson("a", "r", nowSeconds() - 5).dump();
    // The session exists only as pieces .0 and .1, so a refusal must remove both pieces; checking
    // .0 afterwards shows whether they went.
    storage.set(key + ".0", text.substr(0, 15));
    storage.set(key + ".1", text.substr(15));
    ScriptedTransport transport;
    transport.answer.status = c.status;
    transport.answer.networkFailure = c.networkFailure;
    // Every case gets the same refusal body, so only the status and the network flag decide
    // whether the session is kept.
    transport.answer.body = R"({"code":400,"error_code":"refresh_token_not_found","msg":"Invalid Refresh Token"})";
    CloudAuth auth(testConfig(), storage, transport);

    // accessToken catches the CloudError in every case and answers empty. It is current() and the
    // stored piece that show whether the session survived.
    EXPECT_EQ(auth.accessToken(), "") << c.status;
    EXPECT_EQ(auth.current().has_value(), c.kept) << c.status;
    EXPECT_EQ(storage.get(key + ".0").has_value(), c.kept) << c.status;
  }
}

}  // namespace
}  // namespace kaveno::sync
