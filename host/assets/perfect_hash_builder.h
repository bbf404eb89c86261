#pragma once
// Build-time half of the asset table's perfect hash: finds a seed and one
// displacement per bucket so that every key lands in its own slot.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kaveno::host {

struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<std::uint32_t> displacements;  // one per bucket
  std::vector<std::size_t> slots;            // slots[i] is the slot of keys[i]
};

// Deterministic: the same keys in the same order always give the same result,
// so regenerating an unchanged table rewrites nothing. Empty when the keys
// repeat, exceed kMaxSlots, or (never seen in practice) no seed works.
std::optional<PerfectHash> buildPerfectHash(std::span<const std::string_view> keys);

}  // namespace kaveno::host
