#pragma once
// The key hash of the asset table. The generator places every key with it at
// build time and AssetTable::find recomputes it at run time, so both must see
// exactly the same function: keep it here and nowhere else.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kaveno::host {

// Murmur3's 64-bit finaliser: every input bit affects every output bit.
constexpr std::uint64_t mixBits(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// Little-endian on every machine, so a table generated on one machine and
// compiled for another still finds its keys.
inline std::uint64_t loadWord(const unsigned char* p, std::size_t length) {
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, p, length);
  } else {
    for (std::size_t i = 0; i < length; ++i) word |= std::uint64_t{p[i]} << (8 * i);
  }
  return word;
}

inline std::uint64_t hashKey(std::string_view key, std::uint64_t seed) {
  constexpr std::uint64_t kMultiplier1 = 0x87c37b91114253d5ULL;
  constexpr std::uint64_t kMultiplier2 = 0x4cf5ad432745937fULL;
  const auto* p = reinterpret_cast<const unsigned char*>(key.data());
  std::size_t left = key.size();
  std::uint64_t h = seed ^ (key.size() * 0x9e3779b97f4a7c15ULL);
  while (left > 0) {
    const std::size_t take = left < 8 ? left : 8;
    std::uint64_t k = loadWord(p, take);
    k *= kMultiplier1;
    k = std::rotl(k, 31);
    k *= kMultiplier2;
    h ^= k;
    h = std::rotl(h, 27) * 5 + 0x52dce729;
    p += take;
    left -= take;
  }
  return mixBits(h);
}

// One hash gives the three values of hash-and-displace: the key's bucket and
// two independent numbers that, with the bucket's displacement, pick the slot.
struct KeyHash {
  std::uint32_t bucket;
  std::uint32_t f1;
  std::uint32_t f2;
};

inline KeyHash splitKeyHash(std::string_view key, std::uint64_t seed) {
  const std::uint64_t h = hashKey(key, seed);
  const std::uint64_t second = mixBits(h ^ 0x2545f4914f6cdd1dULL);
  return {static_cast<std::uint32_t>(h >> 32), static_cast<std::uint32_t>(h),
          static_cast<std::uint32_t>(second >> 32)};
}

// A displacement packs two 16-bit factors (d1 << 16 | d2); tables are limited
// to 65,535 slots so each factor can range over every slot.
inline constexpr std::size_t kMaxSlots = 0xffff;

inline std::size_t slotOf(const KeyHash& h, std::uint32_t displacement, std::size_t slotCount) {
  const std::uint64_t d1 = displacement >> 16;
  const std::uint64_t d2 = displacement & 0xffffu;
  return static_cast<std::size_t>((h.f2 + h.f1 * d1 + d2) % slotCount);
}

}  // namespace kaveno::host
