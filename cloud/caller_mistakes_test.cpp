// A request that is wrong (a number where text belongs, a query larger than
// PostgreSQL takes, a procedure that is none) is the caller's mistake: a 4xx
// in the area's own error shape, never a 500.

#include "cloud/pg.h"
#include "cloud/testing/cloud_environment.h"

#include <gtest/gtest.h>

#include <set>

namespace kaveno::cloud {
namespace {

using nlohmann::json;
using testing::CloudEnvironment;
using testing::Reply;

// An owner account plus the tenant it created, shared by every test in this file.
struct Shop {
  testing::Account owner;
  std::string tenant;
};

const Shop& shop() {
  // A function-local static builds this once, on the first call, so all tests reuse one account
  // and one tenant. The tenant is filled in after the account exists because createTenant takes
  // the owner.
  static Shop s = [] {
    Shop x{CloudEnvironment::confirmedAccount("mistakes.owner@example.com"), {}};
    x.tenant = CloudEnvironment::createTenant(x.owner, "mistakes");
    return x;
  }();
  return s;
}

// The error body each area answers with (see the server's errorBody).
void expectShapedError(const std::string& area, const Reply& r, const std::string& label) {
  auto body = r.json();
  ASSERT_TRUE(body.is_object()) << label << ": " << r.body;
  // auth needs a string error_code and a non-empty msg. storage needs statusCode equal to the HTTP
  // status written as a string, such as "400", plus a message. Every other area needs a string
  // code, a message, and details and hint keys present.
  if (area == "auth") {
    EXPECT_TRUE(body["error_code"].is_string()) << label << ": " << r.body;
    EXPECT_FALSE(body.value("msg", "").empty()) << label << ": " << r.body;
  } else if (area == "storage") {
    EXPECT_EQ(body["statusCode"], std::to_string(r.status)) << label << ": " << r.body;
    EXPECT_FALSE(body.value("message", "").empty()) << label << ": " << r.body;
  } else {
    EXPECT_TRUE(body["code"].is_string()) << label << ": " << r.body;
    EXPECT_FALSE(body.value("message", "").empty()) << label << ": " << r.body;
    EXPECT_TRUE(body.contains("details") && body.contains("hint")) << label << ": " << r.body;
  }
}

std::string repeated(const std::string& item, int n, const std::string& separator) {
  // Joins n copies of item with the separator: repeated("id", 3, ",") gives "id,id,id", and n of
  // zero gives an empty string.
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? separator : "") + item;
  return out;
}

TEST(CallerMistakes, WrongJsonTypesAndOversizedQueriesAnswer400) {
  const auto& s = shop();
  const std::string list = "/storage/v1/object/list/backups";
  const std::string parties = "/rest/v1/parties?";
  // Builds one parties row for this shop's tenant. Two rows with the same localId collide on the
  // tenant_id,local_id key.
  auto row = [&](long long localId) {
    return json{{"tenant_id", s.tenant}, {"local_id", localId}, {"data", json::object()}};
  };
  struct Case {
    std::string area;
    std::string method;
    std::string target;
    std::string body;
    bool signedIn;
  } cases[] = {
      {"auth", "POST", "/auth/v1/signup", R"({"email":5,"password":"s3cret-pass"})", false},
      {"auth", "POST", "/auth/v1/signup", R"({"email":"mistakes.new@example.com","password":123456})", false},
      {"auth", "POST", "/auth/v1/token?grant_type=password", json{{"email", s.owner.email}, {"password", 5}}.dump(),
       false},
      {"auth", "POST", "/auth/v1/token?grant_type=refresh_token", R"({"refresh_token":5})", false},
      {"auth", "POST", "/auth/v1/token?grant_type=pkce", R"({"auth_code":5,"code_verifier":"v"})", false},
      {"auth", "POST", "/auth/v1/verify", R"({"type":"signup","token_hash":5})", false},
      {"auth", "POST", "/auth/v1/verify", R"({"type":"signup","token":5})", false},
      {"auth", "POST", "/auth/v1/verify", R"({"type":["signup"],"token_hash":"x"})", false},
      {"auth", "POST", "/auth/v1/verify", R"({"type":"signup","token_hash":"x","email":{}})", false},
      {"auth", "POST", "/auth/v1/recover", R"({"email":["a@example.com"]})", false},
      {"auth", "POST", "/auth/v1/otp", R"({"email":"mistakes.otp@example.com","create_user":"yes"})", false},
      {"auth", "POST", "/auth/v1/resend", R"({"type":5,"email":"a@example.com"})", false},
      {"auth", "PUT", "/auth/v1/user", R"({"password":5})", true},
      {"auth", "PUT", "/auth/v1/user", R"({"email":false})", true},
      {"storage", "POST", list, R"({"limit":"10"})", true},
      {"storage", "POST", list, R"({"limit":1.5})", true},
      {"storage", "POST", list, R"({"offset":"x"})", true},
      {"storage", "POST", list, R"({"sortBy":"name"})", true},
      {"storage", "POST", list, R"({"sortBy":{"column":"name","order":5}})", true},
      {"storage", "POST", list, R"({"prefix":5})", true},
      {"storage", "POST", list, R"({"search":{}})", true},
      {"rest", "GET", parties + "select=" + repeated("id", 2000, ","), "", true},
      {"rest", "GET", parties + "select=" + repeated("a", 2000, ","), "", true},
      {"rest", "GET", parties + "order=" + repeated("local_id", 200, ","), "", true},
      {"rest", "GET", parties + repeated("local_id=gt.0", 200, "&"), "", true},
      {"rest", "GET", parties + "local_id=in.(" + repeated("1", 1500, ",") + ")", "", true},
      {"rest", "GET",
       parties + "or=" + testing::urlEncode("(" + repeated("or(local_id.eq.1", 30, ",") + std::string(31, ')')), "",
       true},
      // No unique key is named by data; a batch may not write one row twice.
      {"rest", "POST", parties + "on_conflict=data", json::array({row(1)}).dump(), true},
      {"rest", "POST", parties + "on_conflict=tenant_id,local_id", json::array({row(2), row(2)}).dump(), true},
  };
  for (const auto& c : cases) {
    // Target and body are each cut to 80 characters in the label, since some targets hold
    // thousands of repeated items.
    const std::string label = c.method + " " + c.target.substr(0, 80) + " " + c.body.substr(0, 80);
    auto client = CloudEnvironment::client(c.signedIn ? s.owner.accessToken : "");
    std::map<std::string, std::string> headers;
    // Cases naming on_conflict are sent as merge-duplicates upserts, so their 400 must come from
    // the conflict target or the duplicate rows and not from a plain insert.
    if (c.target.find("on_conflict") != std::string::npos) headers["Prefer"] = "resolution=merge-duplicates";
    auto r = client.send(c.method, c.target, c.body, headers);
    EXPECT_EQ(r.status, 400) << label << ": " << r.body.substr(0, 300);
    expectShapedError(c.area, r, label);
  }
  // A closing health check shows the server still answers after the whole batch of bad requests.
  EXPECT_EQ(CloudEnvironment::client().send("GET", "/auth/v1/health").status, 200);
}

TEST(CallerMistakes, OutOfRangeListingNumbersAreKeptInRange) {
  const auto& s = shop();
  auto c = CloudEnvironment::client(s.owner.accessToken);
  // The first limit is 2^64 - 1, above any signed 64-bit integer. A zero limit with a negative
  // offset, and a null limit, are also sent. Each must be clamped or defaulted and still give 200
  // with a JSON array.
  for (const std::string body :
       {R"({"limit":18446744073709551615})", R"({"limit":0,"offset":-3})", R"({"limit":null})"}) {
    auto r = c.send("POST", "/storage/v1/object/list/backups", body);
    EXPECT_EQ(r.status, 200) << body << ": " << r.body;
    EXPECT_TRUE(r.json().is_array()) << body;
  }
}

// Server functions answer refusals in their own body, whatever the types.
TEST(CallerMistakes, ServerFunctionsRefuseWrongTypesInTheirBody) {
  const auto& s = shop();
  auto c = CloudEnvironment::client(s.owner.accessToken);
  struct Case {
    std::string function;
    json body;
    json answer;
  } cases[] = {
      {"invite-member",
       {{"email", 5}, {"role", "staff"}, {"branch_local_id", 1}},
       {{"ok", false}, {"error", "invalid_email"}}},
      {"invite-member", {{"email", "x@example.com"}, {"role", {"staff"}}, {"branch_local_id", 1}},
       {{"ok", false}, {"error", "invalid_role"}}},
      {"remove-member", {{"member_id", 1e300}}, {{"ok", false}, {"error", "forbidden"}}},
      {"remove-member", {{"member_id", "1"}}, {{"ok", false}, {"error", "forbidden"}}},
  };
  // Each function must answer 200 with ok false and a named error even when a field has the wrong
  // JSON type. The cases send a number for email, an array for role, and a huge number or a string
  // for member_id.
  for (const auto& k : cases) {
    auto r = c.send("POST", "/functions/v1/" + k.function, k.body.dump());
    EXPECT_EQ(r.status, 200) << k.body.dump() << ": " << r.body;
    EXPECT_EQ(r.json(), k.answer) << k.body.dump();
  }
}

// Trigger functions used to answer 500 ("can only be called as triggers")
// when called as procedures.
TEST(CallerMistakes, TriggerFunctionsAreNoProcedures) {
  const auto& s = shop();
  PgConnection db(CloudEnvironment::superuserUrl());
  // Lists every trigger-returning function in the public schema, along with whether anon and
  // authenticated may execute it. has_function_privilege comes back as t or f, so the two joined
  // together must read ff.
  auto triggers = db.exec("select p.proname, has_function_privilege('anon', p.oid, 'execute'), "
                          "has_function_privilege('authenticated', p.oid, 'execute') from pg_proc p "
                          "where p.pronamespace = 'public'::regnamespace and p.prorettype = 'trigger'::regtype");
  std::set<std::string> names;
  for (int i = 0; i < triggers.rows(); ++i) {
    names.insert(triggers.text(i, 0));
    EXPECT_EQ(triggers.text(i, 1) + triggers.text(i, 2), "ff")
        << triggers.text(i, 0) << " is executable by anon/authenticated";
  }
  // If the query matched nothing, the privilege and rpc checks would pass vacuously. Requiring
  // these known triggers guards against that.
  for (const char* known : {"tenants_add_owner", "stamp_synced_at", "notify_row_change", "apply_treasury_movement"})
    EXPECT_TRUE(names.count(known)) << known;
  // Each trigger is also called through the rpc route, once signed in and once anonymously, and
  // must answer with a 4xx status, never a 5xx.
  for (const auto& name : names) {
    for (const std::string& bearer : {s.owner.accessToken, std::string()}) {
      auto r = CloudEnvironment::client(bearer).send("POST", "/rest/v1/rpc/" + name, "{}");
      EXPECT_GE(r.status, 400) << name << ": " << r.body;
      EXPECT_LT(r.status, 500) << name << ": " << r.body;
    }
  }

  // Of the schema's own functions, anonymous callers may run only the one
  // their row policies and realtime joins ask for.
  auto anon = db.exec("select string_agg(p.proname, ',' order by p.proname) from pg_proc p "
                      "where p.pronamespace = 'public'::regnamespace "
                      "and p.proowner = (select datdba from pg_database where datname = current_database()) "
                      "and has_function_privilege('anon', p.oid, 'execute')");
  // Only functions owned by the database's owner are counted, so functions owned by other roles do
  // not count, and the aggregate must be exactly is_tenant_member.
  EXPECT_EQ(anon.text(0, 0), "is_tenant_member");
}

}  // namespace
}  // namespace kaveno::cloud
