/*
 * Drives the /auth/v1 endpoints end to end through CloudEnvironment clients, covering the API key
 * gate, signup confirmation, refresh token rotation, user updates with logout scopes, mailed
 * recovery and e-mail change, and PKCE code exchange. Mailed tokens are read back with
 * CloudEnvironment::mailedTokenHash, not taken from any reply. One test reaches the database
 * directly as superuser to set up a state the HTTP routes cannot. Each test that makes an account
 * uses its own address, so the tests share no account state.
 */
#include "cloud/jwt.h"
#include "cloud/pg.h"
#include "cloud/testing/cloud_environment.h"

#include <gtest/gtest.h>

namespace kaveno::cloud {
namespace {

using nlohmann::json;
using testing::CloudEnvironment;

// Each case gets a fresh client, so the key set for one case cannot carry into the next. The auth,
// rest and storage areas must all answer 401 to an empty or wrong key, even on the health route.
TEST(Auth, MissingOrWrongApiKeyIsRefused) {
  struct Case {
    std::string key;
    std::string target;
  } cases[] = {{"", "/auth/v1/health"}, {"", "/rest/v1/products"}, {"wrong", "/rest/v1/products"},
               {"", "/storage/v1/object/list/backups"}};
  for (const auto& c : cases) {
    auto client = CloudEnvironment::client();
    client.setApiKey(c.key);
    EXPECT_EQ(client.send("GET", c.target).status, 401) << c.key << " " << c.target;
  }
  // The default client carries the configured key, so the same health probe succeeds, which shows
  // the 401s above came from the key and not from the route.
  EXPECT_EQ(CloudEnvironment::client().send("GET", "/auth/v1/health").status, 200);
  // The key may also travel in the query, as browsers' WebSocket clients do.
  auto keyless = CloudEnvironment::client();
  keyless.setApiKey("");
  // The key is URL-encoded because it travels inside the query string.
  EXPECT_EQ(keyless.send("GET", "/auth/v1/health?apikey=" + testing::urlEncode(CloudEnvironment::apiKey())).status, 200);
}

TEST(Auth, SignUpNeedsTheMailedConfirmationBeforeSignIn) {
  auto c = CloudEnvironment::client();
  json credentials = {{"email", "Confirm.Me@Example.com"}, {"password", "long-enough"}};
  // Signs up with a mixed-case address and non-ASCII metadata under data. The reply echoes that
  // metadata as user_metadata and leaves email_confirmed_at null until the mailed token is
  // verified.
  auto signup = c.send("POST", "/auth/v1/signup", json{{"email", "Confirm.Me@Example.com"}, {"password", "long-enough"},
                                                       {"data", {{"name", "سارة"}}}}.dump());
  ASSERT_EQ(signup.status, 200) << signup.body;
  EXPECT_EQ(signup.json()["user_metadata"]["name"], "سارة");
  EXPECT_TRUE(signup.json()["email_confirmed_at"].is_null());

  // Password sign-in before confirmation gets a 400 with its own error_code, distinct from
  // invalid_credentials, so clients can tell an unconfirmed account from a wrong password.
  auto early = c.send("POST", "/auth/v1/token?grant_type=password", credentials.dump());
  EXPECT_EQ(early.status, 400);
  EXPECT_EQ(early.json()["error_code"], "email_not_confirmed");

  // The mailbox is searched under the lower-cased address, so this step depends on signup
  // normalising the e-mail's case.
  auto hash = CloudEnvironment::mailedTokenHash("confirm.me@example.com", "signup");
  ASSERT_FALSE(hash.empty());
  auto verified = c.send("POST", "/auth/v1/verify", json{{"type", "signup"}, {"token_hash", hash}}.dump());
  ASSERT_EQ(verified.status, 200) << verified.body;
  // A mailed token works once.
  EXPECT_EQ(c.send("POST", "/auth/v1/verify", json{{"type", "signup"}, {"token_hash", hash}}.dump()).status, 403);

  // The credentials still carry the mixed-case address, so sign-in must match the address
  // case-insensitively too.
  auto session = c.send("POST", "/auth/v1/token?grant_type=password", credentials.dump());
  ASSERT_EQ(session.status, 200) << session.body;
  // Besides the role and audience, the claims must carry the lower-cased e-mail, the user id as
  // sub, and a session_id.
  auto claims = verifyJwt(session.json()["access_token"], CloudEnvironment::jwtSecret(), 0);
  ASSERT_TRUE(claims);
  EXPECT_EQ((*claims)["role"], "authenticated");
  EXPECT_EQ((*claims)["email"], "confirm.me@example.com");
  EXPECT_EQ((*claims)["aud"], "authenticated");
  EXPECT_EQ((*claims)["sub"], session.json()["user"]["id"]);
  EXPECT_TRUE(claims->contains("session_id"));

  // A wrong password for a confirmed account gets invalid_credentials, not email_not_confirmed.
  auto wrong = c.send("POST", "/auth/v1/token?grant_type=password",
                      json{{"email", "confirm.me@example.com"}, {"password", "not-it"}}.dump());
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(wrong.json()["error_code"], "invalid_credentials");
}

TEST(Auth, RefreshTokensRotateAndAReusedOneEndsTheSession) {
  auto account = CloudEnvironment::confirmedAccount("rotate@example.com");
  auto c = CloudEnvironment::client();
  auto refresh = [&](const std::string& token) {
    return c.send("POST", "/auth/v1/token?grant_type=refresh_token", json{{"refresh_token", token}}.dump());
  };
  // Rotation hands back a new refresh token that differs from the one sent.
  auto first = refresh(account.refreshToken);
  ASSERT_EQ(first.status, 200) << first.body;
  std::string next = first.json()["refresh_token"];
  EXPECT_NE(next, account.refreshToken);

  // A second program racing the first with the same token is served.
  auto racing = refresh(account.refreshToken);
  ASSERT_EQ(racing.status, 200) << racing.body;

  // Later, the same token is a replay: the whole session ends.
  PgConnection(CloudEnvironment::superuserUrl())
      .exec("update auth.refresh_tokens set revoked_at = now() - interval '1 minute' where revoked_at is not null "
            "and session_id = (select session_id from auth.refresh_tokens where token_hash = $1)",
            {sha256Hex(next)});
  // The superuser update backdates every revoked token in this session by one minute, so the
  // original token is now reused past the racing window. That reuse must end the whole session,
  // which is why the newest tokens from both the first and the racing refresh are refused as well.
  EXPECT_EQ(refresh(account.refreshToken).status, 400);
  EXPECT_EQ(refresh(next).status, 400);
  EXPECT_EQ(refresh(racing.json()["refresh_token"]).status, 400);
}

TEST(Auth, UserMetadataPasswordAndLogoutScopes) {
  auto account = CloudEnvironment::confirmedAccount("profile@example.com");
  auto me = CloudEnvironment::client(account.accessToken);
  // One PUT both merges a phone field into user_metadata and replaces the password. The GET that
  // follows checks that the e-mail is left as it was.
  auto updated = me.send("PUT", "/auth/v1/user", json{{"data", {{"phone", "0599"}}}, {"password", "new-password"}}.dump());
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(updated.json()["user_metadata"]["phone"], "0599");
  EXPECT_EQ(me.send("GET", "/auth/v1/user").json()["email"], "profile@example.com");

  auto anon = CloudEnvironment::client();
  // Signing in with the new password opens a second session on another client, which also proves
  // the password change took effect.
  auto second = anon.send("POST", "/auth/v1/token?grant_type=password",
                          json{{"email", "profile@example.com"}, {"password", "new-password"}}.dump());
  ASSERT_EQ(second.status, 200) << second.body;
  auto other = CloudEnvironment::client(second.json()["access_token"]);

  // scope=others ends every session except the caller's. The second session's access token then
  // gets 403 and its refresh token gets 400, while the caller's own token still works.
  EXPECT_EQ(me.send("POST", "/auth/v1/logout?scope=others").status, 204);
  EXPECT_EQ(other.send("GET", "/auth/v1/user").status, 403);
  EXPECT_EQ(me.send("GET", "/auth/v1/user").status, 200);
  EXPECT_EQ(anon.send("POST", "/auth/v1/token?grant_type=refresh_token",
                      json{{"refresh_token", second.json()["refresh_token"]}}.dump()).status, 400);
  // scope=local ends only the caller's session. Its access token has not expired yet is refused
  // afterwards, so access tokens are checked against live sessions and not only by signature.
  EXPECT_EQ(me.send("POST", "/auth/v1/logout?scope=local").status, 204);
  EXPECT_EQ(me.send("GET", "/auth/v1/user").status, 403);
}

TEST(Auth, RecoveryAndEmailChangeGoThroughMailedTokens) {
  auto account = CloudEnvironment::confirmedAccount("forgot@example.com");
  auto c = CloudEnvironment::client();
  ASSERT_EQ(c.send("POST", "/auth/v1/recover", json{{"email", "forgot@example.com"}}.dump()).status, 200);
  // Unknown addresses get the same answer and no mail.
  EXPECT_EQ(c.send("POST", "/auth/v1/recover", json{{"email", "nobody@example.com"}}.dump()).status, 200);
  EXPECT_TRUE(CloudEnvironment::mailedTokenHash("nobody@example.com", "recovery").empty());
  // Verifying a recovery token answers with a session, which lets a user who forgot the password
  // act signed in.
  auto recovered = c.send("POST", "/auth/v1/verify",
                          json{{"type", "recovery"}, {"token_hash", CloudEnvironment::mailedTokenHash("forgot@example.com", "recovery")}}.dump());
  ASSERT_EQ(recovered.status, 200) << recovered.body;

  auto me = CloudEnvironment::client(recovered.json()["access_token"]);
  // The change of e-mail is accepted but not applied. The account keeps its old address until the
  // token mailed to the new address is verified.
  ASSERT_EQ(me.send("PUT", "/auth/v1/user", json{{"email", "moved@example.com"}}.dump()).status, 200);
  EXPECT_EQ(me.send("GET", "/auth/v1/user").json()["email"], "forgot@example.com");
  // The email_change token is verified on an anonymous client, and the reply's user already
  // carries the new address.
  auto changed = c.send("POST", "/auth/v1/verify",
                        json{{"type", "email_change"}, {"token_hash", CloudEnvironment::mailedTokenHash("moved@example.com", "email_change")}}.dump());
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(changed.json()["user"]["email"], "moved@example.com");
}

TEST(Auth, PkceCodeIsRedeemedOnlyWithItsVerifier) {
  std::string verifier = "a-long-random-code-verifier-string-of-43-chars";
  std::string digest;
  // The challenge is the base64url of the raw SHA-256 digest, so the hex digest is turned back
  // into bytes two characters at a time before encoding.
  auto hex = sha256Hex(verifier);
  for (size_t i = 0; i < hex.size(); i += 2) digest.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  auto c = CloudEnvironment::client();
  // An OTP request with create_user makes the account if it is missing and stores the challenge
  // alongside the magic link.
  ASSERT_EQ(c.send("POST", "/auth/v1/otp",
                   json{{"email", "pkce@example.com"}, {"create_user", true}, {"code_challenge", base64UrlEncode(digest)},
                        {"code_challenge_method", "s256"}}.dump()).status, 200);
  // The request's type is email while the mailbox files the token as magiclink. Because a
  // challenge is stored, the reply carries an auth_code to exchange.
  auto verified = c.send("POST", "/auth/v1/verify",
                         json{{"type", "email"}, {"token_hash", CloudEnvironment::mailedTokenHash("pkce@example.com", "magiclink")}}.dump());
  ASSERT_EQ(verified.status, 200) << verified.body;
  std::string code = verified.json()["auth_code"];
  // A verifier that does not hash to the stored challenge gets 400.
  EXPECT_EQ(c.send("POST", "/auth/v1/token?grant_type=pkce",
                   json{{"auth_code", code}, {"code_verifier", "wrong-verifier"}}.dump()).status, 400);
  // The matching verifier yields a session. A second redemption gets 404 rather than 400, because
  // the code no longer exists after the first exchange.
  auto good = c.send("POST", "/auth/v1/token?grant_type=pkce", json{{"auth_code", code}, {"code_verifier", verifier}}.dump());
  ASSERT_EQ(good.status, 200) << good.body;
  // A code is redeemed once.
  EXPECT_EQ(c.send("POST", "/auth/v1/token?grant_type=pkce",
                   json{{"auth_code", code}, {"code_verifier", verifier}}.dump()).status, 404);
  EXPECT_EQ(good.json()["user"]["email"], "pkce@example.com");
}

}  // namespace
}  // namespace kaveno::cloud
