#pragma once
// The interface's files, compiled into the program as a read-only table.
// Generated at build time by kaveno_asset_gen from the interface's build output.
// The table is immutable static data: any thread may read it without locking.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kaveno::host {

struct Asset {
  std::string_view key;                 // absolute path inside the interface, e.g. "/index.html"
  std::span<const unsigned char> body;  // the file, Brotli-compressed
  std::size_t size = 0;                 // length of the decoded file
};

struct PageScriptHashes {
  std::string_view page;                      // an HTML key, e.g. "/index.html"
  std::span<const std::string_view> hashes;   // "'sha256-…'" of each inline script
};

// Layout filled in by the generator. Lookup is a perfect hash with a fixed key
// (seed) and a displacement table: one hash, at most one key comparison.
struct AssetTable {
  std::span<const Asset> assets;                    // slot order of the perfect hash
  std::span<const std::uint32_t> displacements;     // one per bucket (see asset_hash.h)
  std::uint64_t seed = 0;                           // the hash key the generator settled on
  std::span<const std::string_view> scriptHashes{}; // "'sha256-…'" of every script file
  std::span<const PageScriptHashes> pages{};        // inline-script hashes per HTML page

  const Asset* find(std::string_view key) const;
  std::span<const std::string_view> inlineScriptHashes(std::string_view page) const;
};

}  // namespace kaveno::host
