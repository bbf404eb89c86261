// The envelope rules and the queue's upkeep, without a cloud.

#include "sync/push.h"

#include <gtest/gtest.h>

#include "store/clock.h"
#include "store/store.h"
#include "store/store_test_fixture.h"
#include "sync/payload.h"

namespace kaveno::sync {
namespace {

using nlohmann::json;
using store::Record;

// Each case runs one record through buildPayload and compares the whole data object, so any extra
// or missing key fails. Staff lose every credential field and _fromSync, treasuries lose balance
// while parties keep theirs, partners lose the agreement fields, and products lose data: URLs
// while https links stay.
TEST(PayloadTest, KeepsDeviceOnlyFieldsOnTheDevice) {
  struct Case {
    std::string table;
    Record record;
    json expectedData;
  };
  // In the second products case the images array holds only a data: URL, and the expected data has
  // no images key at all rather than an empty array.
  const std::vector<Case> cases = {
      {"staff",
       Record{{"id", 3}, {"name", "سامر"}, {"pinHash", "pbkdf2:a:b"}, {"password", "x"}, {"pinCode", "1234"},
              {"passwordHash", "h"}, {"_fromSync", true}},
       json{{"id", 3}, {"name", "سامر"}}},
      {"treasuries", Record{{"id", 1}, {"name", "الصندوق"}, {"balance", 500}}, json{{"id", 1}, {"name", "الصندوق"}}},
      {"parties", Record{{"id", 1}, {"balance", 5}}, json{{"id", 1}, {"balance", 5}}},
      {"partners",
       Record{{"id", 2}, {"agreementBase64", "AAA"}, {"agreementMimeType", "application/pdf"}, {"agreementName", "a"}},
       json{{"id", 2}}},
      {"products",
       Record{{"id", 9}, {"image", "data:image/png;base64,AAAA"}, {"images", {"data:image/png;base64,BB", "https://i/x.png"}}},
       json{{"id", 9}, {"images", {"https://i/x.png"}}}},
      {"products", Record{{"id", 9}, {"image", "https://i/a.png"}, {"images", {"data:image/png;base64,BB"}}},
       json{{"id", 9}, {"image", "https://i/a.png"}}},
  };
  // The table and the record's JSON go into the failure message so a failing case can be told
  // apart.
  for (const auto& c : cases) EXPECT_EQ(buildPayload(c.table, c.record), c.expectedData) << c.table << c.record.dump();
}

// A data URL yields a picture only when it carries ;base64. A missing type falls back to
// image/jpeg with jpg, image/jpeg keeps jpeg as its extension, and svg+xml loses its +xml suffix;
// plain URLs give nothing.
TEST(InlinePictureTest, TypeAndFileExtensionComeFromTheDataUrl) {
  struct Case {
    std::string url;
    std::optional<std::pair<std::string, std::string>> typeAndExtension;  // none: not a picture to upload
  } cases[] = {
      {"data:;base64,AAAA", std::pair{"image/jpeg", "jpg"}},  // no type named: a JPEG
      {"data:image/png;base64,AAAA", std::pair{"image/png", "png"}},
      {"data:image/jpeg;base64,AAAA", std::pair{"image/jpeg", "jpeg"}},
      {"data:image/svg+xml;base64,AAAA", std::pair{"image/svg+xml", "svg"}},
      {"data:image/png,AAAA", std::nullopt},
      {"https://i/x.png", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<DecodedImage> image = decodeDataUrl(c.url);
    ASSERT_EQ(image.has_value(), c.typeAndExtension.has_value()) << c.url;
    if (!image) continue;
    EXPECT_EQ(image->mimeType, c.typeAndExtension->first) << c.url;
    EXPECT_EQ(image->extension, c.typeAndExtension->second) << c.url;
    // Every case uses the same base64 text, so one fixed three-byte value checks the decoding.
    EXPECT_EQ(image->bytes, std::string(3, '\0')) << c.url;
  }
}

// The envelope lifts stock into its own column, names the row by local_id and leaves deleted_at
// null for a live record; a product without stock gets 0.
TEST(PayloadTest, EnvelopeCarriesStockAndTheDateColumn) {
  const json product = buildEnvelope("products", Record{{"id", 4}, {"name", "x"}, {"stock", 2.5}}, "t1");
  EXPECT_EQ(product.at("stock"), 2.5);
  // The figures that movements change never travel inside the record.
  EXPECT_EQ(product.at("data"), (json{{"id", 4}, {"name", "x"}}));
  EXPECT_FALSE(buildEnvelope("treasuries", Record{{"id", 2}, {"name", "درج"}, {"balance", 90}}, "t1")
                   .at("data")
                   .contains("balance"));
  EXPECT_EQ(product.at("local_id"), 4);
  EXPECT_TRUE(product.at("deleted_at").is_null());
  EXPECT_EQ(buildEnvelope("products", Record{{"id", 4}}, "t1").at("stock"), 0);

  // A numeric date is read as milliseconds since the epoch and written as an ISO 8601 UTC string,
  // while a string date passes through unchanged; sales use sale_date and inventory movements
  // movement_date.
  const json sale = buildEnvelope("sales", Record{{"id", 7}, {"date", 1'700'000'000'000}}, "t1");
  EXPECT_EQ(sale.at("sale_date"), "2023-11-14T22:13:20.000Z");
  EXPECT_EQ(buildEnvelope("inventoryMovements", Record{{"id", 1}, {"date", "2024-05-01T09:30:00.000Z"}}, "t")
                .at("movement_date"),
            "2024-05-01T09:30:00.000Z");

  const json tombstone = buildTombstone("sales", 7, "t1", "2024-05-01T09:30:00.000Z");
  EXPECT_EQ(tombstone.at("data"), json::object());
  EXPECT_EQ(tombstone.at("deleted_at"), "2024-05-01T09:30:00.000Z");
  // Rows of one batch must carry the same columns.
  EXPECT_TRUE(tombstone.contains("sale_date"));
}

// The delay is 10 s times 3 to the power of the retry count, capped at 3600 s: 4 retries give 10 ×
// 81 = 810 s, and 6 would give 7290 s, so the cap applies.
TEST(RetryDelayTest, GrowsByThreeAndStopsAtAnHour) {
  const std::vector<std::pair<int, long>> cases = {{0, 10}, {1, 30}, {2, 90}, {4, 810}, {5, 2430}, {6, 3600}, {40, 3600}};
  for (const auto& [retries, seconds] : cases) EXPECT_EQ(retryDelay(retries).count(), seconds) << retries;
}

class QueueUpkeepTest : public ::testing::Test {
 protected:
  // Each test gets a fresh database; store writes enqueue their own syncQueue entries, which these
  // tests count.
  QueueUpkeepTest() : store_(store::Store::open(folder_.file("shop.db"))) {}

  std::vector<Record> queue() { return store_->all("syncQueue"); }

  store::testing::ScratchFolder folder_;
  std::unique_ptr<store::Store> store_;
};

// The first record's insert, update and delete fold into its delete, removing two entries, and the
// other record's insert keeps its place after it. A second pass finds nothing left to merge.
TEST_F(QueueUpkeepTest, CreateEditDeleteCompactsToOneDelete) {
  const auto id = store_->add("parties", Record{{"name", "أحمد"}});
  store_->update("parties", id, Record{{"name", "أحمد علي"}});
  store_->remove("parties", id);
  const auto other = store_->add("parties", Record{{"name", "سعيد"}});
  ASSERT_EQ(queue().size(), 4u);

  EXPECT_EQ(compactQueue(*store_), 2);
  const auto entries = queue();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].at("action"), "delete");
  EXPECT_EQ(entries[0].at("recordId"), id);
  EXPECT_EQ(entries[1].at("recordId"), other);
  EXPECT_EQ(compactQueue(*store_), 0);
}

// An entry in processing may already be on its way to the server, so the later update is not
// merged into it and both entries stay.
TEST_F(QueueUpkeepTest, CompactionLeavesEntriesBeingPushedAlone) {
  const auto id = store_->add("parties", Record{{"name", "أ"}});
  const auto first = queue().front().at("id").get<std::int64_t>();
  store_->update("syncQueue", first, Record{{"status", "processing"}});
  store_->update("parties", id, Record{{"name", "ب"}});
  EXPECT_EQ(compactQueue(*store_), 0);
  EXPECT_EQ(queue().size(), 2u);
}

// Entries 0 and 1 failed at the same moment after one and two retries, so they come due 30 s and
// 90 s later; a second earlier gives nothing, so the boundary is inclusive. Afterwards the
// processing entry is reset and all three are pending.
TEST_F(QueueUpkeepTest, RefusedEntriesReturnAfterTheirBackOffAndStrandedOnesAtStart) {
  store_->add("parties", Record{{"name", "أ"}});
  store_->add("parties", Record{{"name", "ب"}});
  store_->add("parties", Record{{"name", "ج"}});
  const auto entries = queue();
  const auto failedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  store_->update("syncQueue", entries[0].at("id").get<std::int64_t>(),
                 Record{{"status", "error"}, {"retryCount", 1}, {"failedAt", store::toIsoString(failedAt)}});
  store_->update("syncQueue", entries[1].at("id").get<std::int64_t>(),
                 Record{{"status", "error"}, {"retryCount", 2}, {"failedAt", store::toIsoString(failedAt)}});
  store_->update("syncQueue", entries[2].at("id").get<std::int64_t>(), Record{{"status", "processing"}});

  EXPECT_EQ(releaseDueErrors(*store_, failedAt + std::chrono::seconds(29)), 0);
  EXPECT_EQ(releaseDueErrors(*store_, failedAt + std::chrono::seconds(30)), 1);  // 3^1 × 10 s
  EXPECT_EQ(releaseDueErrors(*store_, failedAt + std::chrono::seconds(89)), 0);
  EXPECT_EQ(releaseDueErrors(*store_, failedAt + std::chrono::seconds(90)), 1);  // 3^2 × 10 s
  EXPECT_EQ(resetProcessingEntries(*store_), 1);
  const QueueCounts counts = queueCounts(*store_);
  EXPECT_EQ(counts.pending, 3);
  EXPECT_EQ(counts.errors + counts.processing, 0);
}

}  // namespace
}  // namespace kaveno::sync
