// Pushes from a local store to our cloud server: tombstones, what never
// leaves the device, refused entries kept, offline not counted, batches equal
// to one-by-one, and the catalogue upload that never overwrites.

#include "sync/push.h"

#include <gtest/gtest.h>

#include "cloud/testing/cloud_environment.h"
#include "store/change_capture.h"
#include "store/store.h"
#include "store/store_test_fixture.h"

namespace kaveno::sync {
namespace {

using cloud::testing::CloudEnvironment;
using nlohmann::json;
using store::Record;

CloudConfig localCloud(unsigned short port) {
  return CloudConfig{"http://127.0.0.1:" + std::to_string(port), CloudEnvironment::apiKey(), ""};
}

class PushCloudTest : public ::testing::Test {
 protected:
  PushCloudTest()
      : account_(CloudEnvironment::confirmedAccount("push." + std::to_string(++next_) + "@example.com")),
        tenant_(CloudEnvironment::createTenant(account_, "push shop")),
        store_(store::Store::open(folder_.file("shop.db"))),
        cloud_(localCloud(CloudEnvironment::port()), [token = account_.accessToken] { return token; }),
        context_{*store_, cloud_, tenant_} {
    store::setCaptureTenantId(*store_, tenant_);
  }

  json cloudRow(std::string_view table, std::int64_t localId) {
    const std::string columns = table == "products" ? "data,deleted_at,stock" : "data,deleted_at";
    const json rows = cloud_.select(table, "select=" + columns + "&tenant_id=eq." + tenant_ +
                                               "&local_id=eq." + std::to_string(localId));
    return rows.empty() ? json() : rows.at(0);
  }

  std::vector<Record> queue() { return store_->all("syncQueue"); }

