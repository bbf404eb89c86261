// Two devices of one shop against our cloud server: stock and cash move on
// both, each device sends only movements, and after a pull both show the same
// stock and the same treasury balance, every movement counted once.

#include <gtest/gtest.h>

#include "cloud/pg.h"
#include "cloud/testing/cloud_environment.h"
#include "money/treasury.h"
#include "stock/catalogue.h"
#include "stock/stock_change.h"
#include "store/change_capture.h"
#include "store/id_band.h"
#include "store/store.h"
#include "store/sync_policy.h"
#include "store/store_test_fixture.h"
#include "sync/pull.h"
#include "sync/push.h"
#include "sync/iso_time.h"
#include "sync/payload.h"
#include "store/derived_figures.h"

namespace kaveno::sync {
namespace {

using cloud::testing::CloudEnvironment;
using store::Record;

// A clock the test moves by hand, so edit times are as the story says.
class HandClock final : public store::Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return time_; }
  void set(const std::string& iso) { time_ = *parseIsoTime(iso); }

 private:
  std::chrono::system_clock::time_point time_ = *parseIsoTime("2026-12-16T10:00:00.000Z");
};

class Device {
 public:
  Device(const std::string& tenant, const std::string& token, std::uint32_t band)
      : store_(store::Store::open(folder_.file("shop.db"), store::StoreOptions{.clock = &clock_})),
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

  // The sum of the signed amounts of the treasury's movements on this device,
  // and how many there are.
  std::pair<double, std::size_t> movementsOf(store::RecordId treasury) {
    double sum = 0;
    std::size_t count = 0;
    for (const Record& movement : store_->where("treasuryMovements", "treasuryId", treasury)) {
      sum += store::signedAmount(movement);
      ++count;
    }
    return {sum, count};
  }

  HandClock& clock() { return clock_; }

  // Sends the queued rows as a push does, but the answer never comes back:
  // the cloud took them while the queue still holds them.
  void sendAndLoseTheAnswer() {
    for (const Record& entry : store_->all("syncQueue")) {
      const std::string table = entry.at("tableName");
      Record record = entry.at("data");
      record["id"] = entry.at("recordId");
      cloud_.upsert(store::toSupabaseTable(table), nlohmann::json::array({buildEnvelope(table, record, tenant_)}),
                    "tenant_id,local_id");
    }
  }

  // The balance the cloud keeps for a treasury.
  double cloudBalance(store::RecordId treasury) {
    const auto rows = cloud_.select("treasuries", "select=data&tenant_id=eq." + tenant_ + "&local_id=eq." +
                                                      std::to_string(treasury));
    return rows.size() == 1 ? rows[0]["data"].value("balance", -1.0) : -1.0;
  }

