/*
 * Tests, against a running cloud environment, that the server derives product stock and treasury
 * balances from pushed movement rows and not from the devices' own copies. The helpers create a
 * confirmed owner with a tenant, push rows as the desktop sync does, and read back one product's
 * stock or one treasury's balance. The table-driven tests run their steps in order and check the
 * running value after each, so every expected number depends on all the steps before it. A
 * threaded test pushes from two clients at once and expects every movement to count.
 */
#include "cloud/testing/cloud_environment.h"

#include <gtest/gtest.h>

#include <thread>

namespace kaveno::cloud {
namespace {

using nlohmann::json;
using testing::CloudEnvironment;

// An owner account paired with the tenant id created for it.
struct Shop {
  testing::Account owner;
  std::string tenant;
};

// Each test passes its own email, so each one works in a tenant that it created itself.
Shop newShop(const std::string& email) {
  Shop s{CloudEnvironment::confirmedAccount(email), {}};
  s.tenant = CloudEnvironment::createTenant(s.owner, email);
  return s;
}

// Pushes rows the way the desktop's sync does: an upsert on the envelope key.
void push(testing::HttpClient& c, const std::string& table, const json& rows) {
  // The upsert targets the envelope key, so a re-sent row with the same tenant_id and local_id
  // merges instead of failing; return=minimal asks for no body, which is why 201 is the only
  // status taken as success.
  auto r = c.send("POST", "/rest/v1/" + table + "?on_conflict=tenant_id,local_id", rows.dump(),
                  {{"Prefer", "resolution=merge-duplicates,return=minimal"}});
  if (r.status != 201) throw std::runtime_error(table + " push failed: " + r.body);
}

json productRow(testing::HttpClient& c, const std::string& tenant, long long localId) {
  auto r = c.send("GET", "/rest/v1/products?select=stock,synced_at&tenant_id=eq." + tenant +
                             "&local_id=eq." + std::to_string(localId));
  // Exactly one row is required, so a missing or duplicated product throws here instead of
  // yielding a null stock.
  if (r.status != 200 || r.json().size() != 1) throw std::runtime_error("product read failed: " + r.body);
  return r.json()[0];
}

double stockOf(testing::HttpClient& c, const std::string& tenant, long long localId) {
  auto stock = productRow(c, tenant, localId)["stock"];
  // The stock may come back as a JSON string or as a number; both are turned into a double.
  return stock.is_string() ? std::stod(stock.get<std::string>()) : stock.get<double>();
}

// Builds an inventory_movements row for a sale that the cloud has not yet applied; the keys of
// extra overwrite or add to data through update, e.g. {"serverApplied", true}.
json movement(const std::string& tenant, long long localId, long long productId, double change,
              const json& extra = json::object()) {
  json data = {{"productId", productId}, {"type", "sale"}, {"quantityChange", change}, {"serverApplied", false}};
  data.update(extra);
  return {{"tenant_id", tenant}, {"local_id", localId}, {"data", data}};
}

// Expected stock of product 1: 10 from the first push, 10-3=7, and then 7 through the re-send of
// local_id 100, the already-applied movement, the other product's movement, the tombstone and a
// device push of 99. After that, 7+2.5=9.5, and 9.5 again after the procedure call with p_stock 50
// and the patch to 1.
TEST(StockByMovements, OnlyNewMovementsChangeAnExistingProductsStock) {
  auto s = newShop("stock.rules@example.com");
  auto c = CloudEnvironment::client(s.owner.accessToken);
  auto product = [&](double stock) {
    return json{{"tenant_id", s.tenant}, {"local_id", 1}, {"data", {{"name", "سكر"}}}, {"stock", stock}};
  };
  // This movement carries deleted_at, so its -2 must never reach the stock.
  auto withTombstone = movement(s.tenant, 103, 1, -2);
  withTombstone["deleted_at"] = "2024-05-01T00:00:00Z";

  // A step pairs its label with its action and with the stock expected once the action is done.
  struct Step {
    std::string name;
    std::function<void()> act;
    double stock;
  } steps[] = {
      {"a new product takes the device's stock", [&] { push(c, "products", json::array({product(10)})); }, 10},
      {"a movement adds its change", [&] { push(c, "inventory_movements", json::array({movement(s.tenant, 100, 1, -3)})); }, 7},
      {"a re-sent movement does not count again",
       [&] { push(c, "inventory_movements", json::array({movement(s.tenant, 100, 1, -3, {{"notes", "again"}})})); }, 7},
      {"a movement the cloud already counts",
       [&] { push(c, "inventory_movements", json::array({movement(s.tenant, 101, 1, -5, {{"serverApplied", true}})})); }, 7},
      {"a movement of another product",
       [&] { push(c, "inventory_movements", json::array({movement(s.tenant, 102, 2, -4)})); }, 7},
      {"a tombstone", [&] { push(c, "inventory_movements", json::array({withTombstone})); }, 7},
      {"a device's product push keeps the stock", [&] { push(c, "products", json::array({product(99)})); }, 7},
      {"a decimal change", [&] { push(c, "inventory_movements", json::array({movement(s.tenant, 104, 1, 2.5)})); }, 9.5},
      {"the product procedure keeps the stock",
       [&] {
         auto r = c.send("POST", "/rest/v1/rpc/upsert_product_data",
                         json{{"p_tenant_id", s.tenant}, {"p_local_id", 1}, {"p_data", {{"name", "سكر"}}}, {"p_stock", 50}}.dump());
         if (r.status != 200) throw std::runtime_error("rpc failed: " + r.body);
       },
       9.5},
      {"a patch keeps the stock",
       [&] {
         auto r = c.send("PATCH", "/rest/v1/products?tenant_id=eq." + s.tenant + "&local_id=eq.1", json{{"stock", 1}}.dump());
         if (r.status != 204) throw std::runtime_error("patch failed: " + r.body);
       },
       9.5},
  };
  for (const auto& step : steps) {
    // ASSERT ends the test at the first failing action, since every later expected value assumes
    // that all earlier pushes landed.
    ASSERT_NO_THROW(step.act()) << step.name;
    EXPECT_DOUBLE_EQ(stockOf(c, s.tenant, 1), step.stock) << step.name;
  }
}

// A device pulls the products whose synced_at is past its cursor. The cursor is read just after
// the product push, so only a movement that re-stamps the product can bring product 5 back, with
// stock 4-1=3.
TEST(StockByMovements, AMovementReStampsTheProductSoOtherDevicesPullIt) {
  auto s = newShop("stock.pull@example.com");
  auto c = CloudEnvironment::client(s.owner.accessToken);
  push(c, "products", json::array({{{"tenant_id", s.tenant}, {"local_id", 5}, {"data", json::object()}, {"stock", 4}}}));
  std::string cursor = productRow(c, s.tenant, 5)["synced_at"];
  push(c, "inventory_movements", json::array({movement(s.tenant, 1, 5, -1)}));

  auto r = c.send("GET", "/rest/v1/products?select=local_id,stock&tenant_id=eq." + s.tenant +
                             "&synced_at=gt." + testing::urlEncode(cursor));
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(r.json().size(), 1u) << r.body;
  EXPECT_EQ(r.json()[0]["local_id"], 5);
  EXPECT_DOUBLE_EQ(r.json()[0]["stock"].get<double>(), 3);
}

// Two clients each push 60 single-row movements of -1 with distinct local_ids (1000..1059 and
// 2000..2059), so the stock must end at 0 - 2*60 = -120; a lost update between concurrent
// transactions would leave it higher.
TEST(StockByMovements, ConcurrentMovementsFromTwoConnectionsAllCount) {
  auto s = newShop("stock.race@example.com");
  auto setup = CloudEnvironment::client(s.owner.accessToken);
  push(setup, "products", json::array({{{"tenant_id", s.tenant}, {"local_id", 1}, {"data", json::object()}, {"stock", 0}}}));
  constexpr int kDevices = 2;
  constexpr int kMovements = 60;
  std::vector<std::thread> devices;
  std::atomic<int> failures{0};
  for (int d = 0; d < kDevices; ++d)
    devices.emplace_back([&, d] {
      auto c = CloudEnvironment::client(s.owner.accessToken);
      // A failed push is counted instead of ending the thread, so the other pushes still run and
      // the assertion after join sees the failure.
      for (int i = 0; i < kMovements; ++i) try {
          push(c, "inventory_movements", json::array({movement(s.tenant, (d + 1) * 1000 + i, 1, -1)}));
        } catch (const std::exception&) {
          ++failures;
        }
    });
  for (auto& t : devices) t.join();
  ASSERT_EQ(failures, 0);
  EXPECT_DOUBLE_EQ(stockOf(setup, s.tenant, 1), -kDevices * kMovements);
}

double balanceOf(testing::HttpClient& c, const std::string& tenant, long long localId) {
  auto r = c.send("GET", "/rest/v1/treasuries?select=data&tenant_id=eq." + tenant + "&local_id=eq." +
                             std::to_string(localId));
  if (r.status != 200 || r.json().size() != 1) throw std::runtime_error("treasury read failed: " + r.body);
  // A treasury whose data has no balance reads as -1.0.
  return r.json()[0]["data"].value("balance", -1.0);
}

// Builds a treasury_movements row; as in movement, extra overrides or adds keys in data.
json cashMovement(const std::string& tenant, long long localId, long long treasuryId, const std::string& type,
                  double amount, const json& extra = json::object()) {
  json data = {{"treasuryId", treasuryId}, {"type", type}, {"amount", amount}, {"serverApplied", false}};
  data.update(extra);
  return {{"tenant_id", tenant}, {"local_id", localId}, {"data", data}};
}

// Expected balances: a deposit of 500 pushed before its treasury exists gives 500; a withdrawal of
// 120 gives 380; the re-send of local_id 2 stays 380; direction "in" overrides the withdrawal type
// and adds 30 to give 410; the movement marked already applied and the device's balance of 9999
// leave 410; the two transfer_out rows count once, giving 310.
TEST(TreasuryByMovements, EachMovementCountsOnceAndADevicesPushNeverSetsTheBalance) {
  auto s = newShop("treasury.rules@example.com");
  auto c = CloudEnvironment::client(s.owner.accessToken);
  auto treasury = [&](const json& data) {
    return json::array({{{"tenant_id", s.tenant}, {"local_id", 5}, {"data", data}}});
  };
  // The two transfer rows share this referenceId and relatedTreasuryId but differ in local_id;
  // these shared fields are what mark them as one transfer.
  const json transferOut = {{"referenceId", "pending-transfer-9"}, {"relatedTreasuryId", 6}};
  struct Step {
    std::string name;
    std::function<void()> act;
    double balance;
  } steps[] = {
      {"a treasury arriving after its opening movement starts at it",
       [&] {
         push(c, "treasury_movements", json::array({cashMovement(s.tenant, 1, 5, "deposit", 500)}));
         push(c, "treasuries", treasury({{"name", "الصندوق الرئيسي"}, {"type", "cash"}}));
       },
       500},
      {"a withdrawal", [&] { push(c, "treasury_movements", json::array({cashMovement(s.tenant, 2, 5, "withdrawal", 120)})); }, 380},
      {"a re-sent movement",
       [&] { push(c, "treasury_movements", json::array({cashMovement(s.tenant, 2, 5, "withdrawal", 120, {{"description", "x"}})})); },
       380},
      {"an explicit direction wins over the type",
       [&] { push(c, "treasury_movements", json::array({cashMovement(s.tenant, 3, 5, "withdrawal", 30, {{"direction", "in"}})})); },
       410},
      {"a movement already counted", [&] { push(c, "treasury_movements", json::array({cashMovement(s.tenant, 4, 5, "deposit", 70, {{"serverApplied", true}})})); }, 410},
      {"a device's treasury push keeps the balance", [&] { push(c, "treasuries", treasury({{"name", "الصندوق"}, {"balance", 9999}})); }, 410},
      {"one shift transfer executed on two devices counts once",
       [&] {
         push(c, "treasury_movements", json::array({cashMovement(s.tenant, 10, 5, "transfer_out", 100, transferOut)}));
         push(c, "treasury_movements", json::array({cashMovement(s.tenant, 20, 5, "transfer_out", 100, transferOut)}));
       },
       310},
  };
  for (const auto& step : steps) {
    ASSERT_NO_THROW(step.act()) << step.name;
    EXPECT_DOUBLE_EQ(balanceOf(c, s.tenant, 5), step.balance) << step.name;
  }
}

// A treasury copy carries updatedAt in data. The steps check that a copy replaces the stored one
// unless its time is older, comparing ISO strings with different offsets and a number of
// milliseconds, and that unreadable text is accepted as it comes.
TEST(TreasuryByMovements, AnOlderCopyNeverReplacesANewerOne) {
  auto s = newShop("treasury.newest@example.com");
  auto c = CloudEnvironment::client(s.owner.accessToken);
  const auto read = [&] {
    auto r = c.send("GET", "/rest/v1/treasuries?select=data,deleted_at&tenant_id=eq." + s.tenant + "&local_id=eq.5");
    if (r.status != 200 || r.json().size() != 1) throw std::runtime_error("treasury read failed: " + r.body);
    return r.json()[0];
  };
  const auto copy = [&](const char* name, const json& updatedAt) {
    return json::array({{{"tenant_id", s.tenant}, {"local_id", 5}, {"data", {{"name", name}, {"updatedAt", updatedAt}}}}});
  };
  // The deposit is pushed first, so every read must show a balance of 1000 whichever copy wins.
  push(c, "treasury_movements", json::array({cashMovement(s.tenant, 1, 5, "deposit", 1000)}));
  struct Step {
    std::string name;
    json rows;
    const char* expectedName;
  } steps[] = {
      {"the first copy", copy("B", "2026-12-16T10:00:59.316Z"), "B"},
      {"an older copy arriving later is left out", copy("A", "2026-12-16T10:00:58.658Z"), "B"},
      {"the same time in milliseconds is not older", copy("A2", 1797415259316), "A2"},
      {"a newer copy in another offset replaces it", copy("C", "2026-12-16T12:01:00+02:00"), "C"},
      {"a copy without a readable time is taken as it arrives", copy("D", "yesterday"), "D"},
  };
  for (const auto& step : steps) {
    push(c, "treasuries", step.rows);
    EXPECT_EQ(read()["data"]["name"], step.expectedName) << step.name;
    EXPECT_EQ(read()["data"]["balance"], 1000) << step.name;
  }
  // A delete is the user's choice, whatever the copy's time.
  json tombstone = copy("E", "2020-01-01T00:00:00Z");
  tombstone[0]["deleted_at"] = "2026-12-16T10:05:00Z";
  // The tombstone's updatedAt is older than every copy above, yet the row must still end up
  // deleted.
  push(c, "treasuries", tombstone);
  EXPECT_FALSE(read()["deleted_at"].is_null());
}

}  // namespace
}  // namespace kaveno::cloud
