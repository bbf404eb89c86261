// What of a stock figure or a balance only this device knows yet: its queued
// movements, in whatever state their queue entries are.

#include "sync/pending_figures.h"

#include <gtest/gtest.h>

#include "store/store.h"
#include "store/store_test_fixture.h"

namespace kaveno::sync {
namespace {

using store::Record;

// Each test opens a fresh store in its own scratch folder; folder_ is declared before store_, so
// the folder exists when the store opens its file.
class PendingFiguresTest : public ::testing::Test {
 protected:
  PendingFiguresTest() : store_(store::Store::open(folder_.file("shop.db"))) {}

  // Finds the queue entry the store put in syncQueue for this record, so a test can set its status
  // or remove it; records a failure and returns 0 when there is none.
  store::RecordId queueEntryOf(std::string_view table, store::RecordId record) {
    for (const Record& entry : store_->all("syncQueue")) {
      if (entry.at("tableName") == table && entry.at("recordId") == record) return entry.at("id").get<store::RecordId>();
    }
    ADD_FAILURE() << "no queue entry for " << table << " #" << record;
    return 0;
  }

  store::testing::ScratchFolder folder_;
  std::unique_ptr<store::Store> store_;
};

TEST_F(PendingFiguresTest, TreasuryMovementsCountBySignedAmountInEveryQueueState) {
  store_->add("treasuryMovements", Record{{"treasuryId", 1}, {"type", "deposit"}, {"amount", 100}});
  store_->add("treasuryMovements", Record{{"treasuryId", 1}, {"type", "withdrawal"}, {"amount", 30}});
  store_->add("treasuryMovements", Record{{"treasuryId", 1}, {"type", "deposit"}, {"direction", "out"}, {"amount", 5}});
  const auto refused = store_->add("treasuryMovements", Record{{"treasuryId", "2"}, {"type", "transfer_in"}, {"amount", 7}});
  store_->update("syncQueue", queueEntryOf("treasuryMovements", refused), Record{{"status", "error"}});
  const auto sending = store_->add("treasuryMovements", Record{{"treasuryId", 2}, {"type", "transfer_out"}, {"amount", 2}});
  store_->update("syncQueue", queueEntryOf("treasuryMovements", sending), Record{{"status", "processing"}});
  // Counted by the cloud already, or about no treasury: nothing to add.
  store_->add("treasuryMovements", Record{{"treasuryId", 3}, {"type", "deposit"}, {"amount", 9}, {"serverApplied", true}});
  store_->add("treasuryMovements", Record{{"type", "deposit"}, {"amount", 9}});
  // A product's movements belong to another figure.
  store_->add("inventoryMovements", Record{{"productId", 1}, {"quantityChange", 4}});

  const FigureChanges balances = queuedFigureChanges(*store_, store::kTreasuryBalance);
  // Treasury 1: 100 − 30 − 5 = 65, the deposit with direction out counting as outgoing; treasury
  // 2: 7 − 2 = 5, its text id "2" counting as 2 and both the error and the processing entry
  // included; treasury 3 is listed with 0, and the movement without a treasury is absent.
  EXPECT_EQ(balances, (FigureChanges{{1, 65}, {2, 5}, {3, 0}}));
}

TEST_F(PendingFiguresTest, InventoryMovementsCountByQuantityUntilTheCloudTookThem) {
  store_->add("inventoryMovements", Record{{"productId", 8}, {"quantityChange", -2.5}, {"serverApplied", false}});
  const auto taken = store_->add("inventoryMovements", Record{{"productId", 8}, {"quantityChange", 10}});
  store_->add("inventoryMovements", Record{{"productId", 9}, {"quantityChange", 3}, {"serverApplied", true}});
  // Product 8: −2.5 + 10 = 7.5; product 9 is listed with 0 since its movement is serverApplied.
  EXPECT_EQ(queuedFigureChanges(*store_, store::kProductStock), (FigureChanges{{8, 7.5}, {9, 0}}));

  // Once its queue entry is gone the movement counts no more, leaving −2.5.
  store_->remove("syncQueue", queueEntryOf("inventoryMovements", taken));  // the push took it
  EXPECT_EQ(queuedFigureChanges(*store_, store::kProductStock), (FigureChanges{{8, -2.5}, {9, 0}}));

  // Cloud stock 20 plus the −2.5 still queued gives 17.5.
  Record product{{"id", 8}, {"stock", 20}};
  addQueuedChanges(product, store::kProductStock, queuedFigureChanges(*store_, store::kProductStock));
  EXPECT_EQ(product.at("stock"), 17.5);
}

}  // namespace
}  // namespace kaveno::sync
