/*
 * Pages through a table by id, each page starting just after the last id seen, and saves, removes
 * or keeps each record as the visitor answers; a page shorter than kBatch ends the walk.
 */
#include "store/table_walk.h"

#include "store/store.h"

namespace kaveno::store {

namespace {
constexpr std::int64_t kBatch = 500;
}

void rewriteEach(Store& store, std::string_view table, const std::function<WalkAction(Record&)>& visit) {
  Bounds after;
  after.lowerOpen = true;
  while (true) {
    std::vector<Record> batch = store.range(table, "id", after, QueryOptions{.limit = kBatch});
    for (Record& record : batch) {
      const Record id = record["id"];
      switch (visit(record)) {
        case WalkAction::kKeep: break;
        case WalkAction::kSave:
          // The visitor may change or drop the id, so the one read before the visit is put back
          // and the save lands on the same key.
          record["id"] = id;
          store.put(table, std::move(record));
          break;
        case WalkAction::kRemove:
          store.remove(table, id.is_string() ? Key(id.get<std::string>()) : Key(id.get<RecordId>()));
          break;
      }
      after.lower = id;
    }
    if (static_cast<std::int64_t>(batch.size()) < kBatch) return;
  }
}

}  // namespace kaveno::store
