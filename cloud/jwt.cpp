/*
 * Signs and checks HS256 tokens and supplies unpadded URL-safe base64, random tokens and SHA-256
 * hex digests. signJwt encodes a fixed header and the claims, joins them with a dot and appends
 * the HMAC-SHA256 of that text. verifyJwt splits a token at its first two dots and recomputes that
 * HMAC over the first two parts exactly as received. Only after the signature matches does it
 * parse the header and claims.
 */
#include "cloud/jwt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace kaveno::cloud {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string hmacSha256(const std::string& key, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace

std::string base64UrlEncode(const std::string& bytes) {
  std::string out;
  // bits is the count of unread bits in val minus 6. Trace of the byte 'A' (65): bits becomes 2,
  // symbol 65>>2 = 16 ('Q') is written and bits drops to -4. The tail step below then shifts the
  // two leftover bits up to 16 again, giving "QQ" with no '=' padding.
  int val = 0, bits = -6;
  for (unsigned char c : bytes) {
    val = (val << 8) + c;
    bits += 8;
    while (bits >= 0) {
      out.push_back(kAlphabet[(val >> bits) & 0x3F]);
      bits -= 6;
    }
  }
  if (bits > -6) out.push_back(kAlphabet[((val << 8) >> (bits + 8)) & 0x3F]);
  return out;
}

std::optional<std::string> base64UrlDecode(const std::string& text) {
  std::string out;
  int val = 0, bits = -8;
  for (char ch : text) {
    // Searches only the 64 symbols and not the terminating NUL, so a NUL character is refused.
    const char* p = std::char_traits<char>::find(kAlphabet, 64, ch);
    if (!p) {
      // '=' ends decoding; any other foreign character, '.' included, makes the whole text
      // invalid.
      if (ch == '=') break;
      return std::nullopt;
    }
    val = (val << 6) + static_cast<int>(p - kAlphabet);
    bits += 6;
    // A byte is emitted each time 8 bits have collected, and fewer than 8 leftover bits at the end
    // are dropped.
    if (bits >= 0) {
      out.push_back(static_cast<char>((val >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return out;
}

std::string signJwt(const nlohmann::json& claims, const std::string& secret) {
  std::string input = base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})") + "." +
                      base64UrlEncode(claims.dump());
  return input + "." + base64UrlEncode(hmacSha256(secret, input));
}

std::optional<nlohmann::json> verifyJwt(const std::string& token, const std::string& secret,
                                        long long nowSeconds) {
  auto first = token.find('.');
  // The signature is everything after the second dot, so a further dot there fails decoding.
  auto second = token.find('.', first == std::string::npos ? first : first + 1);
  if (first == std::string::npos || second == std::string::npos) return std::nullopt;
  auto header = base64UrlDecode(token.substr(0, first));
  auto payload = base64UrlDecode(token.substr(first + 1, second - first - 1));
  auto signature = base64UrlDecode(token.substr(second + 1));
  if (!header || !payload || !signature) return std::nullopt;
  auto expected = hmacSha256(secret, token.substr(0, second));
  // The length check must come first because CRYPTO_memcmp compares a fixed count. An empty
  // signature, as in an alg "none" token, already fails here.
  if (expected.size() != signature->size() ||
      CRYPTO_memcmp(expected.data(), signature->data(), expected.size()) != 0)
    return std::nullopt;
  // Parsing with exceptions off yields a discarded value on bad JSON, which the is_object checks
  // then refuse.
  auto h = nlohmann::json::parse(*header, nullptr, false);
  auto claims = nlohmann::json::parse(*payload, nullptr, false);
  // Pinning the algorithm refuses "none" and key-confusion tricks.
  if (!h.is_object() || h.value("alg", "") != "HS256" || !claims.is_object()) return std::nullopt;
  // exp is optional, so a token without it never expires here. One whose exp equals now is already
  // stale.
  if (claims.contains("exp") && (!claims["exp"].is_number() || claims["exp"].get<long long>() <= nowSeconds))
    return std::nullopt;
  return claims;
}

std::string randomToken(int bytes) {
  std::string raw(static_cast<size_t>(bytes), '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), bytes) != 1)
    throw std::runtime_error("random source failed");
  // n random bytes give ceil(4n/3) characters, for example 12 bytes give 16.
  return base64UrlEncode(raw);
}

std::string sha256Hex(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

}  // namespace kaveno::cloud
