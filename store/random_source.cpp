/*
 * Supplies the process-wide random source, backed by OpenSSL; one static instance is shared by
 * every caller.
 */
#include "store/random_source.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace kaveno::store {

namespace {

class CryptoRandom final : public RandomSource {
 public:
  std::uint32_t nextU32() override {
    unsigned char bytes[4];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("RAND_bytes failed");
    // Four random bytes joined big-endian, the first byte highest; a generator failure throws
    // instead of returning a partial value.
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
  }
};

}  // namespace

RandomSource& cryptoRandom() {
  static CryptoRandom random;  // RAND_bytes is thread-safe in OpenSSL 3
  return random;
}

}  // namespace kaveno::store
