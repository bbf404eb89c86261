// Requests an outsider or a member of a shop could send to break the server:
// each gets its 4xx answer and the server goes on answering.

#include "cloud/testing/cloud_environment.h"

#include <gtest/gtest.h>

namespace kaveno::cloud {
namespace {

using nlohmann::json;
using testing::CloudEnvironment;
using namespace std::chrono_literals;

// Builds depth opening brackets then as many closing ones, e.g. 3 gives "[[[]]]", so the text is 2
// × depth bytes.
std::string nestedArrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The server still answers a plain request.
void expectAlive() {
  // Called after each hostile request, so a crash or hang is pinned to the case that caused it.
  EXPECT_EQ(CloudEnvironment::client().send("GET", "/auth/v1/health").status, 200);
}

// The 100,000-deep sign-up is about 200 KB and is refused with 413 from its head, while the
// 20,000-deep one fits the route and is refused as a body with 400; the signed-in routes take the
// 100,000-deep bodies and answer 400.
TEST(HostileInput, DeeplyNestedBodiesAreRefusedBeforeTheyAreBuilt) {
  const auto owner = CloudEnvironment::confirmedAccount("hostile.nesting@example.com");
  const auto tenant = CloudEnvironment::createTenant(owner, "hostile nesting");
  struct Case {
    std::string name;
    std::string method;
    std::string target;
    std::string body;
    bool signedIn;
    int status;  // 413: over the route's size, refused before the body is read
  } cases[] = {
      {"a sign-up with the public key only", "POST", "/auth/v1/signup",
       R"({"email":"deep@example.com","password":"s3cret-pass","data":)" + nestedArrays(100'000) + "}", false, 413},
      {"depth 20,000 in a sign-up", "POST", "/auth/v1/signup",
       R"({"email":"deep2@example.com","password":"s3cret-pass","data":)" + nestedArrays(20'000) + "}", false, 400},
      {"a row of a table", "POST", "/rest/v1/parties?on_conflict=tenant_id,local_id",
       R"([{"tenant_id":")" + tenant + R"(","local_id":1,"data":)" + nestedArrays(100'000) + "}]", true, 400},
      {"a procedure's arguments", "POST", "/rest/v1/rpc/update_store_member", R"({"p":)" + nestedArrays(100'000) + "}",
       true, 400},
      {"a server function's body", "POST", "/functions/v1/send-email", R"({"x":)" + nestedArrays(100'000) + "}", true,
       400},
      {"a storage listing", "POST", "/storage/v1/object/list/backups", R"({"prefix":)" + nestedArrays(100'000) + "}",
       true, 400},
  };
  for (const Case& c : cases) {
    // An empty token means the request carries the public key only.
    auto client = CloudEnvironment::client(c.signedIn ? owner.accessToken : "");
    const auto reply = client.send(c.method, c.target, c.body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body.substr(0, 200);
    expectAlive();
  }
  // The same nesting within the limit is an ordinary row.
  auto client = CloudEnvironment::client(owner.accessToken);
  // Depth 100 inside a row's data is stored with 201, so the refusals above come from the depth
  // and not from nesting as such; merge-duplicates makes the on_conflict upsert tolerate an
  // existing row.
  const auto fine = client.send("POST", "/rest/v1/parties?on_conflict=tenant_id,local_id",
                                R"([{"tenant_id":")" + tenant + R"(","local_id":2,"data":{"a":)" + nestedArrays(100) + "}}]",
                                {{"Content-Type", "application/json"}, {"Prefer", "resolution=merge-duplicates"}});
  EXPECT_EQ(fine.status, 201) << fine.body;
}

TEST(HostileInput, ADeeplyNestedRealtimeFrameIsIgnored) {
  testing::WsClient socket(CloudEnvironment::port(), CloudEnvironment::apiKey());
  // sendText sends the raw text, so the 200,000-deep payload reaches the server without the client
  // building it as JSON.
  socket.sendText(R"({"topic":"phoenix","event":"heartbeat","ref":"1","payload":)" + nestedArrays(200'000) + "}");
  socket.send({{"topic", "phoenix"}, {"event", "heartbeat"}, {"ref", "2"}, {"payload", json::object()}});
  // The first reply must carry ref "2": the deep frame got no answer and the socket still serves
  // the next heartbeat.
  const auto beat = socket.waitFor("phx_reply", 5s, "phoenix");
  ASSERT_TRUE(beat);
  EXPECT_EQ((*beat)["ref"], "2");
  expectAlive();
}

TEST(HostileInput, AVeryLongAddressIsRefusedWithoutAPatternEngine) {
  const auto owner = CloudEnvironment::confirmedAccount("hostile.address@example.com");
  CloudEnvironment::createTenant(owner, "hostile address");
  auto client = CloudEnvironment::client(owner.accessToken);
  // The 30,000-character local part goes through the invite-member server function, which must
  // answer with its invalid_email refusal promptly and leave the server answering.
  const auto reply = client.send("POST", "/functions/v1/invite-member",
                                 json{{"email", std::string(30'000, 'a') + "@shop.example"}, {"role", "staff"}}.dump(),
                                 {{"Content-Type", "application/json"}});
  // The functions answer a refusal in their body, as the program expects.
  EXPECT_EQ(reply.json(), (json{{"ok", false}, {"error", "invalid_email"}})) << reply.body.substr(0, 200);
  expectAlive();
}

}  // namespace
}  // namespace kaveno::cloud
