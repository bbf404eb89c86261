/*
 * Searches for a minimal perfect hash over the asset keys. Each attempt derives a seed, splits
 * every key's hash into a bucket part and a slot part, and gives each bucket a displacement that
 * sends all its keys to distinct free slots. Buckets are placed largest first. If any bucket
 * cannot be placed, the whole attempt is dropped and the next seed tried. There are exactly as
 * many slots as keys.
 */
#include "host/assets/perfect_hash_builder.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "host/assets/asset_hash.h"

namespace kaveno::host {
namespace {

constexpr std::uint64_t kSeedBase = 0x6b6176656e6f2121ULL;
constexpr int kMaxSeedAttempts = 256;
// About four keys per bucket keeps the displacement table small while the
// search still finishes in milliseconds for a few hundred keys.
constexpr std::size_t kKeysPerBucket = 4;

// Tries every displacement for one bucket; marks the slots taken on success.
bool placeBucket(const std::vector<std::size_t>& members, const std::vector<KeyHash>& hashes,
                 std::vector<bool>& taken, std::uint32_t& displacement, std::vector<std::size_t>& slots) {
  const std::size_t n = taken.size();
  std::vector<std::size_t> candidate(members.size());
  for (std::uint32_t d1 = 0; d1 < n; ++d1) {
    for (std::uint32_t d2 = 0; d2 < n; ++d2) {
      // Both halves go into one 32-bit displacement, d1 in the upper bits. Trying d1 outer and d2
      // inner in a fixed order makes the first fit the same on every run for the same hashes.
      const std::uint32_t packed = (d1 << 16) | d2;
      bool fits = true;
      for (std::size_t i = 0; i < members.size() && fits; ++i) {
        candidate[i] = slotOf(hashes[members[i]], packed, n);
        if (taken[candidate[i]]) fits = false;
        // Members of one bucket must also avoid each other's candidate slots, not just slots taken
        // by earlier buckets.
        for (std::size_t j = 0; j < i && fits; ++j) fits = candidate[j] != candidate[i];
      }
      if (!fits) continue;
      for (std::size_t i = 0; i < members.size(); ++i) {
        taken[candidate[i]] = true;
        slots[members[i]] = candidate[i];
      }
      displacement = packed;
      return true;
    }
  }
  return false;
}

std::optional<PerfectHash> tryPlacing(std::span<const std::string_view> keys, std::uint64_t seed) {
  const std::size_t n = keys.size();
  // Rounds up and never goes below one bucket: 10 keys give 3 buckets, 0 keys give 1.
  const std::size_t bucketCount = std::max<std::size_t>(1, (n + kKeysPerBucket - 1) / kKeysPerBucket);
  std::vector<KeyHash> hashes(n);
  std::vector<std::vector<std::size_t>> buckets(bucketCount);
  for (std::size_t i = 0; i < n; ++i) {
    hashes[i] = splitKeyHash(keys[i], seed);
    buckets[hashes[i].bucket % bucketCount].push_back(i);
  }
  // Crowded buckets first, while most slots are still free.
  std::vector<std::size_t> order(bucketCount);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  PerfectHash result{seed, std::vector<std::uint32_t>(bucketCount, 0), std::vector<std::size_t>(n, 0)};
  std::vector<bool> taken(n, false);
  for (std::size_t b : order) {
    // Sorted by size, so the first empty bucket means all later ones are empty; their
    // displacements stay 0.
    if (buckets[b].empty()) break;
    if (!placeBucket(buckets[b], hashes, taken, result.displacements[b], result.slots)) return std::nullopt;
  }
  return result;
}

}  // namespace

std::optional<PerfectHash> buildPerfectHash(std::span<const std::string_view> keys) {
  if (keys.size() > kMaxSlots) return std::nullopt;
  // Equal keys would hash alike and could never reach separate slots, so repeats are refused
  // before any search.
  if (std::unordered_set<std::string_view>(keys.begin(), keys.end()).size() != keys.size()) return std::nullopt;
  for (int attempt = 0; attempt < kMaxSeedAttempts; ++attempt) {
    if (auto placed = tryPlacing(keys, mixBits(kSeedBase + static_cast<std::uint64_t>(attempt)))) return placed;
  }
  return std::nullopt;
}

}  // namespace kaveno::host
