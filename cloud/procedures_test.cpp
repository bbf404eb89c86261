/*
 * Drives the upsert_product_data and delete_my_tenant_data procedures through the REST API as
 * owners, staff, strangers, account holders without a shop and anonymous callers, then checks the
 * outcome directly in PostgreSQL as the superuser. Each test makes its own accounts and tenants
 * through CloudEnvironment, so tests do not share rows. The two helpers, rowsOf and addMember,
 * work outside the API so the checks and setup are not shaped by what row security or the
 * procedures allow.
 */
#include "cloud/pg.h"
#include "cloud/testing/cloud_environment.h"

#include <gtest/gtest.h>

namespace kaveno::cloud {
namespace {

using nlohmann::json;
using testing::CloudEnvironment;

// Sent with on_conflict=tenant_id,local_id so a bulk POST becomes an upsert on the envelope key
// and returns the stored rows.
const std::map<std::string, std::string> kMerge = {{"Prefer", "resolution=merge-duplicates,return=representation"}};

// Builds the row shape shared by the envelope tables: tenant, the client's local id and free-form
// data.
json envelope(const std::string& tenant, long long localId, const json& data) {
  return {{"tenant_id", tenant}, {"local_id", localId}, {"data", data}};
}

// Counts rows of one tenant as the superuser, so the check does not depend on
// what row security lets any caller see.
long long rowsOf(const std::string& table, const std::string& tenant) {
  PgConnection db(CloudEnvironment::superuserUrl());
  // The table name is concatenated because identifiers cannot be bound as parameters; callers pass
  // only fixed table names. count(*) arrives as text, so "2" parses to 2.
  return std::stoll(db.exec("select count(*) from public." + table + " where tenant_id = $1", {tenant}).text(0, 0));
}

// Writes the membership row directly, giving a second account a role in an existing tenant without
// going through any invite flow.
void addMember(const std::string& tenant, const std::string& userId, const std::string& role) {
  PgConnection db(CloudEnvironment::superuserUrl());
  db.exec("insert into public.store_users (tenant_id, auth_user_id, role) values ($1, $2, $3)", {tenant, userId, role});
}

TEST(Procedures, MemberUpsertsAProductAndReadsItBackWithStock) {
  auto owner = CloudEnvironment::confirmedAccount("rpc.upsert.owner@example.com");
  auto tenant = CloudEnvironment::createTenant(owner, "rpc upsert");
  auto c = CloudEnvironment::client(owner.accessToken);

  // First upsert creates local id 42 with stock 7.5, a non-ASCII name and a stamp far in the past.
  auto first = c.send("POST", "/rest/v1/rpc/upsert_product_data",
                      json{{"p_tenant_id", tenant}, {"p_local_id", 42}, {"p_data", {{"name", "قهوة"}, {"price", 12.5}}},
                           {"p_stock", 7.5}, {"p_synced_at", "2001-01-01T00:00:00Z"}}.dump());
  ASSERT_EQ(first.status, 200) << first.body;
  // The procedure answers only with ok, not with the stored row.
  EXPECT_EQ(first.json(), (json{{"ok", true}}));

  // Soft-delete it, then upsert again: the row is revived with the new data.
  ASSERT_EQ(c.send("PATCH", "/rest/v1/products?local_id=eq.42&tenant_id=eq." + tenant,
                   json{{"deleted_at", "2024-05-01T10:00:00Z"}}.dump()).status, 204);
  // Same local id after the soft delete, with a new name and a different stock of 3.
  auto second = c.send("POST", "/rest/v1/rpc/upsert_product_data",
                       json{{"p_tenant_id", tenant}, {"p_local_id", 42}, {"p_data", {{"name", "قهوة تركية"}}},
                            {"p_stock", 3}, {"p_synced_at", "2001-01-01T00:00:00Z"}}.dump());
  ASSERT_EQ(second.status, 200) << second.body;

  // Read back as the owner through REST, so row security applies; a single row shows the second
  // call revived the row rather than adding one.
  auto rows = c.send("GET", "/rest/v1/products?select=local_id,data,stock,deleted_at,synced_at&tenant_id=eq." + tenant).json();
  ASSERT_EQ(rows.size(), 1u) << rows.dump();
  EXPECT_EQ(rows[0]["data"]["name"], "قهوة تركية");
  // Stock of an existing product moves only by inventory movements.
  EXPECT_EQ(rows[0]["stock"], 7.5);
  EXPECT_TRUE(rows[0]["deleted_at"].is_null());
  // The passed stamp is ignored; the server stamps it.
  EXPECT_GT(rows[0]["synced_at"].get<std::string>(), std::string("2020"));
}

// The stranger owns a shop of their own, so this shows that membership in one tenant grants
// nothing in another.
TEST(Procedures, NonMemberCannotUpsertIntoAnotherTenant) {
  auto owner = CloudEnvironment::confirmedAccount("rpc.victim.owner@example.com");
  auto tenant = CloudEnvironment::createTenant(owner, "victim");
  auto stranger = CloudEnvironment::confirmedAccount("rpc.stranger@example.com");
  CloudEnvironment::createTenant(stranger, "stranger's own shop");

  auto r = CloudEnvironment::client(stranger.accessToken)
               .send("POST", "/rest/v1/rpc/upsert_product_data",
                     json{{"p_tenant_id", tenant}, {"p_local_id", 1}, {"p_data", {{"name", "x"}}}, {"p_stock", 1},
                          {"p_synced_at", nullptr}}.dump());
  // The refusal must surface as 403 with PostgreSQL's message, and the superuser count confirms
  // nothing was written.
  EXPECT_EQ(r.status, 403) << r.body;
  EXPECT_NE(r.json().value("message", "").find("permission denied"), std::string::npos) << r.body;
  EXPECT_EQ(rowsOf("products", tenant), 0);

  // Without a session the procedure is not even callable.
  auto anon = CloudEnvironment::client().send(
      "POST", "/rest/v1/rpc/upsert_product_data",
      json{{"p_tenant_id", tenant}, {"p_local_id", 1}, {"p_data", json::object()}, {"p_stock", 1}}.dump());
  // Any client or server error passes here; only the absence of a row is checked strictly.
  EXPECT_GE(anon.status, 400);
  EXPECT_EQ(rowsOf("products", tenant), 0);
}

// Tenant A gets two rows per envelope table and B one, so after A's reset the counts 0 and 1 show
// exactly which tenant was emptied.
TEST(Procedures, OwnerResetEmptiesOnlyTheirTenantAndStampsResetAt) {
  auto ownerA = CloudEnvironment::confirmedAccount("rpc.reset.a@example.com");
  auto ownerB = CloudEnvironment::confirmedAccount("rpc.reset.b@example.com");
  auto tenantA = CloudEnvironment::createTenant(ownerA, "reset a");
  auto tenantB = CloudEnvironment::createTenant(ownerB, "reset b");
  auto a = CloudEnvironment::client(ownerA.accessToken);
  auto b = CloudEnvironment::client(ownerB.accessToken);
  for (const std::string table : {"products", "sales", "parties", "branches"}) {
    ASSERT_EQ(a.send("POST", "/rest/v1/" + table + "?on_conflict=tenant_id,local_id",
                     json::array({envelope(tenantA, 1, {{"n", 1}}), envelope(tenantA, 2, {{"n", 2}})}).dump(), kMerge).status,
              201);
    ASSERT_EQ(b.send("POST", "/rest/v1/" + table + "?on_conflict=tenant_id,local_id",
                     json::array({envelope(tenantB, 1, {{"n", 1}})}).dump(), kMerge).status,
              201);
  }
  // A tenant_settings row and a settings row are added so the reset can be seen to clear the
  // settings tables as well.
  ASSERT_EQ(a.send("POST", "/rest/v1/tenant_settings", json{{"tenant_id", tenantA}, {"data", {{"x", 1}}}}.dump()).status, 201);
  ASSERT_EQ(a.send("POST", "/rest/v1/settings", json{{"id", "general"}, {"tenant_id", tenantA}}.dump()).status, 201);

  // The body names no tenant; the procedure finds the caller's tenant on its own, as the
  // no-membership test below relies on.
  auto r = a.send("POST", "/rest/v1/rpc/delete_my_tenant_data", "{}");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["ok"], true);
  ASSERT_TRUE(r.json()["reset_at"].is_string()) << r.body;

