// Two devices of one shop against our cloud server: stock and cash move on
// both, each device sends only movements, and after a pull both show the same
// stock and the same treasury balance, every movement counted once.

#include <gtest/gtest.h>

#include "cloud/testing/cloud_environment.h"
#include "money/treasury.h"
#include "stock/catalogue.h"
#include "stock/stock_change.h"
#include "store/change_capture.h"
#include "store/id_band.h"
#include "store/store.h"
#include "store/store_test_fixture.h"
#include "sync/pull.h"
#include "sync/push.h"

namespace kaveno::sync {
namespace {

using cloud::testing::CloudEnvironment;
using store::Record;

class Device {
 public:
  Device(const std::string& tenant, const std::string& token, std::uint32_t band)
      : store_(store::Store::open(folder_.file("shop.db"))),
        cloud_(CloudConfig{"http://127.0.0.1:" + std::to_string(CloudEnvironment::port()), CloudEnvironment::apiKey(), ""},
               [token] { return token; }),
        tenant_(tenant) {
    store::testing::PinnedRandom random({band});
    store::reserveIdBand(*store_, random);
    store::setCaptureTenantId(*store_, tenant_);
  }

  store::Store& store() { return *store_; }

  void push() {
    PushContext context{*store_, cloud_, tenant_};
    while (queueCounts(*store_).pending > 0) pushPass(context);
  }

  void pull() {
    PullContext context{*store_, cloud_, tenant_};
    for (const char* table : {"products", "inventoryMovements", "treasuries", "treasuryMovements"}) {
      pullTable(context, table);
    }
  }

  double field(std::string_view table, store::RecordId id, const char* name) {
    return store_->get(table, id)->value(name, -1.0);
  }

 private:
  store::testing::ScratchFolder folder_;
  std::unique_ptr<store::Store> store_;
  CloudClient cloud_;
  std::string tenant_;
};

stock::StockChange stockChange(store::RecordId product, const char* type, double change, const char* employee) {
  stock::StockChange c;
  c.productId = product;
  c.type = type;
  c.change = change;
  c.employee = employee;
  return c;
}

money::MovementRequest cashMovement(std::int64_t treasury, double amount, const char* description, const char* by) {
  money::MovementRequest request;
  request.treasuryId = treasury;
  request.amount = amount;
  request.description = description;
  request.createdBy = by;
  return request;
}

TEST(ShopDevicesCloudTest, StockAndCashAgreeOnBothDevicesAfterEachMovesThem) {
  const auto owner = CloudEnvironment::confirmedAccount("two.devices@example.com");
  const auto tenant = CloudEnvironment::createTenant(owner, "two devices");
  Device a(tenant, owner.accessToken, 11);
  Device b(tenant, owner.accessToken, 12);

  stock::ProductFormContext form;
  form.today = "2026-01-01";
  const auto product = stock::saveProduct(a.store(), Record{{"name", "سكر"}, {"price", "1000"}, {"stock", "5"}, {"unit", "كجم"}},
                                          std::nullopt, form, "سعاد")["id"].get<store::RecordId>();
  money::NewTreasury drawer;
  drawer.name = "صندوق الفرع";
  drawer.currency = "ل.س";
  drawer.opening = money::OpeningBalance{};
  drawer.opening->amount = 500;
  drawer.createdBy = "سعاد";
  const auto cash = money::createTreasury(a.store(), drawer);
  money::deposit(a.store(), cashMovement(cash, 100, "إيداع", "سعاد"));
  a.push();

  b.pull();
  EXPECT_EQ(b.field("products", product, "stock"), 5);
  EXPECT_EQ(b.field("treasuries", cash, "balance"), 600);

  // Both devices move stock and cash before either hears of the other.
  stock::changeStockNow(b.store(), stockChange(product, "sale", -2, "سامر"));
  money::withdraw(b.store(), cashMovement(cash, 50, "سحب", "سامر"));
  stock::changeStockNow(a.store(), stockChange(product, "purchase", 10, "سعاد"));
  money::deposit(a.store(), cashMovement(cash, 25, "إيداع", "سعاد"));
  b.push();
  a.push();
  a.push();  // nothing left to send; a re-run changes nothing

  a.pull();
  b.pull();
  for (Device* device : {&a, &b}) {
    EXPECT_EQ(device->field("products", product, "stock"), 13);
    EXPECT_EQ(device->field("treasuries", cash, "balance"), 575);
  }
}

}  // namespace
}  // namespace kaveno::sync
