/*
 * Hashes and checks passwords: hashPassword draws a fresh random salt, derives a PBKDF2 key and
 * writes the prefix, the salt hex and the key hex; verifyPassword splits a stored value into salt
 * and expected key, derives again with that salt and compares the hex texts in constant time, else
 * tries the older forms.
 */
#include "store/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kaveno::store {

namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kKeyBytes = 32;
constexpr std::string_view kPrefix = "pbkdf2:";

// Lower-case hex, high nibble first: byte 0xA5 gives "a5", so the output is always twice the input
// length.
std::string toHex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0f];
  }
  return hex;
}

// Null for empty or odd-length text or any non-hex digit, such as "zz"; six digits yield three
// bytes.
std::optional<std::vector<unsigned char>> fromHex(std::string_view hex) {
  if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
  const std::string text(hex);
  std::vector<unsigned char> out(hex.size() / 2);
  std::size_t written = 0;
  if (OPENSSL_hexstr2buf_ex(out.data(), out.size(), &written, text.c_str(), '\0') != 1 ||
      written != out.size()) {
    return std::nullopt;
  }
  return out;
}

std::array<unsigned char, kKeyBytes> deriveKey(std::string_view plain, const unsigned char* salt,
                                               std::size_t saltSize) {
  std::array<unsigned char, kKeyBytes> key{};
  if (PKCS5_PBKDF2_HMAC(plain.data(), static_cast<int>(plain.size()), salt, static_cast<int>(saltSize),
                        kPasswordIterations, EVP_sha256(), static_cast<int>(key.size()),
                        key.data()) != 1) {
    throw std::runtime_error("PBKDF2 failed");
  }
  return key;
}

bool isLegacyHash(std::string_view stored) {
  return stored.size() == 64 && stored.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Checks the length first, then uses CRYPTO_memcmp, whose running time does not depend on where
// the bytes differ.
bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string sha256Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return toHex(digest, size);
}

}  // namespace

std::string hashPassword(std::string_view plain) {
  std::array<unsigned char, kSaltBytes> salt{};
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
    throw std::runtime_error("RAND_bytes failed");
  }
  const auto key = deriveKey(plain, salt.data(), salt.size());
  return std::string(kPrefix) + toHex(salt.data(), salt.size()) + ":" + toHex(key.data(), key.size());
}

bool verifyPassword(std::string_view plain, std::string_view stored) {
  if (stored.empty()) return false;
  if (stored.starts_with(kPrefix)) {
    const std::string_view rest = stored.substr(kPrefix.size());
    const auto colon = rest.find(':');
    // Exactly one colon must follow the prefix: "pbkdf2:abcd" has none and "pbkdf2:ab:cd:ef" has
    // two, and both are rejected.
    if (colon == std::string_view::npos || rest.find(':', colon + 1) != std::string_view::npos) {
      return false;
    }
    const auto salt = fromHex(rest.substr(0, colon));
    const std::string_view expected = rest.substr(colon + 1);
    // Any even-length hex salt is accepted, so stored values need not use 16 salt bytes; the key
    // must be exactly 64 hex digits.
    if (!salt || expected.size() != kKeyBytes * 2) return false;
    const auto key = deriveKey(plain, salt->data(), salt->size());
    return sameText(toHex(key.data(), key.size()), expected);
  }
  // Older forms: 64 lower-case hex digits are compared with the SHA-256 hex of the input, and
  // anything else is compared as literal text.
  if (isLegacyHash(stored)) return sameText(sha256Hex(plain), stored);
  return sameText(plain, stored);
}

bool isHashedPassword(std::string_view stored) {
  return stored.starts_with(kPrefix) || isLegacyHash(stored);
}

}  // namespace kaveno::store
