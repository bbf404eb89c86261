// The push pass and the queue's upkeep.

#include "sync/push.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "store/clock.h"
#include "store/derived_figures.h"
#include "store/log.h"
#include "store/store.h"
#include "store/sync_policy.h"
#include "store/user_error.h"
#include "sync/iso_time.h"
#include "sync/payload.h"
#include "sync/pull.h"

namespace kaveno::sync {

namespace {

using nlohmann::json;
using store::Record;
using store::RecordId;

// Every queue helper in this file reads and writes this one store table.
constexpr std::string_view kQueue = "syncQueue";
// Upserts match on tenant and local id, so sending an entry again updates the same cloud row
// instead of adding one.
constexpr std::string_view kOnConflict = "tenant_id,local_id";

// Returns the queue entry's own id, not the recordId of the record it describes.
RecordId idOf(const Record& record) { return record.at("id").get<RecordId>(); }

// Stamps come from the store's clock, not from the system clock directly.
std::string nowIso(store::Store& store) { return store::toIsoString(store.clock().now()); }

// One claimed entry and the row it becomes.
struct Claimed {
  Record entry;
  // Stays null until rowOf fills it, just before the group's upsert.
  json row;
};

void deleteEntries(store::Store& store, const std::vector<RecordId>& ids) {
  store.transaction({kQueue}, [&] {
    for (const RecordId id : ids) store.remove(kQueue, id);
  });
}

// Only the status changes; retryCount and failedAt stay as they were, so going offline is not
// counted as an attempt.
void returnToPending(store::Store& store, const std::vector<RecordId>& ids) {
  store.transaction({kQueue}, [&] {
    for (const RecordId id : ids) store.update(kQueue, id, Record{{"status", "pending"}});
  });
}

void markRefused(store::Store& store, const Record& entry, const std::string& message) {
  // A missing retryCount counts as 0. An entry refused twice before is stored with 3, which
  // retryDelay turns into 270 s, measured from the failedAt written here.
  const std::int64_t retries = entry.value("retryCount", 0) + 1;
  logLine("[Sync]", "Push error — table: " + entry.value("tableName", std::string{}) +
                        " id: " + entry.at("recordId").dump() + " " + message);
  store.update(kQueue, idOf(entry),
               Record{{"status", "error"}, {"retryCount", retries}, {"errorMessage", message},
                      {"failedAt", nowIso(store)}});
}

// Claims up to kPushBatch pending entries in queue order.
std::vector<Record> claimPending(store::Store& store) {
  // Selecting and marking happen in one transaction. The returned copies are patched to processing
  // too, so they match the store.
  return store.transaction({kQueue}, [&] {
    std::vector<Record> entries =
        store.where(kQueue, "status", "pending", store::QueryOptions{.limit = kPushBatch});
    for (auto& entry : entries) {
      store.update(kQueue, idOf(entry), Record{{"status", "processing"}});
      entry["status"] = "processing";
    }
    return entries;
  });
}

json rowOf(PushContext& context, const Record& entry, store::DeviceStorage& storage) {
  const std::string table = entry.at("tableName").get<std::string>();
  const RecordId recordId = entry.at("recordId").get<RecordId>();
  // A delete becomes a tombstone stamped with the current time. Any other action sends the entry's
  // data with id set to recordId, after products have their inline pictures uploaded.
  if (entry.at("action") == "delete") return buildTombstone(table, recordId, context.tenantId, nowIso(context.store));
  Record record = entry.at("data");
  record["id"] = recordId;
  if (table == "products") record = uploadInlineImages(context, record, storage);
  return buildEnvelope(table, record, context.tenantId);
}

// The rows of one table's entries, the newest entry of a record standing for
// the older ones (all of them are done when it is).
json batchRows(const std::vector<Claimed>& group) {
  // Maps each record to the index of its last entry: entries for records 7, 3, 7 at indices 0, 1,
  // 2 give {3:1, 7:2}. The map iterates by record id, so the indices are sorted back into queue
  // order and rows 1 then 2 are sent.
  std::map<RecordId, std::size_t> newest;
  for (std::size_t i = 0; i < group.size(); ++i) newest[group[i].entry.at("recordId").get<RecordId>()] = i;
  std::vector<std::size_t> order;
  for (const auto& [id, index] : newest) order.push_back(index);
  std::sort(order.begin(), order.end());
  json rows = json::array();
  for (const std::size_t index : order) rows.push_back(group[index].row);
  return rows;
}

// The records whose figures the cloud changed by taking these entries'
// movements, by figure.
using ConfirmedFigures = std::map<std::string_view, std::set<RecordId>>;  // by figure table

void noteConfirmed(ConfirmedFigures& confirmed, const Claimed& claimed) {
  const Record& entry = claimed.entry;
  // Only entries of a table that moves a figure count, and deletes never do. The owner read from
  // the entry's data is filed under the figure's table.
  const store::DerivedFigure* figure = store::figureMovedBy(entry.value("tableName", std::string{}));
  if (!figure || entry.value("action", std::string{}) == "delete") return;
  const auto data = entry.find("data");
  if (data == entry.end() || !data->is_object()) return;
  if (const auto owner = store::figureOwner(*figure, *data)) confirmed[figure->table].insert(*owner);
}

std::int64_t refreshConfirmedFigures(PushContext& context, const ConfirmedFigures& confirmed) {
  std::int64_t refreshed = 0;
  PullContext pull{context.store, context.cloud, context.tenantId};
  for (const auto& [table, ids] : confirmed) {
    try {
      // A failed read of one table is logged and the other tables are still refreshed; the total
      // counts only reads that succeeded.
      refreshed += refreshRecords(pull, table, ids);
    } catch (const std::exception& error) {
      logLine("[Sync]", "تعذّرت قراءة " + std::string(table) + " بعد رفع الحركات: " + error.what());
    }
  }
  return refreshed;
}

std::vector<RecordId> entryIds(const std::vector<Claimed>& group) {
  std::vector<RecordId> ids;
  for (const auto& claimed : group) ids.push_back(idOf(claimed.entry));
  return ids;
}

}  // namespace

PushPassResult pushPass(PushContext& context) {
  PushPassResult result;
  store::Store& store = context.store;
  store::DeviceStorage& storage = store.deviceStorage();
  // With no backend or no tenant, the pass does nothing and returns zero counts.
  if (!context.cloud.config().configured() || context.tenantId.empty()) return result;
  // Runs before claiming, so URL updates it queues can be claimed in this same pass.
  retryPendingImages(context, storage);

  const std::vector<Record> entries = claimPending(store);
  if (entries.empty()) return result;

  // Groups by table in order of first appearance.
  std::vector<std::pair<std::string, std::vector<Claimed>>> groups;
  // A linear search keeps groups in order of first appearance: entries for sales, products, sales
  // make groups sales (2) then products (1).
  for (const auto& entry : entries) {
    const std::string table = entry.at("tableName").get<std::string>();
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == table; });
    if (group == groups.end()) group = groups.insert(groups.end(), {table, {}});
    group->second.push_back({entry, json()});
  }

  std::vector<RecordId> unsent;  // returned to "pending" when the network goes
  ConfirmedFigures confirmed;
  for (auto& [table, group] : groups) {
    // After a network failure no further table is tried; its entries are only handed back.
    if (result.offline) {
      for (const auto id : entryIds(group)) unsent.push_back(id);
      continue;
    }
    const std::string cloudTable = store::toSupabaseTable(table);
    try {
      // A row is built for every entry, superseded ones too, because the one-by-one retry below
      // sends each of them.
      for (auto& claimed : group) claimed.row = rowOf(context, claimed.entry, storage);
      context.cloud.upsert(cloudTable, batchRows(group), kOnConflict);
      // Every entry in the group is deleted, including older entries of a record, so pushed counts
      // entries rather than rows sent.
      deleteEntries(store, entryIds(group));
      result.pushed += static_cast<int>(group.size());
      for (const auto& claimed : group) noteConfirmed(confirmed, claimed);
      continue;
    } catch (const CloudError& error) {
      // The whole group goes back to pending, and later groups are skipped.
      if (error.networkFailure()) {
        result.offline = true;
        for (const auto id : entryIds(group)) unsent.push_back(id);
        continue;
      }
      // A single refused entry gains nothing from a retry on its own, so it is marked at once.
      if (group.size() == 1) {
        markRefused(store, group.front().entry, error.what());
        ++result.refused;
        continue;
      }
    } catch (const std::exception& error) {
      // Any other error, such as one thrown while building rows, marks every entry of the group
      // refused, with no per-entry retry.
      for (const auto& claimed : group) markRefused(store, claimed.entry, error.what());
      result.refused += static_cast<int>(group.size());
      continue;
    }
    // The server refused the batch: find the entries it refuses one by one.
    for (std::size_t i = 0; i < group.size(); ++i) {
      const auto& claimed = group[i];
      // A network failure inside this loop leaves the remaining entries unsent.
      if (result.offline) {
        unsent.push_back(idOf(claimed.entry));
        continue;
      }
      try {
        context.cloud.upsert(cloudTable, json::array({claimed.row}), kOnConflict);
        deleteEntries(store, {idOf(claimed.entry)});
        ++result.pushed;
        noteConfirmed(confirmed, claimed);
      } catch (const CloudError& error) {
        if (error.networkFailure()) {
          result.offline = true;
          unsent.push_back(idOf(claimed.entry));
        } else {
          markRefused(store, claimed.entry, error.what());
          ++result.refused;
        }
      }
    }
  }
  // Everything unsent goes back to pending in one transaction.
  if (!unsent.empty()) returnToPending(store, unsent);
  // Figures are re-read only when the pass ends online, so entries pushed before a network failure
  // are not refreshed here.
  if (!result.offline && !confirmed.empty()) result.refreshed = refreshConfirmedFigures(context, confirmed);
  return result;
}

