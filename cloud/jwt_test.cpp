/*
 * Unit tests for the token code. They cover a signed round trip, refusal of forged, tampered,
 * expired, unsigned and malformed tokens, and base64url round trips for lengths 1 to 40.
 */
#include "cloud/jwt.h"

#include <gtest/gtest.h>

namespace kaveno::cloud {
namespace {

using nlohmann::json;

const std::string kSecret = "a-secret-of-at-least-thirty-two-characters";

TEST(Jwt, SignedTokenVerifiesWithItsClaims) {
  auto token = signJwt({{"sub", "u1"}, {"role", "authenticated"}, {"exp", 2000}}, kSecret);
  auto claims = verifyJwt(token, kSecret, 1000);
  ASSERT_TRUE(claims);
  EXPECT_EQ((*claims)["sub"], "u1");
  EXPECT_EQ((*claims)["role"], "authenticated");
}

TEST(Jwt, RefusesForgedStaleAndMalformedTokens) {
  auto good = signJwt({{"sub", "u1"}, {"exp", 2000}}, kSecret);
  auto otherKey = signJwt({{"sub", "u1"}, {"exp", 2000}}, kSecret + "x");
  // Keeps the original header and signature but swaps in a payload naming another subject, so only
  // the signature check can refuse it.
  auto tamperedPayload = good.substr(0, good.find('.') + 1) + base64UrlEncode(R"({"sub":"u2","exp":2000})") +
                         good.substr(good.rfind('.'));
  auto noneAlg = base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." + base64UrlEncode(R"({"sub":"u1"})") + ".";
  struct Case {
    std::string name;
    std::string token;
    long long now;
  } cases[] = {
      {"other key", otherKey, 1000},
      {"tampered payload", tamperedPayload, 1000},
      {"expired", good, 2000},
      {"alg none", noneAlg, 1000},
      {"garbage", "not-a-token", 1000},
      {"empty", "", 1000},
  };
  // The expired case checks at now 2000, equal to exp, which verifyJwt treats as stale.
  for (const auto& c : cases) EXPECT_FALSE(verifyJwt(c.token, kSecret, c.now)) << c.name;
}

TEST(Jwt, Base64UrlRoundTripsEveryLength) {
  std::string bytes;
  for (int i = 0; i < 40; ++i) {
    // The values i*37+5 wrap in char and so vary. Lengths 1 to 40 cover every remainder modulo
    // three.
    bytes.push_back(static_cast<char>(i * 37 + 5));
    auto encoded = base64UrlEncode(bytes);
    EXPECT_EQ(encoded.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(base64UrlDecode(encoded), bytes);
  }
}

}  // namespace
}  // namespace kaveno::cloud
