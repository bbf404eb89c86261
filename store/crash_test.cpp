// Kills a program with SIGKILL at random points while it records sales, many
// times over, and checks after every restart that the database is intact and
// that every sale is either entirely there (sale, its movements, its stock
// changes, its queue entries) or entirely absent.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <thread>

#include "store/id_band.h"
#include "store/store.h"
#include "store/store_test_fixture.h"

namespace kaveno::store {
namespace {

using namespace std::chrono_literals;
using testing::LinePipe;
using testing::PinnedRandom;
using testing::RawDatabase;
using testing::ScratchFolder;
using testing::runInChild;
using testing::waitForChild;

constexpr int kProducts = 20;
constexpr int kInitialStock = 100'000;
constexpr int kRounds = 25;

// One sale: the sale, a movement and a stock change per product, and the
// sale's completion; the queue gets the sale's insert and update and one
// insert per movement (stock-only product updates are not queued).
RecordId recordSale(Store& store, std::map<RecordId, std::int64_t>& stock) {
  return store.transaction({"sales", "inventoryMovements", "products"}, [&] {
    const RecordId sale = store.add("sales", Record{{"total", kProducts}, {"status", "open"}});
    for (auto& [product, quantity] : stock) {
      store.add("inventoryMovements", Record{{"productId", product},
                                             {"type", "sale"},
                                             {"quantityChange", -1},
                                             {"previousQuantity", quantity},
                                             {"currentQuantity", quantity - 1},
                                             {"referenceId", sale}});
      store.update("products", product, Record{{"stock", quantity - 1}});
      --quantity;
    }
    store.update("sales", sale, Record{{"status", "completed"}});
    return sale;
  });
}

TEST(CrashTest, EverySaleIsWholeOrAbsentAfterAKill) {
  ScratchFolder folder;
  const auto file = folder.file("shop.db");
  {
    auto store = Store::open(file);
    PinnedRandom random({6});
    reserveIdBand(*store, random);
    SyncHooksPause pause(*store);
    for (int i = 0; i < kProducts; ++i) {
      store->add("products", Record{{"name", "منتج " + std::to_string(i)}, {"stock", kInitialStock}});
    }
  }

  std::mt19937 chance(20240501);  // fixed: a failure can be replayed
  std::set<RecordId> confirmed;
  for (int round = 0; round < kRounds; ++round) {
    LinePipe sold;
    const pid_t writer = runInChild([&]() -> int {
      auto store = Store::open(file);
      std::map<RecordId, std::int64_t> stock;
      for (const Record& product : store->all("products")) stock[product["id"]] = product["stock"];
      sold.send("ready");
      while (true) sold.send(std::to_string(recordSale(*store, stock)));
    });
    sold.closeWriting();
    // The kill lands among the sales, not during the open: on a busy machine
    // opening can take longer than the whole window below.
    ASSERT_EQ(sold.receive(30s), "ready");
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<>(5, 60)(chance)));
    ::kill(writer, SIGKILL);
    EXPECT_EQ(waitForChild(writer), -SIGKILL);
    while (auto line = sold.receive(1s)) confirmed.insert(std::stoll(*line));

    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(RawDatabase(file).scalar("PRAGMA integrity_check"), "ok");
    auto store = Store::open(file);
    const std::int64_t sales = store->count("sales");
    EXPECT_EQ(store->count("sales", "status", "completed"), sales);
    EXPECT_EQ(store->count("inventoryMovements"), sales * kProducts);
    for (const Record& sale : store->all("sales")) {
      ASSERT_EQ(store->count("inventoryMovements", "referenceId", sale["id"]), kProducts) << sale;
    }
    for (const Record& product : store->all("products")) {
      ASSERT_EQ(product["stock"], kInitialStock - sales) << product;
    }
    EXPECT_EQ(store->count("syncQueue", "tableName", "sales"), 2 * sales);
    EXPECT_EQ(store->count("syncQueue", "tableName", "inventoryMovements"), sales * kProducts);
    EXPECT_EQ(store->count("syncQueue"), sales * (2 + kProducts));
    for (RecordId sale : confirmed) ASSERT_TRUE(store->get("sales", sale).has_value()) << sale;
  }
  EXPECT_GT(confirmed.size(), 0u);
}

}  // namespace
}  // namespace kaveno::store