QueueCounts queueCounts(store::Store& store) {
  // The three counts are taken inside one read transaction.
  return store.readTransaction({kQueue}, [&] {
    return QueueCounts{.pending = store.count(kQueue, "status", "pending"),
                       .processing = store.count(kQueue, "status", "processing"),
                       .errors = store.count(kQueue, "status", "error")};
  });
}

std::int64_t compactQueue(store::Store& store) {
  // Pending and error entries are sorted by entry id, so for each (table, recordId) key the map
  // ends up holding the highest id, and every other entry with that key is removed. For example,
  // pending 4 and error 7 for sales record 9 keep 7 and remove 4. Entries marked processing are
  // never touched.
  const std::int64_t removed = store.transaction({kQueue}, [&] {
    std::vector<Record> entries = store.where(kQueue, "status", "pending");
    for (auto& entry : store.where(kQueue, "status", "error")) entries.push_back(std::move(entry));
    if (entries.size() < 2) return std::int64_t{0};
    std::sort(entries.begin(), entries.end(), [](const Record& a, const Record& b) { return idOf(a) < idOf(b); });
    std::map<std::pair<std::string, std::string>, RecordId> newest;
    for (const auto& entry : entries) {
      // recordId is keyed by its JSON text, so a numeric 9 and a string "9" count as different
      // records.
      newest[{entry.value("tableName", std::string{}), entry.at("recordId").dump()}] = idOf(entry);
    }
    std::int64_t count = 0;
    for (const auto& entry : entries) {
      if (newest.at({entry.value("tableName", std::string{}), entry.at("recordId").dump()}) != idOf(entry)) {
        store.remove(kQueue, idOf(entry));
        ++count;
      }
    }
    return count;
  });
  if (removed > 0) logLine("[Sync]", "♻️ حُذف " + std::to_string(removed) + " طلب مكرر من الطابور");
  return removed;
}

