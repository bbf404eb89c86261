/*
 * Reads the generated table. find hashes the key once with the table's seed and uses the bucket's
 * displacement to reach one slot. It accepts that slot only on an exact key match. Page script
 * hashes come from a linear scan.
 */
#include "host/assets/asset_table.h"

#include "host/assets/asset_hash.h"

namespace kaveno::host {

const Asset* AssetTable::find(std::string_view key) const {
  // Both spans must be non-empty before the modulo and the index below, as in a default
  // AssetTable.
  if (assets.empty() || displacements.empty()) return nullptr;
  const KeyHash h = splitKeyHash(key, seed);
  const std::uint32_t displacement = displacements[h.bucket % displacements.size()];
  const Asset& candidate = assets[slotOf(h, displacement, assets.size())];
  return candidate.key == key ? &candidate : nullptr;
}

std::span<const std::string_view> AssetTable::inlineScriptHashes(std::string_view page) const {
  // Two pages in the whole interface: a scan beats any index.
  for (const PageScriptHashes& entry : pages) {
    if (entry.page == page) return entry.hashes;
  }
  return {};
}

}  // namespace kaveno::host