  for (const std::string table : {"products", "sales", "parties", "branches", "settings", "tenant_settings"})
    EXPECT_EQ(rowsOf(table, tenantA), 0) << table;
  for (const std::string table : {"products", "sales", "parties", "branches"}) EXPECT_EQ(rowsOf(table, tenantB), 1) << table;

  // Checked as the superuser: PostgreSQL renders booleans as "t" and counts as text.
  PgConnection db(CloudEnvironment::superuserUrl());
  auto t = db.exec("select reset_at is not null, (select count(*) from public.store_users where tenant_id = $1) "
                   "from public.tenants where id = $1", {tenantA});
  ASSERT_EQ(t.rows(), 1);  // the tenant row stays
  EXPECT_EQ(t.text(0, 0), "t");
  EXPECT_EQ(t.text(0, 1), "1");  // and so does the membership
  // B was not reset, so its reset_at stays null.
  EXPECT_EQ(db.exec("select reset_at is null from public.tenants where id = $1", {tenantB}).text(0, 0), "t");
}

TEST(Procedures, CashierCannotResetTheShop) {
  auto owner = CloudEnvironment::confirmedAccount("rpc.cashier.owner@example.com");
  auto tenant = CloudEnvironment::createTenant(owner, "with cashier");
  auto cashier = CloudEnvironment::confirmedAccount("rpc.cashier@example.com");
  // The cashier joins with the staff role, which the procedure must refuse.
  addMember(tenant, cashier.userId, "staff");
  ASSERT_EQ(CloudEnvironment::client(owner.accessToken)
                .send("POST", "/rest/v1/products", envelope(tenant, 5, {{"name", "keep"}}).dump())
                .status,
            201);

  // Refused with an insufficient privileges message; the product survives and reset_at stays null.
  auto r = CloudEnvironment::client(cashier.accessToken).send("POST", "/rest/v1/rpc/delete_my_tenant_data", "{}");
  EXPECT_GE(r.status, 400) << r.body;
  EXPECT_NE(r.json().value("message", "").find("insufficient privileges"), std::string::npos) << r.body;
  EXPECT_EQ(rowsOf("products", tenant), 1);
  PgConnection db(CloudEnvironment::superuserUrl());
  EXPECT_EQ(db.exec("select reset_at is null from public.tenants where id = $1", {tenant}).text(0, 0), "t");
}

TEST(Procedures, UserWithoutMembershipHasNoTenantToReset) {
  auto loner = CloudEnvironment::confirmedAccount("rpc.loner@example.com");
  // An account with no membership gets 400 and a message naming the missing tenant.
  auto r = CloudEnvironment::client(loner.accessToken).send("POST", "/rest/v1/rpc/delete_my_tenant_data", "{}");
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_NE(r.json().value("message", "").find("no tenant"), std::string::npos) << r.body;
}

}  // namespace
}  // namespace kaveno::cloud
