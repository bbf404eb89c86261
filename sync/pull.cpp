// Pull: cursors, pages of cloud rows applied in one local transaction each,
// the realtime apply of single rows, and the first-run download.

#include "sync/pull.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <exception>

#include "store/change_capture.h"
#include "store/log.h"
#include "store/store.h"
#include "store/sync_policy.h"
#include "store/text.h"
#include "sync/merge_rules.h"
#include "sync/tenant_data.h"

namespace kaveno::sync {

namespace {

using store::barcodeText;

using store::Key;
using store::Record;
using store::RecordId;

// Followed by the tenant id, so each tenant keeps its own cursors on the device.
constexpr std::string_view kCursorsPrefix = "sync_cursors_v1:";
constexpr std::string_view kDupMark = "__dup";

// Only an integer local_id counts; with a missing or textual one every caller skips the row.
std::optional<RecordId> localIdOf(const nlohmann::json& row) {
  const auto id = row.find("local_id");
  if (id == row.end()) return std::nullopt;
  if (id->is_number_integer()) return id->get<RecordId>();
  return std::nullopt;
}

// Any non-null deleted_at makes a tombstone, even when the row still carries data.
bool isTombstone(const nlohmann::json& row) {
  const auto deleted = row.find("deleted_at");
  return deleted != row.end() && !deleted->is_null();
}

bool hasData(const nlohmann::json& row) {
  const auto data = row.find("data");
  return data != row.end() && data->is_object();
}

// The queued changes of the table's derived figure; empty for other tables.
FigureChanges queuedChangesOf(store::Store& store, std::string_view table) {
  const store::DerivedFigure* figure = store::derivedFigureOf(table);
  return figure ? queuedFigureChanges(store, *figure) : FigureChanges{};
}

// ---------------------------------------------------------------- barcodes

// The products barcode index is unique, and another device may have given a
// code that a different product holds here. As the upgrade that introduced
// the index did, the later product keeps the code in barcodeConflict (where
// the barcode lookup still finds it) and takes code + "__dup" + its id.
// Earlier rows of the same page are already written in the page's
// transaction, so the index sees their codes too.
void normaliseBarcode(store::Store& store, Record& product) {
  const auto value = product.find("barcode");
  if (value == product.end()) return;
  // An empty code removes the barcode field from the record.
  const std::string code = barcodeText(*value);
  if (code.empty()) {
    product.erase("barcode");
    return;
  }
  const RecordId id = product.at("id").get<RecordId>();
  // A product holding its own code is no conflict, so pulling the same product again keeps its
  // barcode.
  const auto heldByOther = [&](const std::string& candidate) {
    const std::optional<Record> holder = store.first("products", "barcode", candidate);
    return holder && holder->at("id") != id;
  };
  if (!heldByOther(code)) {
    *value = code;
    return;
  }
  // Example: code "123" held by product 5 and arriving on product 9 becomes "123__dup9"; if that
  // is taken too, "123__dup9_2", then "_3", until a free one is found.
  std::string renamed = code + std::string(kDupMark) + std::to_string(id);
  for (int n = 2; heldByOther(renamed); ++n) {
    renamed = code + std::string(kDupMark) + std::to_string(id) + "_" + std::to_string(n);
  }
  product["barcode"] = renamed;
  product["barcodeConflict"] = code;
}

// ---------------------------------------------------------------- applying

// Writes one non-tombstone row with data; the caller holds the mark.
void writeCloudRow(store::Store& store, std::string_view table, const nlohmann::json& row,
                   const FigureChanges& queued) {
  std::optional<Record> record = recordFromCloudRow(store, table, row, queued);
  if (!record) return;
  // Only products have a barcode index to satisfy.
  if (table == "products") normaliseBarcode(store, *record);
  store.put(table, std::move(*record));
}

std::string rowColumns(std::string_view table) {
  // Products also read the envelope's stock column, which recordFromCloudRow puts over the stock
  // in data.
  return table == "products" ? "select=local_id,data,synced_at,deleted_at,stock"
                             : "select=local_id,data,synced_at,deleted_at";
}

std::string pageQuery(std::string_view table, std::string_view tenantId, const SyncCursor& cursor) {
  // Keyset paging: rows strictly after the cursor in (synced_at, local_id) order, that is a later
  // synced_at, or the same one with a larger local_id; from cursor (T, 41) the page starts at (T,
  // 42). The default cursor (epoch, -1) takes every row.
  const std::string after = "(synced_at.gt." + cursor.syncedAt + ",and(synced_at.eq." + cursor.syncedAt +
                            ",local_id.gt." + std::to_string(cursor.localId) + "))";
  std::string query = rowColumns(table);
  query += "&tenant_id=eq." + urlEncode(tenantId);
  query += "&or=" + urlEncode(after);
  query += "&order=synced_at.asc,local_id.asc&limit=" + std::to_string(kPullPageSize);
  return query;
}

struct PageResult {
  // Counts each row with a local_id that went through, tombstones and rows without data alike.
  std::int64_t applied = 0;
  std::optional<SyncCursor> last;  // the last applied row
  bool failedRow = false;
};

// One page in one local transaction. Each row is written in a savepoint of
// its own, so a failed row leaves the rows before it to commit and the
// cursor can stop just before it.
PageResult applyPage(store::Store& store, std::string_view table, const nlohmann::json& page) {
  // The marks are taken for the whole page before the transaction and released only when applyPage
  // returns, after the commit; a deque keeps each constructed mark in place as more are added.
  std::deque<store::ApplyingFromCloud> marks;
  for (const nlohmann::json& row : page) {
    if (const auto id = localIdOf(row)) marks.emplace_back(store, std::string(table), Key(*id));
  }
  PageResult result;
  // The queue is read inside the write transaction, so no movement can join
  // it between the reading and the writing of the figures.
  store.transaction({table, "syncQueue"}, [&] {
    // Read once per page; every row of the page merges against the same queued changes.
    const FigureChanges queued = queuedChangesOf(store, table);
    for (const nlohmann::json& row : page) {
      const std::optional<RecordId> id = localIdOf(row);
      if (!id) continue;
      try {
        // The inner transaction is the row's savepoint; an exception rolls back this row only.
        store.transaction({table}, [&] {
          if (isTombstone(row)) {
            store.remove(table, Key(*id));
          } else if (hasData(row)) {
            writeCloudRow(store, table, row, queued);
          }
        });
      } catch (const std::exception& error) {
        logLine("[Sync]", "تعذّر حفظ " + std::string(table) + "#" + std::to_string(*id) + " — تُخطّي الصفّ " +
                              error.what());
        result.failedRow = true;
        // Leaves the page's loop: later rows are not applied and result.last stays on the row
        // before, so the cursor stops short of the failed one.
        return;
      }
      // A row that is neither a tombstone nor carries data is counted and passed by the cursor
      // without any write.
      ++result.applied;
      result.last = SyncCursor{row.at("synced_at").get<std::string>(), *id};
    }
  });
  return result;
}

// The whole page is checked before any row is applied, so a malformed answer writes nothing;
// pullTable rethrows the runtime_error as a CloudError.
void requireWellFormed(const nlohmann::json& page) {
  if (!page.is_array()) throw std::runtime_error("the answer is not a list of rows");
  for (const nlohmann::json& row : page) {
    if (!row.is_object() || !row.contains("synced_at") || !row["synced_at"].is_string()) {
      throw std::runtime_error("a row without synced_at");
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- cursors

SyncCursor parseCursor(std::string_view text) {
  SyncCursor cursor;
  // rfind takes the last bar, so a bar inside the time stays part of it: "T|42" gives (T, 42),
  // "T|x" or "T|4x" gives (T, -1), "T" gives (T, -1) and "" the default cursor.
  const auto bar = text.rfind('|');
  if (bar == std::string_view::npos) {
    if (!text.empty()) cursor.syncedAt = std::string(text);
    return cursor;
  }
  cursor.syncedAt = std::string(text.substr(0, bar));
  const std::string_view id = text.substr(bar + 1);
  std::int64_t value = -1;
  const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value);
  cursor.localId = error == std::errc() && end == id.data() + id.size() ? value : -1;
  return cursor;
}

std::string cursorText(const SyncCursor& cursor) {
  return cursor.syncedAt + "|" + std::to_string(cursor.localId);
}

std::string cursorsKey(std::string_view tenantId) { return std::string(kCursorsPrefix) + std::string(tenantId); }

CursorMap readCursors(const store::DeviceStorage& storage, std::string_view tenantId) {
  CursorMap cursors;
  const std::optional<std::string> text = storage.get(cursorsKey(tenantId));
  if (!text) return cursors;
  // Unparsable text gives a discarded value, not an object, so the device starts from no cursors
  // instead of throwing.
  const nlohmann::json stored = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!stored.is_object()) return cursors;
  for (const auto& [table, value] : stored.items()) {
    // Entries that are not text are skipped, and that table starts from the default cursor.
    if (value.is_string()) cursors[table] = parseCursor(value.get_ref<const std::string&>());
  }
  return cursors;
}

void storeCursor(store::DeviceStorage& storage, std::string_view tenantId, std::string_view table,
                 const SyncCursor& cursor) {
  const std::string key = cursorsKey(tenantId);
  // ordered_json keeps the other tables' entries in their stored order when the text is written
  // back.
  nlohmann::ordered_json stored = nlohmann::ordered_json::object();
  if (const std::optional<std::string> text = storage.get(key)) {
    stored = nlohmann::ordered_json::parse(*text, nullptr, /*allow_exceptions=*/false);
    // Text that is not a JSON object is replaced, so the other tables' cursors are lost and start
    // again from the beginning.
    if (!stored.is_object()) stored = nlohmann::ordered_json::object();
  }
  stored[std::string(table)] = cursorText(cursor);
  storage.set(key, stored.dump());
}

void clearSyncCursors(store::DeviceStorage& storage, std::string_view tenantId) {
  storage.remove(cursorsKey(tenantId));
}

// ---------------------------------------------------------------- records

std::optional<Record> recordFromCloudRow(store::Store& store, std::string_view table, const nlohmann::json& row,
                                         const FigureChanges& queued) {
  const std::optional<RecordId> id = localIdOf(row);
  if (!id || !hasData(row)) return std::nullopt;
  Record record = Record::object();
  // The id always comes from local_id; an "id" inside data is ignored.
  record["id"] = *id;
  for (const auto& [field, value] : row.at("data").items()) {
    if (field != "id") record[field] = value;
  }
  if (table == "products") {
    // A null or missing stock column leaves whatever stock data held.
    if (const auto stock = row.find("stock"); stock != row.end() && !stock->is_null()) record["stock"] = *stock;
  }
  // mergeIncoming also gets the local record (nullopt when there is none) and the queued changes
  // of the figure.
  return mergeIncoming(table, std::move(record), store.get(table, Key(*id)), queued);
}

void applyCloudRow(store::Store& store, std::string_view table, const nlohmann::json& row) {
  const std::optional<RecordId> id = localIdOf(row);
  if (!id) return;
  // A row with neither deleted_at nor data changes nothing and takes no mark.
  if (!isTombstone(row) && !hasData(row)) return;
  store::ApplyingFromCloud mark(store, std::string(table), Key(*id));
  if (isTombstone(row)) {
    store.remove(table, Key(*id));
    return;
  }
  // The queue is read inside the same transaction that writes the record, as in applyPage.
  store.transaction({table, "syncQueue"},
                    [&] { writeCloudRow(store, table, row, queuedChangesOf(store, table)); });
}

void applyCloudDelete(store::Store& store, std::string_view table, const nlohmann::json& oldRow) {
  const std::optional<RecordId> id = localIdOf(oldRow);
  if (!id) return;
  store::ApplyingFromCloud mark(store, std::string(table), Key(*id));
  store.remove(table, Key(*id));
}

// ---------------------------------------------------------------- pulls

TablePullResult pullTable(PullContext& context, std::string_view table, const std::optional<SyncCursor>& from) {
  SyncCursor cursor;
  if (from) {
    cursor = *from;
  } else {
    const CursorMap stored = readCursors(context.store.deviceStorage(), context.tenantId);
    if (const auto found = stored.find(table); found != stored.end()) cursor = found->second;
  }
  const std::string cloudTable = store::toSupabaseTable(table);
  TablePullResult result;
  try {
    while (true) {
      const nlohmann::json page = context.cloud.select(cloudTable, pageQuery(table, context.tenantId, cursor));
      requireWellFormed(page);
      if (page.empty()) break;
      const PageResult applied = applyPage(context.store, table, page);
      result.applied += applied.applied;
      if (applied.last) {
        cursor = *applied.last;
        // Saved after every page, so an interrupted pull resumes after the last applied row; a
        // page with no applied row leaves the stored cursor untouched.
        storeCursor(context.store.deviceStorage(), context.tenantId, table, cursor);
      }
      if (applied.failedRow) {
        result.failedRow = true;
        break;
      }
      // A page with no usable local_id applies nothing and would repeat forever with the same
      // cursor, so it ends the loop; a page shorter than kPullPageSize is the last.
      if (applied.applied == 0 || page.size() < static_cast<std::size_t>(kPullPageSize)) break;
    }
  } catch (const CloudError& error) {
    logLine("[Sync]", "Pull error for " + std::string(table) + ": " + error.what());
    throw;
  } catch (const std::exception& error) {
    logLine("[Sync]", "Pull error for " + std::string(table) + ": " + error.what());
    // Everything else, a malformed page or a failed local write included, is rethrown as a
    // CloudError carrying the same message.
    throw CloudError(error.what(), 0, false);
  }
  return result;
}

std::int64_t refreshRecords(PullContext& context, std::string_view table, const std::set<RecordId>& ids) {
  // 250 ids make three requests of 100, 100 and 50.
  constexpr std::size_t kIdsPerRequest = 100;  // keeps the address short
  const std::string cloudTable = store::toSupabaseTable(table);
  std::int64_t applied = 0;
  auto next = ids.begin();
  while (next != ids.end()) {
    std::string list;
    for (std::size_t n = 0; n < kIdsPerRequest && next != ids.end(); ++n, ++next) {
      if (!list.empty()) list += ",";
      list += std::to_string(*next);
    }
    const nlohmann::json rows = context.cloud.select(
        cloudTable, rowColumns(table) + "&tenant_id=eq." + urlEncode(context.tenantId) + "&local_id=in.(" + list + ")");
    requireWellFormed(rows);
    // applyPage works without cursors, so the stored cursor stays where it was.
    if (!rows.empty()) applied += applyPage(context.store, table, rows).applied;
  }
  return applied;
}

void rereadTreasuriesOnce(store::DeviceStorage& storage, std::string_view tenantId) {
  if (tenantListed(storage, kTreasuryRereadKey, tenantId)) return;
  // The default cursor (epoch, -1) makes the next pull of treasuries read every row again.
  storeCursor(storage, tenantId, "treasuries", SyncCursor{});
  listTenant(storage, kTreasuryRereadKey, tenantId);
}

std::int64_t pullAllTables(PullContext& context) {
  // Cursors are read once up front; each table is then given its own cursor explicitly, so
  // pullTable does not read storage again.
  const CursorMap cursors = readCursors(context.store.deviceStorage(), context.tenantId);
  std::int64_t applied = 0;
  for (const std::string_view table : store::kSyncTables) {
    const auto found = cursors.find(table);
    try {
      applied += pullTable(context, table, found == cursors.end() ? SyncCursor{} : found->second).applied;
    } catch (const CloudError&) {
      // Logged by pullTable; the other tables still pull.
    }
  }
  return applied;
}

// A Store serves one thread, so the four tables of a group are pulled one
// after another; the grouping keeps the order and the progress steps of the
// download.
bool pullEverything(PullContext& context, const std::function<void(int done, int total)>& progress) {
  constexpr int kGroupSize = 4;
  const int total = static_cast<int>(store::kSyncTables.size());
  const CursorMap cursors = readCursors(context.store.deviceStorage(), context.tenantId);
  bool reached = false;
  int done = 0;
  for (int group = 0; group < total; group += kGroupSize) {
    for (int i = group; i < std::min(group + kGroupSize, total); ++i) {
      const std::string_view table = store::kSyncTables[static_cast<std::size_t>(i)];
      const auto found = cursors.find(table);
      try {
        pullTable(context, table, found == cursors.end() ? SyncCursor{} : found->second);
        reached = true;
      } catch (const CloudError& error) {
        // A server refusal also shows the backend answered; only network failures leave reached
        // false, so every table failing on the network returns false.
        if (!error.networkFailure()) reached = true;
        logLine("[Sync]", "فشل سحب " + std::string(table) + ": " + error.what());
      }
      ++done;
      if (progress) progress(done, total);
    }
  }
  return reached;
}

}  // namespace kaveno::sync
