/*
 * Exercises the /rest/v1 and /storage/v1 endpoints end to end, through HTTP clients from
 * CloudEnvironment that carry an owner's access token or none. Every test reaches the same two
 * shops through shops(), so rows written by one test stay visible to the tests that run after it.
 * The tests keep apart by using their own local_id ranges, or by counting what is already there.
 * Reads are checked by filter, order, paging and count headers, and writes by conflict targets and
 * Prefer resolutions. Isolation is checked by aiming one owner's requests at the other owner's
 * tenant, and errors by status, code and the message, details and hint fields.
 */
#include "cloud/jwt.h"
#include "cloud/pg.h"
#include "cloud/testing/cloud_environment.h"

#include <gtest/gtest.h>

namespace kaveno::cloud {
namespace {

using nlohmann::json;
using testing::CloudEnvironment;
using testing::urlEncode;

// Two shops with one owner each, made once for this file's tests.
struct TwoShops {
  testing::Account ownerA, ownerB;
  std::string tenantA, tenantB;
};

// A function-local static built by an immediately invoked lambda, so both accounts and tenants are
// created on the first call and reused by every later test. C++ runs that first initialisation
// only once, even if two callers arrive together.
const TwoShops& shops() {
  static TwoShops s = [] {
    TwoShops t;
    t.ownerA = CloudEnvironment::confirmedAccount("owner.a@example.com");
    t.ownerB = CloudEnvironment::confirmedAccount("owner.b@example.com");
    t.tenantA = CloudEnvironment::createTenant(t.ownerA, "متجر أ");
    t.tenantB = CloudEnvironment::createTenant(t.ownerB, "متجر ب");
    return t;
  }();
  return s;
}

// Builds the row shape the synced tables take: the tenant, the client's local id, a free-form data
// object, and an explicit null deleted_at so the row is sent as not deleted.
json envelope(const std::string& tenant, long long localId, const json& data) {
  return {{"tenant_id", tenant}, {"local_id", localId}, {"data", data}, {"deleted_at", nullptr}};
}

// merge-duplicates turns a POST carrying on_conflict into an upsert, and return=representation
// makes the reply carry the written rows, which the tests read for their count and synced_at.
const std::map<std::string, std::string> kMerge = {{"Prefer", "resolution=merge-duplicates,return=representation"}};

TEST(Rest, UpsertOnTenantAndLocalIdReplacesTheRow) {
  const auto& s = shops();
  auto c = CloudEnvironment::client(s.ownerA.accessToken);
  auto first = c.send("POST", "/rest/v1/categories?on_conflict=tenant_id,local_id",
                      json::array({envelope(s.tenantA, 1, {{"name", "مشروبات"}}), envelope(s.tenantA, 2, {{"name", "حلويات"}})}).dump(),
                      kMerge);
  ASSERT_EQ(first.status, 201) << first.body;
  ASSERT_EQ(first.json().size(), 2u);

  auto second = c.send("POST", "/rest/v1/categories?on_conflict=tenant_id,local_id",
                       envelope(s.tenantA, 1, {{"name", "مشروبات باردة"}}).dump(), kMerge);
  ASSERT_EQ(second.status, 201) << second.body;
  // Only local_id 1 is resent, so its synced_at must move forward. The values are compared as
  // strings, which holds only while both use one fixed-width timestamp format.
  EXPECT_GT(second.json()[0]["synced_at"].get<std::string>(), first.json()[0]["synced_at"].get<std::string>());

  // Ascending local_id puts 1 before 2; row 1 carries the upserted name and row 2 keeps the one
  // from the first batch.
  auto rows = c.send("GET", "/rest/v1/categories?select=local_id,data&tenant_id=eq." + s.tenantA + "&order=local_id.asc").json();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["data"]["name"], "مشروبات باردة");
  EXPECT_EQ(rows[1]["data"]["name"], "حلويات");