std::chrono::seconds retryDelay(std::int64_t retryCount) {
  constexpr std::chrono::seconds kLongest{3600};
  // Negative counts act as 0. Counts 0, 1, 2 and 3 give 10, 30, 90 and 270 s, and count 5 gives
  // 2430 s. Count 6 would give 7290, so it and every higher count get the 3600 s cap; because the
  // computation is in double, a huge count only overshoots the cap.
  const double seconds = std::pow(3.0, static_cast<double>(std::max<std::int64_t>(retryCount, 0))) * 10.0;
  return seconds >= static_cast<double>(kLongest.count()) ? kLongest
                                                          : std::chrono::seconds(static_cast<long>(seconds));
}

std::int64_t releaseDueErrors(store::Store& store, std::chrono::system_clock::time_point now) {
  return store.transaction({kQueue}, [&] {
    std::int64_t released = 0;
    for (const auto& entry : store.where(kQueue, "status", "error")) {
      // The back-off runs from the last failure, or from creation when failedAt is absent.
      const auto since = timeOf(entry.contains("failedAt") ? entry.at("failedAt") : entry.value("createdAt", Record()));
      // An entry with no readable time is released at once. With retryCount 2 and failedAt
      // 10:00:00, a call at 10:01:00 skips it (60 s < 90 s) and a call at 10:01:30 releases it.
      if (since && now - *since < retryDelay(entry.value("retryCount", 0))) continue;
      store.update(kQueue, idOf(entry), Record{{"status", "pending"}});
      ++released;
    }
    return released;
  });
}

std::int64_t resetProcessingEntries(store::Store& store) {
  return store.transaction({kQueue}, [&] {
    std::int64_t reset = 0;
    // Every processing entry is reset, whichever pass claimed it, and its retryCount is left
    // unchanged.
    for (const auto& entry : store.where(kQueue, "status", "processing")) {
      store.update(kQueue, idOf(entry), Record{{"status", "pending"}});
      ++reset;
    }
    return reset;
  });
}

// Removes entries of every status, including error and processing ones.
void clearSyncQueue(store::Store& store) { store.clear(kQueue); }

}  // namespace kaveno::sync
