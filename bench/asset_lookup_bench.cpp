// Asset-table lookup: one hash and at most one key comparison per request.
// Floor to beat: 200 ns per lookup.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/assets/asset_table.h"
#include "host/assets/perfect_hash_builder.h"
#include "host/assets/test_assets.h"

namespace {

using kaveno::host::Asset;
using kaveno::host::AssetTable;
using kaveno::host::testAssets;

// A table the size of the real interface (309 files) with names shaped like
// the build's hashed file names; bodies are not needed for a lookup.
struct InterfaceSizedTable {
  std::vector<std::string> keys;
  std::vector<Asset> slots;
  kaveno::host::PerfectHash hash;
  AssetTable table;

  InterfaceSizedTable() {
    for (int i = 0; i < 309; ++i) {
      keys.push_back("/assets/page-" + std::to_string(i) + "-" + std::to_string(0x5f3759df ^ (i * 2654435761u)) + ".js");
    }
    const std::vector<std::string_view> views(keys.begin(), keys.end());
    hash = *kaveno::host::buildPerfectHash(views);
    slots.resize(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) slots[hash.slots[i]].key = keys[i];
    table = {.assets = slots, .displacements = hash.displacements, .seed = hash.seed};
  }
};

void BM_AssetLookupHit(benchmark::State& state) {
  std::vector<std::string> keys;
  for (const auto& asset : testAssets().assets) keys.emplace_back(asset.key);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(testAssets().find(keys[i]));
    if (++i == keys.size()) i = 0;
  }
  state.SetLabel("floor 200 ns");
}
BENCHMARK(BM_AssetLookupHit);

void BM_AssetLookupMiss(benchmark::State& state) {
  const std::vector<std::string> paths = {"/pos", "/customers/12", "/assets/missing-123.js",
                                          "/assets/index-4f2a9c1b.js.html"};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(testAssets().find(paths[i]));
    if (++i == paths.size()) i = 0;
  }
  state.SetLabel("floor 200 ns");
}
BENCHMARK(BM_AssetLookupMiss);

void BM_AssetLookupInterfaceSized(benchmark::State& state) {
  const InterfaceSizedTable sized;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(sized.table.find(sized.keys[i]));
    if (++i == sized.keys.size()) i = 0;
  }
  state.SetLabel("309 keys; floor 200 ns");
}
BENCHMARK(BM_AssetLookupInterfaceSized);

}  // namespace

BENCHMARK_MAIN();