  // Ignoring duplicates keeps what is there; a plain insert conflicts.
  auto ignored = c.send("POST", "/rest/v1/categories?on_conflict=tenant_id,local_id",
                        envelope(s.tenantA, 2, {{"name", "لا"}}).dump(), {{"Prefer", "resolution=ignore-duplicates"}});
  // ignore-duplicates still answers 201 although the key exists and nothing changes; the read at
  // the end of the test shows the old name kept.
  EXPECT_EQ(ignored.status, 201);
  auto plain = c.send("POST", "/rest/v1/categories", envelope(s.tenantA, 2, {{"name", "لا"}}).dump());
  // Without on_conflict the same tenant and local id is a plain duplicate; 23505 is PostgreSQL's
  // unique_violation code, and the test expects it to surface as 409.
  EXPECT_EQ(plain.status, 409);
  EXPECT_EQ(plain.json()["code"], "23505");
  auto kept = c.send("GET", "/rest/v1/categories?select=data&local_id=eq.2&tenant_id=eq." + s.tenantA).json();
  EXPECT_EQ(kept[0]["data"]["name"], "حلويات");
}

TEST(Rest, SelectsFilterOrderAndLimitAsTheClientExpects) {
  const auto& s = shops();
  auto c = CloudEnvironment::client(s.ownerA.accessToken);
  json batch = json::array();
  for (int i = 1; i <= 6; ++i) batch.push_back(envelope(s.tenantA, 100 + i, {{"n", i}}));
  // Six parties, local ids 101 to 106, for tenant A; 104 is then soft-deleted by setting
  // deleted_at, so it stays a row and filters that ignore deleted_at still return it.
  ASSERT_EQ(c.send("POST", "/rest/v1/parties?on_conflict=tenant_id,local_id", batch.dump(), kMerge).status, 201);
  // A PATCH without return=representation answers 204 with no body.
  ASSERT_EQ(c.send("PATCH", "/rest/v1/parties?local_id=eq.104&tenant_id=eq." + s.tenantA,
                   json{{"deleted_at", "2024-05-01T10:00:00Z"}}.dump()).status, 204);

  // Runs one query on A's parties and collects local_id in reply order. It uses EXPECT, so one
  // failing case still lets the remaining cases run.
  auto ids = [&](const std::string& query) {
    std::vector<long long> out;
    auto r = c.send("GET", "/rest/v1/parties?select=local_id&tenant_id=eq." + s.tenantA + "&" + query);
    EXPECT_EQ(r.status, 200) << query << " " << r.body;
    for (const auto& row : r.json()) out.push_back(row["local_id"]);
    return out;
  };
  // Worked cases: neq.101 with limit 2 gives 102 and 103; offset 3 with limit 2 skips 101 to 103
  // and gives 104 and 105; in.(…) ignores the absent 999; the or case keeps 101 plus the only id
  // strictly between 104 and 106, which is 105. urlEncode carries the parentheses and commas of
  // the or syntax in the query string.
  struct Case {
    std::string query;
    std::vector<long long> expected;
  } cases[] = {
      {"local_id=gt.103&order=local_id.asc", {104, 105, 106}},
      {"local_id=gte.103&local_id=lt.105&order=local_id.desc", {104, 103}},
      {"local_id=neq.101&order=local_id.asc&limit=2", {102, 103}},
      {"order=local_id.asc&limit=2&offset=3", {104, 105}},
      {"local_id=in.(101,106,999)&order=local_id.asc", {101, 106}},
      {"deleted_at=not.is.null", {104}},
      {"deleted_at=is.null&local_id=lte.102&order=local_id.asc", {101, 102}},
      {"or=" + urlEncode("(local_id.eq.101,and(local_id.gt.104,local_id.lt.106))") + "&order=local_id.asc", {101, 105}},
      {"or=" + urlEncode("(local_id.eq.106,local_id.eq.102)") + "&order=local_id.desc", {106, 102}},
  };
  for (const auto& kase : cases) EXPECT_EQ(ids(kase.query), kase.expected) << kase.query;

  // The object Accept header asks for one object instead of an array. One match gives that object;
  // six matches make the test expect 406.
  auto single = c.send("GET", "/rest/v1/parties?select=local_id&local_id=eq.101&tenant_id=eq." + s.tenantA, "",
                       {{"Accept", "application/vnd.pgrst.object+json"}});
  EXPECT_EQ(single.json()["local_id"], 101);
  auto many = c.send("GET", "/rest/v1/parties?select=local_id&tenant_id=eq." + s.tenantA, "",
                     {{"Accept", "application/vnd.pgrst.object+json"}});
  EXPECT_EQ(many.status, 406);

  // local_id > 101 matches 102 to 106, five rows; offset 1 with limit 2 returns positions 1 and 2,
  // hence 1-2/5.
  auto counted = c.send("GET", "/rest/v1/parties?select=local_id&tenant_id=eq." + s.tenantA + "&local_id=gt.101&limit=2&offset=1",
                        "", {{"Prefer", "count=exact"}});
  EXPECT_EQ(counted.headers["Content-Range"], "1-2/5");
  // HEAD with an exact count reports all six rows at positions 0 through 5, and sends no body.
  auto head = c.send("HEAD", "/rest/v1/parties?tenant_id=eq." + s.tenantA, "", {{"Prefer", "count=exact"}});
  EXPECT_EQ(head.headers["Content-Range"], "0-5/6");
  EXPECT_TRUE(head.body.empty());

  // Unlike the soft delete of 104, DELETE removes 106, so gte.105 now yields only 105.
  ASSERT_EQ(c.send("DELETE", "/rest/v1/parties?local_id=eq.106&tenant_id=eq." + s.tenantA).status, 204);
  EXPECT_EQ(ids("local_id=gte.105&order=local_id.asc"), (std::vector<long long>{105}));
}

TEST(Rest, ErrorsAreShapedLikeTheHostedProduct) {
  const auto& s = shops();
  auto c = CloudEnvironment::client(s.ownerA.accessToken);
  // Each row pairs a request with the status and code it must produce: an unknown table, a filter
  // on an unknown column (42703, undefined_column), a value that can't be read as a number
  // (22P02), an unclosed or group, a body that isn't JSON, the migrations bookkeeping table
  // (answered like a missing table), and an unknown procedure.
  struct Case {
    std::string method, target, body;
    int status;
    std::string code;
  } cases[] = {
      {"GET", "/rest/v1/no_such_table", "", 404, "PGRST205"},
      {"GET", "/rest/v1/products?nope=eq.1", "", 400, "42703"},
      {"GET", "/rest/v1/products?local_id=eq.notanumber", "", 400, "22P02"},
      {"GET", "/rest/v1/products?or=(local_id.eq.1", "", 400, "PGRST100"},
      {"POST", "/rest/v1/products", "not json", 400, "PGRST102"},
      {"GET", "/rest/v1/schema_migrations", "", 404, "PGRST205"},
      {"POST", "/rest/v1/rpc/no_such_procedure", "{}", 404, "PGRST202"},
  };
  for (const auto& k : cases) {
    auto r = c.send(k.method, k.target, k.body);
    EXPECT_EQ(r.status, k.status) << k.target << " " << r.body;
    auto body = r.json();
    EXPECT_EQ(body.value("code", ""), k.code) << k.target;
    // contains checks only that each field is present; it may hold no text.
    for (const char* field : {"message", "details", "hint"}) EXPECT_TRUE(body.contains(field)) << k.target << field;
  }
}

TEST(Rest, OneTenantCanNeitherReadNorWriteAnothersRows) {
  const auto& s = shops();
  auto a = CloudEnvironment::client(s.ownerA.accessToken);
  auto b = CloudEnvironment::client(s.ownerB.accessToken);
  // B's product 7, with stock 4, is the row every write by A below tries to reach.
  ASSERT_EQ(b.send("POST", "/rest/v1/products?on_conflict=tenant_id,local_id",
                   json{{"tenant_id", s.tenantB}, {"local_id", 7}, {"data", {{"name", "سر"}}}, {"stock", 4}}.dump(),
                   kMerge).status, 201);

  // Reads: the row is simply not there for A, whatever the filter says.
  EXPECT_EQ(a.send("GET", "/rest/v1/products?tenant_id=eq." + s.tenantB).json().size(), 0u);
  // Row security hides B's tenant and membership rows too, so A can't even learn they exist.
  EXPECT_EQ(a.send("GET", "/rest/v1/tenants?id=eq." + s.tenantB).json().size(), 0u);
  EXPECT_EQ(a.send("GET", "/rest/v1/store_users?tenant_id=eq." + s.tenantB).json().size(), 0u);

  // Writes into B: insert, upsert over B's row, patch and delete.
  auto insert = a.send("POST", "/rest/v1/products", envelope(s.tenantB, 8, {{"name", "x"}}).dump());
  EXPECT_EQ(insert.status, 403);
  EXPECT_EQ(insert.json()["code"], "42501");
  EXPECT_EQ(a.send("POST", "/rest/v1/products?on_conflict=tenant_id,local_id", envelope(s.tenantB, 7, {{"name", "x"}}).dump(),
                   kMerge).status, 403);
  // PATCH and DELETE aimed at B answer 204 because row security leaves them no rows; B's read at
  // the end shows nothing changed.
  EXPECT_EQ(a.send("PATCH", "/rest/v1/products?tenant_id=eq." + s.tenantB, json{{"data", {{"name", "x"}}}}.dump()).status, 204);
  EXPECT_EQ(a.send("DELETE", "/rest/v1/products?tenant_id=eq." + s.tenantB).status, 204);
  // Moving one's own row into B is refused too.
  a.send("POST", "/rest/v1/products?on_conflict=tenant_id,local_id", envelope(s.tenantA, 9, {{"name", "mine"}}).dump(), kMerge);
  // The update finds A's own row 9, but the new value names B, and the test expects 403.
  EXPECT_EQ(a.send("PATCH", "/rest/v1/products?local_id=eq.9", json{{"tenant_id", s.tenantB}}.dump()).status, 403);
  // Nor can A make itself a member of B.
  EXPECT_EQ(a.send("POST", "/rest/v1/store_users",
                   json{{"tenant_id", s.tenantB}, {"auth_user_id", s.ownerA.userId}, {"role", "owner"}}.dump()).status, 403);

  // After all of A's attempts, B reads back its one row with the original name and stock.
  auto left = b.send("GET", "/rest/v1/products?select=local_id,data,stock&tenant_id=eq." + s.tenantB).json();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["data"]["name"], "سر");
  EXPECT_EQ(left[0]["stock"], 4);

}