 private:
  HandClock clock_;  // before the store, which reads it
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

// What a cloud that keeps whichever copy arrives last (and applies movements
// to the balance as ours does) would hold after `device` pushed its copy of
// the treasury: the device's fields with the cloud's balance, stamped anew.
void keepLastArrival(const std::string& tenant, Device& device, store::RecordId treasury) {
  cloud::PgConnection db(CloudEnvironment::superuserUrl());
  db.exec("begin");
  db.exec("set local session_replication_role = replica");  // our cloud's own triggers stay out
  db.exec("update public.treasuries set data = $3::jsonb || jsonb_build_object('balance', data -> 'balance'), "
          "synced_at = clock_timestamp() where tenant_id = $1::uuid and local_id = $2::bigint",
          {tenant, std::to_string(treasury), buildPayload("treasuries", *device.store().get("treasuries", treasury)).dump()});
  db.exec("commit");
}

// Two devices move money on the same treasuries while one of them is
// offline; that device's copy of a treasury, older than the other's, then
// reaches the cloud first or last. Whatever the order, and also with a cloud
// that keeps the copy that arrived last, after pulls each device shows the
// cloud's balance, and it is the sum of the movements each device holds.
TEST(ShopDevicesCloudTest, TreasuryBalancesAgreeWhicheverDevicePushesFirst) {
  enum class Move { kDeposit, kWithdrawal, kTransfer };
  struct MoveCase {
    const char* name;
    Move move;
    double expectedA;  // the balances the story leaves behind
    double expectedB;
  };
  const MoveCase moves[] = {
      {"deposits", Move::kDeposit, 1030, 1000},
      {"withdrawals", Move::kWithdrawal, 970, 1000},
      {"transfers between the two devices' treasuries", Move::kTransfer, 1010, 990},
  };
  const auto owner = CloudEnvironment::confirmedAccount("arrival.orders@example.com");
  std::uint32_t band = 20;
  for (const bool lastArrivalCloud : {false, true}) {
    for (const MoveCase& c : moves) {
      for (const bool offlinePushesFirst : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (offlinePushesFirst ? ", offline device first" : ", offline device last") +
                     (lastArrivalCloud ? ", the cloud keeps the last arrival" : ", our cloud"));
        const auto tenant = CloudEnvironment::createTenant(owner, c.name);
        Device a(tenant, owner.accessToken, ++band);
        Device b(tenant, owner.accessToken, ++band);
        const auto newTreasury = [](Device& device, const char* name) {
          money::NewTreasury treasury;
          treasury.name = name;
          treasury.opening.emplace().amount = 1000;
          treasury.createdBy = "سعاد";
          return money::createTreasury(device.store(), treasury);
        };
        const auto treasuryA = newTreasury(a, "صندوق الجهاز أ");
        const auto treasuryB = newTreasury(b, "صندوق الجهاز ب");
        a.push();
        b.push();
        a.pull();
        b.pull();

        // A is offline and moves 10; B moves 20 a little later, renames A's
        // treasury and syncs.
        const auto move = [&](Device& device, double amount, store::RecordId own, store::RecordId other) {
          switch (c.move) {
            case Move::kDeposit:
              money::deposit(device.store(), cashMovement(treasuryA, amount, "إيداع", "سعاد"));
              break;
            case Move::kWithdrawal:
              money::withdraw(device.store(), cashMovement(treasuryA, amount, "سحب", "سعاد"));
              break;
            case Move::kTransfer: {
              money::TransferRequest transfer;
              transfer.fromId = own;
              transfer.toId = other;
              transfer.amount = amount;
              money::transferBetweenTreasuries(device.store(), transfer);
            }
          }
        };
        a.clock().set("2026-12-16T10:00:58.658Z");
        move(a, 10, treasuryA, treasuryB);
        b.clock().set("2026-12-16T10:00:59.316Z");
        move(b, 20, treasuryB, treasuryA);
        money::updateTreasury(b.store(), treasuryA, Record{{"name", "الصندوق بعد التعديل"}});
        const auto pushFrom = [&](Device& device) {
          device.push();
          if (!lastArrivalCloud) return;
          for (const auto treasury : {treasuryA, treasuryB}) keepLastArrival(tenant, device, treasury);
        };
        if (offlinePushesFirst) pushFrom(a);
        pushFrom(b);
        if (!offlinePushesFirst) pushFrom(a);
        for (int round = 0; round < 2; ++round) {
          a.pull();
          b.pull();
        }

        for (const auto& [treasury, expected] : {std::pair{treasuryA, c.expectedA}, std::pair{treasuryB, c.expectedB}}) {
          SCOPED_TRACE(treasury);
          EXPECT_EQ(a.cloudBalance(treasury), expected);
          EXPECT_EQ(a.movementsOf(treasury), b.movementsOf(treasury));
          EXPECT_EQ(a.movementsOf(treasury).first, expected);
          EXPECT_EQ(a.field("treasuries", treasury, "balance"), expected);
          EXPECT_EQ(b.field("treasuries", treasury, "balance"), expected);
        }
        // Our cloud keeps the newest edit, so every copy has B's name.
        if (!lastArrivalCloud) {
          EXPECT_EQ(a.store().get("treasuries", treasuryA)->at("name"), "الصندوق بعد التعديل");
          EXPECT_EQ(b.store().get("treasuries", treasuryA)->at("name"), "الصندوق بعد التعديل");
        }
      }
    }
  }
}

// The cloud took a deposit but its answer was lost, so the deposit is still
// queued when the treasury, which already counts it, is pulled. Once the
// deposit is sent again and taken, the balance counts it once.
TEST(ShopDevicesCloudTest, AMovementWhoseAnswerWasLostCountsOnce) {
  const auto owner = CloudEnvironment::confirmedAccount("lost.answer@example.com");
  const auto tenant = CloudEnvironment::createTenant(owner, "lost answer");
  Device device(tenant, owner.accessToken, 40);
  money::NewTreasury drawer;
  drawer.name = "الدرج";
  drawer.opening.emplace().amount = 1000;
  const auto cash = money::createTreasury(device.store(), drawer);
  device.push();

  money::deposit(device.store(), cashMovement(cash, 50, "إيداع", "سعاد"));
  device.sendAndLoseTheAnswer();
  device.pull();  // the cloud's 1050 and the queued 50
  device.push();  // sent again: the cloud does not count it twice

  EXPECT_EQ(device.cloudBalance(cash), 1050);
  EXPECT_EQ(device.movementsOf(cash).first, 1050);
  EXPECT_EQ(device.field("treasuries", cash, "balance"), 1050);
}

}  // namespace
}  // namespace kaveno::sync
