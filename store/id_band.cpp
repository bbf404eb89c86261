#include "store/id_band.h"

#include <charconv>
#include <string>

#include "store/log.h"
#include "store/store.h"
#include "store/sync_policy.h"

namespace kaveno::store {

namespace {

std::string withThousands(std::int64_t value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits;
}

// Moves the table's counter to the band unless its ids already reach it: the
// next record then gets band + 1. Adding and deleting a record with id = band
// moves the counter as any explicit id does (the store has no band yet).
void moveCounterIntoBand(Store& store, std::string_view table, std::int64_t band) {
  const std::vector<Record> highest = store.all(table, QueryOptions{.limit = 1, .reverse = true});
  if (!highest.empty() && highest.front().at("id").get<RecordId>() >= band) return;
  store.add(table, Record{{"id", band}});
  store.remove(table, band);
}

}  // namespace

std::int64_t storedIdBand(Store& store) {
  const std::optional<std::string> text = store.deviceStorage().get(kIdBandKey);
  if (!text) return 0;
  std::int64_t band = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), band);
  if (error != std::errc() || end != text->data() + text->size() || band <= 0) return 0;
  return band;
}

std::int64_t reserveIdBand(Store& store, RandomSource& random) {
  if (const std::int64_t band = storedIdBand(store); band > 0) {
    store.setIdBand(band);
    return band;
  }
  const std::int64_t band = (static_cast<std::int64_t>(random.nextU32() % 1'000'000) + 1) * kIdBandStep;
  SyncHooksPause pause(store);
  store.setIdBand(0);
  store.transaction(TableScope(std::span<const std::string_view>(kSyncTables)), [&] {
    for (std::string_view table : kSyncTables) {
      if (store.findTable(table) == nullptr) continue;  // an older schema in tests
      try {
        store.transaction({table}, [&] { moveCounterIntoBand(store, table, band); });
      } catch (const std::exception& error) {
        logLine("[IdBand]", "تعذّر ضبط العدّاد: " + std::string(table) + " " + error.what());
      }
    }
  });
  store.deviceStorage().set(kIdBandKey, std::to_string(band));
  store.setIdBand(band);
  logLine("[IdBand]", "✅ نطاق هذا الجهاز: " + withThousands(band));
  return band;
}

}  // namespace kaveno::store