// Procedures are SQL functions added by migrations; these stand-ins are made
// by the test itself to show how any of them is called.
void createProbeProcedures() {
  // The static flag runs the script once per process, and create or replace lets it run against a
  // database that already holds the functions. It uses its own superuser connection instead of the
  // REST endpoints.
  static bool made = [] {
    PgConnection db(CloudEnvironment::superuserUrl());
    // probe_count and probe_rows read products, probe_wipe deletes and reports the row count from
    // get diagnostics, and probe_refuse raises with a hint. None is declared security definer, so
    // each runs with the rights and row policies of its caller.
    db.execScript(R"sql(
      create or replace function public.probe_count(p_tenant_id uuid) returns bigint
        language sql stable as $$ select count(*) from public.products where tenant_id = p_tenant_id $$;
      create or replace function public.probe_rows(p_tenant_id uuid, p_min bigint default 0)
        returns setof public.products language sql stable as
        $$ select * from public.products where tenant_id = p_tenant_id and local_id >= p_min order by local_id $$;
      create or replace function public.probe_wipe(p_tenant_id uuid) returns jsonb language plpgsql as $$
        declare n int;
        begin
          delete from public.products where tenant_id = p_tenant_id;
          get diagnostics n = row_count;
          return jsonb_build_object('ok', n > 0, 'deleted', n);
        end $$;
      create or replace function public.probe_refuse(p_reason text) returns void language plpgsql as $$
        begin raise exception '%', p_reason using hint = 'probe'; end $$;
    )sql");
    return true;
  }();
  (void)made;
}

