// Whole-table uploads: the catalogue, every synchronised table (a device
// linked after it already held data), and the tables that joined
// synchronisation late.

#include <array>
#include <map>
#include <vector>

#include "store/log.h"
#include "store/store.h"
#include "store/sync_policy.h"
#include "store/user_error.h"
#include "sync/cloud_config.h"
#include "sync/payload.h"
#include "sync/pending_figures.h"
#include "sync/push.h"

namespace kaveno::sync {

namespace {

using nlohmann::json;
using store::Record;
using store::RecordId;

// Tables backfilled by backfillLateTables and exposed through lateTables(); the array size must
// match the count of names, six here.
constexpr std::array<std::string_view, 6> kLateTables = {
    "fixedAssets", "equityEntries", "productVariants", "productAttributes", "cashSessions", "markdownCampaigns",
};

// Reads a table in id order, kBulkBatch records at a time.
template <class Body>
void forEachBatch(store::Store& store, std::string_view table, Body&& body) {
  // Empty on the first pass, so the first query has no lower bound and starts at the smallest id.
  std::optional<RecordId> after;
  for (;;) {
    store::Bounds bounds;
    if (after) {
      // Keyset paging: each query starts just past the last id already seen, so no record is read
      // twice and none is skipped between batches.
      bounds.lower = Record(*after);
      bounds.lowerOpen = true;
    }
    std::vector<Record> batch = store.range(table, "id", bounds, store::QueryOptions{.limit = kBulkBatch});
    if (batch.empty()) return;
    // The cursor is read before body runs because body may replace the records; pushAllProducts
    // swaps each product for the result of uploadInlineImages.
    after = batch.back().at("id").get<RecordId>();
    // A false from body stops the whole table; the remaining batches are not read.
    if (!body(batch)) return;
    // A batch shorter than kBulkBatch can only be the last, so this saves one query that would
    // come back empty.
    if (static_cast<int>(batch.size()) < kBulkBatch) return;
  }
}

}  // namespace

// Read-only view of kLateTables.
std::span<const std::string_view> lateTables() { return kLateTables; }

bool pushAllProducts(PushContext& context, store::DeviceStorage& storage) {
  // Returns false rather than throwing when there is no backend, no connection or no tenant, so
  // the caller records an incomplete upload.
  if (!context.cloud.config().configured() || !context.online || context.tenantId.empty()) return false;
  // An empty catalogue counts as fully uploaded.
  if (context.store.count("products") == 0) return true;
  bool whole = true;
  std::int64_t sent = 0;
  try {
    // The cloud applies each queued movement when it arrives, so the
    // catalogue row must not count it already.
    const FigureChanges queued = queuedFigureChanges(context.store, store::kProductStock);
    forEachBatch(context.store, "products", [&](std::vector<Record>& batch) {
      json rows = json::array();
      for (auto& product : batch) {
        // The envelope, and the id looked up next, come from the record that uploadInlineImages
        // returns, which replaces the batch entry in place.
        product = uploadInlineImages(context, product, storage);
        json row = buildEnvelope("products", product, context.tenantId);
        // Worked example: a product with stock 10 and a queued change of -2 is sent as 12, and the
        // cloud reaches 10 once it applies the queued -2.
        if (const auto change = queued.find(product.at("id").get<RecordId>()); change != queued.end()) {
          row["stock"] = row["stock"].get<double>() - change->second;
        }
        rows.push_back(std::move(row));
      }
      try {
        // insertOnly is true here, so products that already exist in the cloud keep their cloud
        // row.
        context.cloud.upsert("products", rows, "tenant_id,local_id", /*insertOnly=*/true);
        sent += static_cast<std::int64_t>(rows.size());
      } catch (const CloudError& error) {
        logLine("[Sync]", std::string("pushAllProducts RPC error: ") + error.what());
        whole = false;
        // After a network failure no later batch can succeed, so the table stops; after any other
        // refusal the next batch is still tried.
        return !error.networkFailure();
      }
      return true;
    });
  } catch (const std::exception& error) {
    logLine("[Sync]", std::string("pushAllProducts failed: ") + error.what());
    return false;
  }
  logLine("[Sync]", "✅ رُفع " + std::to_string(sent) + " منتج لـ Supabase");
  return whole;
}

bool pushAllLocalData(PushContext& context, store::DeviceStorage& storage, bool insertOnly,
                      const Progress& progress) {
  if (!context.cloud.config().configured()) throw UserError(std::string(kNotConfigured));
  if (context.tenantId.empty()) throw UserError("لم يتم تحديد المتجر");
  bool whole = true;
  const int total = static_cast<int>(store::kSyncTables.size());
  int done = 0;
  for (const auto table : store::kSyncTables) {
    if (table == "products") {
      // pushAllProducts is evaluated before whole, so products are uploaded even when an earlier
      // table has already failed.
      whole = pushAllProducts(context, storage) && whole;
    } else {
      const std::string cloudTable = store::toSupabaseTable(table);
      try {
        forEachBatch(context.store, table, [&](const std::vector<Record>& batch) {
          json rows = json::array();
          for (const auto& record : batch) rows.push_back(buildEnvelope(table, record, context.tenantId));
          try {
            // insertOnly comes from the caller: with false, existing cloud rows for the same
            // tenant and local id are overwritten.
            context.cloud.upsert(cloudTable, rows, "tenant_id,local_id", insertOnly);
          } catch (const CloudError& error) {
            logLine("[FullPush]", std::string(table) + ": " + error.what());
            whole = false;
            return !error.networkFailure();
          }
          return true;
        });
      } catch (const std::exception& error) {
        // A failure outside the upload call, such as a store read, marks the run incomplete but
        // moves on to the next table.
        logLine("[FullPush]", "فشل رفع " + std::string(table) + ": " + error.what());
        whole = false;
      }
    }
    // Called after every table, failed ones included; done runs 1..total.
    if (progress) progress(++done, total);
  }
  return whole;
}

bool backfillLateTables(PushContext& context) {
  for (const auto table : kLateTables) {
    bool ok = true;
    forEachBatch(context.store, table, [&](const std::vector<Record>& batch) {
      json rows = json::array();
      for (const auto& record : batch) rows.push_back(buildEnvelope(table, record, context.tenantId));
      try {
        context.cloud.upsert(store::toSupabaseTable(table), rows, "tenant_id,local_id", /*insertOnly=*/true);
      } catch (const CloudError& error) {
        logLine("[Backfill019]", std::string(table) + ": " + error.what());
        // Unlike the other uploads, any cloud refusal stops backfilling, and exceptions other than
        // CloudError are not caught here.
        ok = false;
      }
      return ok;
    });
    // Tables after a failed one are not attempted.
    if (!ok) return false;
  }
  return true;
}

}  // namespace kaveno::sync
