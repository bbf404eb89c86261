// A keyed treasury deposit beside an unkeyed one, in one treasury that already
// holds 50,000 movements (target: keyed within 1.2× of unkeyed at the median).
// The unkeyed deposit is the floor: the same balance update, movement and
// queue entry without looking for an earlier attempt. Both kinds alternate in
// one run, so the disk's mood reaches both alike. Every commit is durable
// (WAL, synchronous=FULL); this program prints figures and asserts nothing.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "money/treasury.h"
#include "store/id_band.h"
#include "store/random_source.h"
#include "store/store.h"
#include "store/text.h"

namespace {

using kaveno::store::Record;
using kaveno::store::Store;
using Clock = std::chrono::steady_clock;

constexpr int kMovements = 50'000;
constexpr int kSamples = 300;  // of each kind

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

class FixedBand final : public kaveno::store::RandomSource {
 public:
  std::uint32_t nextU32() override { return 2; }
};

std::filesystem::path scratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kaveno-treasury-bench-XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

// A treasury with kMovements movements, one in two keyed as the dialog keys
// its deposits, written without queue entries as pulled history would be.
std::int64_t busyTreasury(Store& store) {
  kaveno::store::SyncHooksPause pause(store);
  const std::int64_t treasury =
      store.add("treasuries", Record{{"name", "الصندوق"}, {"type", "cash"}, {"balance", 0}, {"isActive", true}});
  for (int batch = 0; batch < kMovements; batch += 10'000) {
    store.transaction({"treasuryMovements"}, [&] {
      for (int i = batch; i < batch + 10'000; ++i) {
        Record movement{{"treasuryId", treasury},
                        {"type", "deposit"},
                        {"amount", 1000},
                        {"description", "إيداع"},
                        {"createdBy", "المدير"},
                        {"date", "2026-01-01T09:30:00.000Z"},
                        {"balanceAfter", 1000 * (i + 1)},
                        {"serverApplied", true}};
        if (i % 2 == 0) movement["requestKey"] = "history-" + std::to_string(i);
        store.add("treasuryMovements", std::move(movement));
      }
    });
  }
  store.update("treasuries", treasury, Record{{"balance", 1000.0 * kMovements}});
  return treasury;
}

}  // namespace

int main() {
  const std::filesystem::path folder = scratchFolder();
  std::printf("== treasury deposits among %d movements of one treasury (%s)\n", kMovements, folder.c_str());
  {
    auto store = Store::open(folder / "shop.db");
    FixedBand band;
    kaveno::store::reserveIdBand(*store, band);
    const std::int64_t treasury = busyTreasury(*store);
    store->checkpoint();

    std::vector<double> keyed;
    std::vector<double> unkeyed;
    std::vector<double> retried;
    int draw = 0;
    for (int i = 0; i < kSamples; ++i) {
      const std::string key = "attempt-" + std::to_string(++draw);
      auto start = Clock::now();
      kaveno::money::deposit(*store, {treasury, 10, "", "إيداع", "المدير", key});
      keyed.push_back(micros(Clock::now() - start));

      start = Clock::now();
      kaveno::money::deposit(*store, {treasury, 10, "", "إيداع", "المدير", ""});
      unkeyed.push_back(micros(Clock::now() - start));

      start = Clock::now();
      kaveno::money::deposit(*store, {treasury, 10, "", "إيداع", "المدير", key});
      retried.push_back(micros(Clock::now() - start));

      // Off the measured commits, as the program does while the cashier is idle.
      if (i % 50 == 49) store->checkpoint();
    }

    // What finding a key cost before the index: every movement of the
    // treasury read and compared.
    std::vector<double> scans;
    int found = 0;
    for (int i = 0; i < 5; ++i) {
      const auto start = Clock::now();
      for (const Record& movement : store->where("treasuryMovements", "treasuryId", Record(treasury))) {
        found += kaveno::store::textOf(movement, "requestKey") == "attempt-1";
      }
      scans.push_back(micros(Clock::now() - start));
    }

    const double k = median(keyed);
    const double u = median(unkeyed);
    std::printf("  unkeyed deposit (floor):          p50 %8.0f µs\n", u);
    std::printf("  keyed deposit, a new key:         p50 %8.0f µs   keyed / unkeyed %.2f×  (target: within 1.2×)\n",
                k, k / u);
    std::printf("  keyed deposit retried (no write): p50 %8.0f µs\n", median(retried));
    std::printf("  reading the treasury's movements for a key, as before the index: p50 %.0f µs (found %d of 5)\n",
                median(scans), found);
    std::printf("  movements in the treasury at the end: %lld\n",
                static_cast<long long>(store->count("treasuryMovements", "treasuryId", Record(treasury))));
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