TEST(Rest, ProceduresRunWithTheCallersRights) {
  createProbeProcedures();
  const auto& s = shops();
  auto a = CloudEnvironment::client(s.ownerA.accessToken);
  auto b = CloudEnvironment::client(s.ownerB.accessToken);
  json rows = json::array();
  for (int i = 1; i <= 3; ++i) rows.push_back(envelope(s.tenantB, 500 + i, {{"i", i}}));
  // B adds products 501 to 503.
  ASSERT_EQ(b.send("POST", "/rest/v1/products?on_conflict=tenant_id,local_id", rows.dump(), kMerge).status, 201);

  // own is counted rather than fixed at 3, because B's product 7 from the isolation test may
  // already exist, depending on test order.
  auto own = b.send("GET", "/rest/v1/products?select=local_id&tenant_id=eq." + s.tenantB).json().size();
  // A calls the same functions with B's tenant id, but row security hides B's rows: the count is
  // 0, the list is empty, and the wipe deletes nothing. An argument name the function doesn't have
  // matches no procedure, hence 404.
  struct Case {
    std::string who;
    testing::HttpClient* client;
    std::string procedure;
    json args;
    int status;
    std::string body;
  } cases[] = {
      {"B counts its own", &b, "probe_count", {{"p_tenant_id", s.tenantB}}, 200, std::to_string(own)},
      {"A counts B's", &a, "probe_count", {{"p_tenant_id", s.tenantB}}, 200, "0"},
      {"A lists B's", &a, "probe_rows", {{"p_tenant_id", s.tenantB}}, 200, "[]"},
      {"A wipes B's", &a, "probe_wipe", {{"p_tenant_id", s.tenantB}}, 200, R"({"deleted":0,"ok":false})"},
      {"unknown argument", &a, "probe_count", {{"tenant", s.tenantB}}, 404, ""},
  };
  for (auto& c : cases) {
    auto r = c.client->send("POST", "/rest/v1/rpc/" + c.procedure, c.args.dump());
    EXPECT_EQ(r.status, c.status) << c.who << " " << r.body;
    if (!c.body.empty()) {
      EXPECT_EQ(r.json(), json::parse(c.body)) << c.who;
    }
  }
  // p_min 502 keeps 502 and 503 in local_id order; when p_min is omitted it defaults to 0 and all
  // three rows are returned.
  auto listed = b.send("POST", "/rest/v1/rpc/probe_rows", json{{"p_tenant_id", s.tenantB}, {"p_min", 502}}.dump()).json();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["local_id"], 502);
  // A raise exception without its own code has SQLSTATE P0001; its message and hint must reach the
  // error body unchanged, with status 400.
  auto refused = a.send("POST", "/rest/v1/rpc/probe_refuse", json{{"p_reason", "no tenant"}}.dump());
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json()["code"], "P0001");
  EXPECT_EQ(refused.json()["message"], "no tenant");
  EXPECT_EQ(refused.json()["hint"], "probe");
  // With no token the call is refused with 401.
  EXPECT_EQ(CloudEnvironment::client().send("POST", "/rest/v1/rpc/probe_count", json{{"p_tenant_id", s.tenantB}}.dump()).status, 401);
  // B's row count is unchanged, which shows A's wipe deleted nothing.
  EXPECT_EQ(b.send("GET", "/rest/v1/products?tenant_id=eq." + s.tenantB).json().size(), own);
}

