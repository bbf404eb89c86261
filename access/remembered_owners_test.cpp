// Remembered owners and the authentication journal: the offline sign-in's
// rules, the five-entry limit, and what the journal keeps.

#include "access/remembered_owners.h"

#include <gtest/gtest.h>

#include "access/auth_journal.h"
#include "store/store_test_fixture.h"
#include "store/user_error.h"

namespace kaveno::access {
namespace {

using nlohmann::json;

// One day in milliseconds (86,400,000), the same unit as the `now` times, so 31 days after savedAt
// is savedAt + 2,678,400,000.
constexpr std::int64_t kDay = 24LL * 60 * 60 * 1000;

class RememberedOwnersTest : public ::testing::Test {
 protected:
  // Turns offlineOwner's outcome into one string: "signed in" when it returns, the UserError text
  // when it throws. Each table case can then check success or a specific refusal with a single
  // comparison.
  std::string offlineMessage(std::string_view email, std::string_view password, std::int64_t now) {
    try {
      offlineOwner(storage_, email, password, now);
      return "signed in";
    } catch (const UserError& error) {
      return error.what();
    }
  }

  // Declared before storage_ because members are built in declaration order, and storage_ takes a
  // path inside this folder.
  store::testing::ScratchFolder folder_;
  store::DeviceStorage storage_{folder_.file("device.json")};
};

TEST_F(RememberedOwnersTest, OfflineSignInFollowsTheThirtyDayAndPasswordRules) {
  const std::int64_t savedAt = 1'700'000'000'000;
  // Saved with mixed case and surrounding spaces, while the cases sign in with other spellings.
  // Both the saved and the typed address must therefore be trimmed and lower-cased before they are
  // compared.
  rememberOwner(storage_, " Owner@Shop.COM ", "s3cret-pass", json{{"id", "u-1"}, {"email", "owner@shop.com"}}, savedAt);
  struct Case {
    const char* email;
    const char* password;
    std::int64_t daysLater;
    const char* expected;
  } cases[] = {
      {"owner@shop.com", "s3cret-pass", 29, "signed in"},
      {"OWNER@shop.com ", "s3cret-pass", 0, "signed in"},
      {"owner@shop.com", "s3cret-pass", 31, "مضى أكثر من 30 يوماً على آخر اتصال — يلزم اتصال بالإنترنت لتسجيل الدخول"},
      {"owner@shop.com", "wrong", 1, "كلمة المرور غير صحيحة"},
      {"stranger@shop.com", "s3cret-pass", 1,
       "لا يمكن الدخول بهذا الحساب بلا إنترنت — يجب تسجيل الدخول مرة واحدة على الأقل وأنت متصل"},
  };
  for (const Case& c : cases) {
    // 29 days is inside the thirty-day window counted from savedAt and 31 is outside it. The
    // wrong-password and unknown-address cases are only one day later, so only their own rule can
    // fail.
    EXPECT_EQ(offlineMessage(c.email, c.password, savedAt + c.daysLater * kDay), c.expected)
        << c.email << " after " << c.daysLater << " days";
  }
  // Only the salted hash is stored, never the password.
  EXPECT_EQ(storage_.get(kRememberedOwnersKey)->find("s3cret-pass"), std::string::npos);
  EXPECT_EQ(offlineOwner(storage_, "owner@shop.com", "s3cret-pass", savedAt).userId, "u-1");
}

TEST_F(RememberedOwnersTest, ASixthOwnerEvictsTheOldest) {
  for (int i = 0; i < 6; ++i) {
    // Saved out of order: the third is the oldest.
    const std::int64_t savedAt = i == 2 ? 1000 : 5000 + i;
    rememberOwner(storage_, "o" + std::to_string(i) + "@shop.com", "pass-" + std::to_string(i),
                  json{{"id", "u" + std::to_string(i)}}, savedAt);
  }
  EXPECT_EQ(json::parse(*storage_.get(kRememberedOwnersKey)).size(), kMaxRememberedOwners);
  // The dropped owner is the one with the smallest savedAt (1000), not the first one saved.
  EXPECT_NE(offlineMessage("o2@shop.com", "pass-2", 6000), "signed in");
  EXPECT_EQ(offlineMessage("o5@shop.com", "pass-5", 6000), "signed in");
}

TEST_F(RememberedOwnersTest, TheJournalKeepsTheLast120EventsAndNoToken) {
  const std::string key = "sb-shop-auth-token";
  storage_.set(key, json{{"access_token", "secret-access"}, {"refresh_token", "secret-refresh"}, {"expires_at", 99}}.dump());
  // 125 events with times 0 to 124. The journal keeps kAuthJournalLength of them, so the five
  // oldest fall away and event:5 comes first.
  for (int i = 0; i < 125; ++i) journalAuth(storage_, key, "event:" + std::to_string(i), "", i);
  const json entries = json::parse(*storage_.get(kAuthJournalKey));
  ASSERT_EQ(entries.size(), kAuthJournalLength);
  EXPECT_EQ(entries.front()["ev"], "event:5");
  // An entry records only that a token exists and its expires_at, never the token text. The search
  // for "secret" below confirms this.
  EXPECT_EQ(entries.back()["tok"], "yes");
  EXPECT_EQ(entries.back()["exp"], 99);
  EXPECT_EQ(storage_.get(kAuthJournalKey)->find("secret"), std::string::npos);

  storage_.remove(key);
  // The token is stored as numbered pieces, key.0 and key.1, whose texts joined give
  // {"expires_at":7}. The entry reports "chunked", the piece count, and the expiry read from the
  // joined text.
  storage_.set(key + ".0", R"({"expires_at":)");
  storage_.set(key + ".1", "7}");
  journalAuth(storage_, key, "split", "", 200);
  const json split = json::parse(*storage_.get(kAuthJournalKey)).back();
  EXPECT_EQ(split["tok"], "chunked");
  EXPECT_EQ(split["keyCount"], 2);
  EXPECT_EQ(split["exp"], 7);
}

}  // namespace
}  // namespace kaveno::access
