/*
 * Tests the cloud client's request building and error parsing without a network. A
 * RecordingTransport stores each request and returns one canned response, so a test can check the
 * method, URL, headers and body the client built, and how it turns responses into CloudError. Also
 * checks urlEncode and which URLs count as service images.
 */
#include "sync/cloud_client.h"

#include <gtest/gtest.h>

namespace kaveno::sync {
namespace {

using nlohmann::json;

// Answers every request with one canned response and keeps the requests.
class RecordingTransport final : public HttpTransport {
 public:
  explicit RecordingTransport(HttpResponse answer) : answer_(std::move(answer)) {}
  HttpResponse send(const HttpRequest& request) override {
    requests.push_back(request);
    // Every send gets a copy of the same canned response.
    return answer_;
  }
  std::vector<HttpRequest> requests;

 private:
  HttpResponse answer_;
};

// Returns the first header with exactly this name. "<absent>" makes a missing header fail the
// comparison visibly.
std::string header(const HttpRequest& r, const std::string& name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return "<absent>";
}

CloudConfig testConfig() {
  CloudConfig config;
  config.url = "https://abc.supabase.co";
  config.publicKey = "pk";
  config.imageServiceUrl = "https://img.example.com";
  return config;
}

// Letters, digits and "-._~" pass through unchanged. Every other byte becomes an uppercase %XX
// escape: a space becomes %20, and non-ASCII text is escaped one UTF-8 byte at a time.
TEST(UrlEncode, KeepsUnreservedCharactersAndEncodesTheRest) {
  EXPECT_EQ(urlEncode("tenant_id,local_id"), "tenant_id%2Clocal_id");
  EXPECT_EQ(urlEncode("a-b.c~d_e09"), "a-b.c~d_e09");
  EXPECT_EQ(urlEncode("2024-05-01T09:30:00+03:00"), "2024-05-01T09%3A30%3A00%2B03%3A00");
  EXPECT_EQ(urlEncode("قهوة"), "%D9%82%D9%87%D9%88%D8%A9");
  EXPECT_EQ(urlEncode("a b&c=d"), "a%20b%26c%3Dd");
}

TEST(CloudError, CarriesTheServersMessageAndCode) {
  struct Case {
    long status;
    std::string body;
    std::string message;
    std::string code;
  } cases[] = {
      {400, R"({"code":"22P02","message":"invalid input syntax for type uuid","details":null})",
       "invalid input syntax for type uuid", "22P02"},
      {400, R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials"})",
       "Invalid login credentials", "invalid_credentials"},
      {400, R"({"error":"invalid_grant","error_description":"Refresh Token Not Found"})", "Refresh Token Not Found", ""},
      {502, "<html>bad gateway</html>", "Bad Gateway", ""},
      {418, "", "HTTP 418", ""},
  };
  for (const auto& c : cases) {
    HttpResponse r;
    r.status = c.status;
    r.body = c.body;
    CloudError e = cloudErrorFrom(r, "select");
    EXPECT_EQ(e.what(), c.message) << c.body;
    EXPECT_EQ(e.code(), c.code) << c.body;
    EXPECT_EQ(e.status(), c.status);
    EXPECT_FALSE(e.networkFailure());
  }
}

TEST(CloudClient, UpsertAsksForTheConflictResolutionAndAnswerShape) {
  HttpResponse created;
  created.status = 201;
  RecordingTransport transport(created);
  CloudClient client(testConfig(), [] { return std::string("user-token"); }, transport);

  // The first call merges and asks for no answer. The second is insert-only and names a select
  // list, which adds &select= to the URL and asks for the written rows.
  client.upsert("customer_payments", json::array({{{"local_id", 1}}}), "tenant_id,local_id");
  client.upsert("customer_payments", json::array({{{"local_id", 1}}}), "tenant_id,local_id", true, "local_id");

  ASSERT_EQ(transport.requests.size(), 2u);
  const auto& merge = transport.requests[0];
  EXPECT_EQ(merge.method, "POST");
  EXPECT_EQ(merge.url, "https://abc.supabase.co/rest/v1/customer_payments?on_conflict=tenant_id%2Clocal_id");
  EXPECT_EQ(header(merge, "Prefer"), "resolution=merge-duplicates,return=minimal");
  EXPECT_EQ(header(merge, "apikey"), "pk");
  EXPECT_EQ(header(merge, "Authorization"), "Bearer user-token");
  EXPECT_EQ(json::parse(merge.body), json::array({{{"local_id", 1}}}));
  const auto& ignore = transport.requests[1];
  EXPECT_EQ(ignore.url,
            "https://abc.supabase.co/rest/v1/customer_payments?on_conflict=tenant_id%2Clocal_id&select=local_id");
  EXPECT_EQ(header(ignore, "Prefer"), "resolution=ignore-duplicates,return=representation");
}

TEST(CloudClient, NobodySignedInSendsThePublicKeyAsBearer) {
  HttpResponse ok;
  ok.status = 200;
  ok.body = "[]";
  RecordingTransport transport(ok);
  // An empty token makes the public key the Bearer credential as well.
  CloudClient client(testConfig(), [] { return std::string(); }, transport);
  EXPECT_EQ(client.select("products", "select=local_id"), json::array());
  EXPECT_EQ(header(transport.requests[0], "Authorization"), "Bearer pk");
  EXPECT_EQ(transport.requests[0].url, "https://abc.supabase.co/rest/v1/products?select=local_id");
}

TEST(CloudClient, ANetworkFailureIsMarkedAsSuch) {
  HttpResponse down;
  down.networkFailure = true;
  down.error = "Could not resolve host";
  RecordingTransport transport(down);
  // A transport marked as a network failure yields status 0, and health() reports false.
  CloudClient client(testConfig(), {}, transport);
  try {
    client.rpc("apply_stock_change", {{"p_tenant", "x"}});
    FAIL() << "no error";
  } catch (const CloudError& e) {
    EXPECT_TRUE(e.networkFailure());
    EXPECT_EQ(e.status(), 0);
  }
  EXPECT_FALSE(client.health());
}

TEST(CloudClient, ServiceImagesAreThoseUnderTheServiceOrigin) {
  RecordingTransport transport(HttpResponse{});
  CloudClient client(testConfig(), {}, transport);
  // A URL counts as a service image only when the service origin is followed by a path. A
  // lookalike host, the bare origin and a data URL are all rejected.
  EXPECT_TRUE(client.isServiceImage("https://img.example.com/images/t/1-a.jpg"));
  EXPECT_FALSE(client.isServiceImage("https://img.example.com.evil.net/a.jpg"));
  EXPECT_FALSE(client.isServiceImage("https://img.example.com"));
  EXPECT_FALSE(client.isServiceImage("data:image/png;base64,AAAA"));
}

}  // namespace
}  // namespace kaveno::sync