TEST(Rest, AnonymousForgedAndExpiredTokensGetNothing) {
  const auto& s = shops();
  // Seconds since the epoch, the unit of the exp claim.
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  json claims = {{"sub", s.ownerA.userId}, {"role", "authenticated"}, {"aud", "authenticated"}};
  json expired = claims;
  // Ten seconds in the past. fresh expires ten minutes ahead, so forged fails only on its
  // signature.
  expired["exp"] = now - 10;
  json fresh = claims;
  fresh["exp"] = now + 600;
  std::string forged = signJwt(fresh, "some-other-secret-that-is-long-enough");
  std::string stale = signJwt(expired, CloudEnvironment::jwtSecret());
  // Each bad token must give 401 on both read and write instead of being treated as anonymous.
  for (const auto& token : {forged, stale, std::string("garbage")}) {
    auto c = CloudEnvironment::client(token);
    auto r = c.send("GET", "/rest/v1/products?tenant_id=eq." + s.tenantA);
    EXPECT_EQ(r.status, 401) << r.body;
    EXPECT_EQ(c.send("POST", "/rest/v1/products", envelope(s.tenantA, 50, {}).dump()).status, 401);
  }
  // Anonymous callers see no tenant rows and cannot write them.
  auto anon = CloudEnvironment::client();
  // An anonymous read of products is refused with 401, not answered with an empty list.
  EXPECT_EQ(anon.send("GET", "/rest/v1/products").status, 401);
  EXPECT_EQ(anon.send("POST", "/rest/v1/products", envelope(s.tenantA, 50, {}).dump()).status, 401);
  // Error reports and the splash row are open to everyone.
  EXPECT_EQ(anon.send("POST", "/rest/v1/client_errors", json{{"message", "boom"}, {"context", "window.onerror"}}.dump()).status, 201);
  EXPECT_EQ(anon.send("GET", "/rest/v1/admin_splash_settings").status, 200);
}

