/*
 * Checks both address predicates over one table, including the 254-character bound and a
 * 30,000-character input refused by its size alone.
 */
#include "store/email_address.h"

#include <gtest/gtest.h>

#include <string>

namespace kaveno::store {
namespace {

TEST(EmailAddress, ShapesOfAddressesAndSignInIdentifiers) {
  const std::string huge = std::string(30'000, 'a') + "@b.co";
  struct Case {
    std::string text;
    bool address;     // looksLikeEmail
    bool identifier;  // isEmailIdentifier
  } cases[] = {
      {"a@b.co", true, true},
      {"first.last@shop.example.com", true, true},
      {"سارة@متجر.com", true, true},
      {"a@b.c.", true, true},
      {"a@b", false, false},
      {"@b.co", false, false},
      {"a@.co", false, false},
      {"a@b.", false, false},
      {"a b@c.de", false, false},
      {"a@b@c.de", false, true},
      {"a@b.c\n", false, false},
      {"", false, false},
      {"admin", false, false},
      {std::string(244, 'x') + "@shop.com", true, true},  // 253 characters
      {std::string(250, 'x') + "@shop.com", false, false},
      {huge, false, false},
  };
  for (const auto& c : cases) {
    // Only the first 40 characters are printed, so a failure on the huge case stays readable.
    EXPECT_EQ(looksLikeEmail(c.text), c.address) << c.text.substr(0, 40);
    EXPECT_EQ(isEmailIdentifier(c.text), c.identifier) << c.text.substr(0, 40);
  }
}

}  // namespace
}  // namespace kaveno::store