  static inline int next_ = 0;
  cloud::testing::Account account_;
  std::string tenant_;
  store::testing::ScratchFolder folder_;
  std::unique_ptr<store::Store> store_;
  CloudClient cloud_;
  PushContext context_;
};

TEST_F(PushCloudTest, OfflineCreateEditDeleteEndsAsOneTombstone) {
  const auto id = store_->add("parties", Record{{"name", "أحمد"}, {"type", "customer"}});
  store_->update("parties", id, Record{{"name", "أحمد علي"}});
  store_->remove("parties", id);
  compactQueue(*store_);
  ASSERT_EQ(queue().size(), 1u);

  const PushPassResult result = pushPass(context_);
  EXPECT_EQ(result.pushed, 1);
  EXPECT_TRUE(queue().empty());
  const json row = cloudRow("parties", id);
  EXPECT_EQ(row.at("data"), json::object());
  EXPECT_FALSE(row.at("deleted_at").is_null());
}

TEST_F(PushCloudTest, CredentialsAndBalancesStayOnTheDevice) {
  const auto staff = store_->add("staff", Record{{"name", "سامر"}, {"pinHash", "pbkdf2:s:k"}, {"password", "p"}});
  const auto treasury = store_->add("treasuries", Record{{"name", "الخزنة"}, {"type", "safe"}, {"balance", 900}});
  EXPECT_EQ(pushPass(context_).pushed, 2);
  EXPECT_EQ(cloudRow("staff", staff).at("data"), (json{{"id", staff}, {"name", "سامر"}}));
  // The cloud keeps its own balance from the movements; the device's figure
  // never replaces it.
  EXPECT_EQ(cloudRow("treasuries", treasury).at("data").at("balance"), 0);
}

TEST_F(PushCloudTest, SeveralEntriesOfOneRecordInOneBatchLeaveTheLastState) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(store_->add("categories", Record{{"name", "c" + std::to_string(i)}}));
  store_->update("categories", ids[0], Record{{"name", "c0-b"}});
  store_->remove("categories", ids[1]);
  store_->update("categories", ids[0], Record{{"name", "c0-c"}});
  EXPECT_EQ(pushPass(context_).pushed, 6);
  EXPECT_EQ(cloudRow("categories", ids[0]).at("data").at("name"), "c0-c");
  EXPECT_FALSE(cloudRow("categories", ids[1]).at("deleted_at").is_null());
  EXPECT_EQ(cloudRow("categories", ids[2]).at("data").at("name"), "c2");
}

TEST_F(PushCloudTest, RefusedEntriesAreKeptWithTheirErrorAndOthersStillGo) {
  // Another shop's rows are refused by the server's row security.
  const auto stranger = CloudEnvironment::confirmedAccount("push.stranger." + std::to_string(++next_) + "@example.com");
  const std::string foreign = CloudEnvironment::createTenant(stranger, "not ours");
  store_->add("parties", Record{{"name", "أ"}});
  store_->add("parties", Record{{"name", "ب"}});
  PushContext wrongShop{*store_, cloud_, foreign};
  const PushPassResult refused = pushPass(wrongShop);
  EXPECT_EQ(refused.pushed, 0);
  EXPECT_EQ(refused.refused, 2);
  for (const auto& entry : queue()) {
    EXPECT_EQ(entry.at("status"), "error");
    EXPECT_EQ(entry.at("retryCount"), 1);
    EXPECT_FALSE(entry.at("errorMessage").get<std::string>().empty());
  }
  // Kept through any number of failures, and sent once the cause is gone.
  for (int i = 0; i < 6; ++i) {
    releaseDueErrors(*store_, std::chrono::system_clock::now() + std::chrono::hours(2));
    pushPass(wrongShop);
  }
  EXPECT_EQ(queue().size(), 2u);
  EXPECT_EQ(queue().front().at("retryCount"), 7);
  releaseDueErrors(*store_, std::chrono::system_clock::now() + std::chrono::hours(2));
  EXPECT_EQ(pushPass(context_).pushed, 2);
  EXPECT_TRUE(queue().empty());
}

TEST_F(PushCloudTest, BeingOfflineIsNotAFailedAttempt) {
  store_->add("parties", Record{{"name", "أ"}});
  CloudClient unreachable(localCloud(1), [] { return std::string("token"); });
  PushContext offline{*store_, unreachable, tenant_};
  const PushPassResult result = pushPass(offline);
  EXPECT_TRUE(result.offline);
  ASSERT_EQ(queue().size(), 1u);
  EXPECT_EQ(queue().front().at("status"), "pending");
  EXPECT_EQ(queue().front().at("retryCount"), 0);
}

TEST_F(PushCloudTest, ProductEditsTravelButTheCatalogueUploadNeverOverwrites) {
  const auto id = store_->add("products", Record{{"name", "شاي"}, {"price", 10}, {"stock", 5}});
  EXPECT_EQ(pushPass(context_).pushed, 1);
  store_->update("products", id, Record{{"price", 12}});
  EXPECT_EQ(pushPass(context_).pushed, 1);
  EXPECT_EQ(cloudRow("products", id).at("data").at("price"), 12);

  // A device that was away a week still holds the old price: its start-up
  // upload adds what the cloud lacks and leaves the rest.
  {
    store::SyncHooksPause pause(*store_);
    store_->update("products", id, Record{{"price", 10}});
  }
  const auto fresh = store_->add("products", Record{{"name", "سكر"}, {"price", 3}, {"stock", 8}});
  store_->add("inventoryMovements",
              Record{{"productId", fresh}, {"quantityChange", -2}, {"type", "sale"}, {"serverApplied", false}});
  // A movement written without the flag (an older build's) is one the cloud
  // has not applied either.
  store_->add("inventoryMovements", Record{{"productId", fresh}, {"quantityChange", -1}, {"type", "sale"}});
  {
    store::SyncHooksPause pause(*store_);
    store_->update("products", fresh, Record{{"stock", 5}});
  }
  store_->remove("syncQueue", queue().front().at("id").get<std::int64_t>());  // the product's own insert entry
  EXPECT_TRUE(pushAllProducts(context_, store_->deviceStorage()));
  EXPECT_EQ(cloudRow("products", id).at("data").at("price"), 12);
  // The queued sale movements are not counted twice once they arrive.
  EXPECT_EQ(cloudRow("products", fresh).at("stock"), 8);
  EXPECT_EQ(pushPass(context_).pushed, 2);
  EXPECT_EQ(cloudRow("products", fresh).at("stock"), 5);
}

}  // namespace
}  // namespace kaveno::sync
