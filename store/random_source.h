#pragma once
// Randomness for the id band and generated codes, behind an interface so tests
// can pin it. The default draws from OpenSSL's cryptographic generator.

#include <cstdint>

namespace kaveno::store {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual std::uint32_t nextU32() = 0;
};

RandomSource& cryptoRandom();

}  // namespace kaveno::store