TEST(Rest, TenantSettingsUpsertOnTheirKey) {
  const auto& s = shops();
  auto c = CloudEnvironment::client(s.ownerA.accessToken);
  // Two upserts keyed on tenant_id alone, with no representation requested; the second must
  // replace the first.
  for (const char* theme : {"dark", "light"}) {
    auto r = c.send("POST", "/rest/v1/tenant_settings?on_conflict=tenant_id",
                    json{{"tenant_id", s.tenantA}, {"data", {{"appearance", {{"theme", theme}}}}}}.dump(),
                    {{"Prefer", "resolution=merge-duplicates"}});
    ASSERT_EQ(r.status, 201) << r.body;
  }
  auto rows = c.send("GET", "/rest/v1/tenant_settings?select=data&tenant_id=eq." + s.tenantA).json();
  // One row per tenant, holding the last written theme.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["data"]["appearance"]["theme"], "light");
  auto b = CloudEnvironment::client(s.ownerB.accessToken);
  EXPECT_EQ(b.send("GET", "/rest/v1/tenant_settings?tenant_id=eq." + s.tenantA).json().size(), 0u);
}

TEST(Storage, FilesStayWithinTheirTenant) {
  const auto& s = shops();
  auto a = CloudEnvironment::client(s.ownerA.accessToken);
  auto b = CloudEnvironment::client(s.ownerB.accessToken);
  // The length constructor keeps the leading NUL, where a C string would end. Splitting the
  // literal stops the \xff escape from taking the following b as one more hex digit. That gives
  // nine bytes, and ten once "2" is appended.
  std::string bytes("\x00\x01\xff" "backup", 9);
  std::string path = "/storage/v1/object/backups/" + s.tenantA + "/2024/backup.json";
  ASSERT_EQ(a.send("POST", path, bytes, {{"Content-Type", "application/octet-stream"}}).status, 200);
  // A second POST to an existing path without x-upsert is a conflict.
  EXPECT_EQ(a.send("POST", path, "again", {{"Content-Type", "text/plain"}}).status, 409);
  ASSERT_EQ(a.send("POST", path, bytes + "2", {{"Content-Type", "application/octet-stream"}, {"x-upsert", "true"}}).status, 200);
  EXPECT_EQ(a.send("GET", path).body, bytes + "2");
  // The authenticated route serves the same object.
  EXPECT_EQ(a.send("GET", "/storage/v1/object/authenticated/backups/" + s.tenantA + "/2024/backup.json").body, bytes + "2");

  // With the tenant prefix, the listing shows folder 2024 as one entry with a null id instead of
  // the file. Inside that folder it shows the file with its size of 10 bytes.
  auto listing = a.send("POST", "/storage/v1/object/list/backups", json{{"prefix", s.tenantA}}.dump()).json();
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_EQ(listing[0]["name"], "2024");
  EXPECT_TRUE(listing[0]["id"].is_null());
  auto inner = a.send("POST", "/storage/v1/object/list/backups", json{{"prefix", s.tenantA + "/2024/"}}.dump()).json();
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0]["name"], "backup.json");
  EXPECT_EQ(inner[0]["metadata"]["size"], 10);

  // B can neither read, list, overwrite, delete nor plant files in A's folder.
  EXPECT_EQ(b.send("GET", path).status, 404);
  EXPECT_EQ(b.send("POST", "/storage/v1/object/list/backups", json{{"prefix", s.tenantA}}.dump()).json().size(), 0u);
  // EXPECT_NE checks only that no write succeeds, whatever refusal status it gets.
  EXPECT_NE(b.send("POST", path, "evil", {{"x-upsert", "true"}, {"Content-Type", "text/plain"}}).status, 200);
  EXPECT_NE(b.send("POST", "/storage/v1/object/backups/" + s.tenantA + "/planted.txt", "evil",
                   {{"Content-Type", "text/plain"}}).status, 200);
  // B's delete answers 404, as if the object were absent.
  EXPECT_EQ(b.send("DELETE", path).status, 404);
  EXPECT_EQ(CloudEnvironment::client().send("GET", path).status, 403);
  // A dot-dot segment is refused with 400; an unknown bucket gets 404.
  EXPECT_EQ(a.send("GET", "/storage/v1/object/backups/" + s.tenantA + "/../x").status, 400);
  EXPECT_EQ(a.send("GET", "/storage/v1/object/secrets/" + s.tenantA + "/x").status, 404);

  EXPECT_EQ(a.send("GET", path).body, bytes + "2");
  // The bulk delete returns the removed objects, one here, after which the path answers 404.
  EXPECT_EQ(a.send("DELETE", "/storage/v1/object/backups", json{{"prefixes", {s.tenantA + "/2024/backup.json"}}}.dump())
                .json().size(), 1u);
  EXPECT_EQ(a.send("GET", path).status, 404);
}

}  // namespace
}  // namespace kaveno::cloud
