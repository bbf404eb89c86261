/*
 * Checks the stored hash format, that each hash gets its own salt, verification against an
 * independently computed PBKDF2 value, and acceptance or rejection of older and malformed stored
 * forms.
 */
#include "store/password_hash.h"

#include <gtest/gtest.h>

#include <regex>

namespace kaveno::store {
namespace {

// Hashing the same non-ASCII text twice must give two different values that both verify, while a
// one-digit change or empty input fails.
TEST(PasswordHash, HashesAreSaltedPbkdf2AndVerifyOnlyTheirPassword) {
  const std::string first = hashPassword("كلمة-سر 1234");
  const std::string second = hashPassword("كلمة-سر 1234");
  EXPECT_TRUE(std::regex_match(first, std::regex("pbkdf2:[0-9a-f]{32}:[0-9a-f]{64}"))) << first;
  EXPECT_NE(first, second);  // a fresh salt each time
  EXPECT_TRUE(verifyPassword("كلمة-سر 1234", first));
  EXPECT_TRUE(verifyPassword("كلمة-سر 1234", second));
  EXPECT_FALSE(verifyPassword("كلمة-سر 1235", first));
  EXPECT_FALSE(verifyPassword("", first));
  EXPECT_TRUE(isHashedPassword(first));
}

// A 4-byte salt of 8 hex digits pins the iteration count and the digest: a change to either breaks
// this case, and a capitalised input must fail.
TEST(PasswordHash, MatchesPbkdf2Sha256AtOneHundredThousandIterations) {
  // PBKDF2-HMAC-SHA256("password", "salt", 100000, 32), computed independently.
  const std::string known =
      "pbkdf2:73616c74:0394a2ede332c9a13eb82e9b24631604c31df978b4e2f0fbd2c549944f9d79a5";
  EXPECT_TRUE(verifyPassword("password", known));
  EXPECT_FALSE(verifyPassword("Password", known));
}

TEST(PasswordHash, OlderStoredFormsStillVerify) {
  struct Case {
    const char* what;
    const char* plain;
    const char* stored;
    bool verifies;
  };
  const Case cases[] = {
      {"plain text from an old installation", "1234", "1234", true},
      {"plain text, wrong guess", "1235", "1234", false},
      {"unsalted SHA-256 hex", "1234", "03a8b86d25d6a428f0d77f506bb86cd40a0c2ffc0652853bf4ed4cd6b1577faf", true},
      {"unsalted SHA-256 hex, wrong guess", "4321",
       "03a8b86d25d6a428f0d77f506bb86cd40a0c2ffc0652853bf4ed4cd6b1577faf", false},
      {"nothing stored", "", "", false},
      {"pbkdf2 with two parts", "1234", "pbkdf2:abcd", false},
      {"pbkdf2 with four parts", "1234", "pbkdf2:ab:cd:ef", false},
      {"pbkdf2 with a salt that is not hex", "1234",
       "pbkdf2:zz:0394a2ede332c9a13eb82e9b24631604c31df978b4e2f0fbd2c549944f9d79a5", false},
  };
  // Each case is reported by its description when the result differs from the expected one.
  for (const Case& c : cases) EXPECT_EQ(verifyPassword(c.plain, c.stored), c.verifies) << c.what;
  EXPECT_FALSE(isHashedPassword("1234"));
  EXPECT_TRUE(isHashedPassword("03a8b86d25d6a428f0d77f506bb86cd40a0c2ffc0652853bf4ed4cd6b1577faf"));
}

}  // namespace
}  // namespace kaveno::store
