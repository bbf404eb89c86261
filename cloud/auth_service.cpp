/*
 * Serves account endpoints backed by Postgres tables in the auth schema: sign-up, password,
 * refresh and PKCE token grants, verification of mailed one-time tokens, link mailing, profile
 * reads and edits, and logout. handle picks a handler from the path remainder and HTTP method.
 * Each handler validates the body through helpers that throw ApiError, and most writes run inside
 * a begin/commit on one pooled connection, rolled back before any exception is rethrown. A sign-in
 * produces a session row, a signed JWT access token and a random refresh token that the database
 * stores only as a SHA-256 hex digest. requireUser gates the profile and logout endpoints by
 * checking both the JWT and its session row.
 */
#include "cloud/auth_service.h"

#include "cloud/jwt.h"
#include "cloud/password_hash.h"

#include <algorithm>
#include <cctype>

namespace kaveno::cloud {
namespace {

using nlohmann::json;

// One-time tokens expire 60 minutes after they are written, enforced by the database through
// make_interval on insert.
constexpr int kOneTimeTokenMinutes = 60;
// A rotated refresh token stays usable this long (programs racing a refresh).
constexpr int kRefreshReuseSeconds = 10;

// Wraps construction so every failure in this file carries an HTTP status, a machine-readable code
// and a message.
ApiError authError(int status, const std::string& errorCode, const std::string& message) {
  return ApiError(status, errorCode, message);
}

// An empty body reads as an empty object, so handlers can look up fields without special cases.
json parseBody(const HttpRequest& request) {
  if (request.body.empty()) return json::object();
  auto body = requestJson(request.body);
  // Valid JSON that is not an object, such as an array or a number, is rejected just like
  // unparsable text.
  if (body.is_discarded() || !body.is_object()) throw authError(400, "bad_json", "Could not parse request body as JSON");
  return body;
}

// A text field of a request body. Absent or null reads as empty; another
// JSON type is the caller's mistake, not something to convert.
std::string textField(const json& body, const std::string& key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return {};
  if (!it->is_string()) throw authError(400, "validation_failed", key + " must be a string");
  return it->get<std::string>();
}

// Absent or null yields the caller's fallback; sendLink uses this so create_user defaults to true.
bool flagField(const json& body, const std::string& key, bool fallback) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) throw authError(400, "validation_failed", key + " must be true or false");
  return it->get<bool>();
}

// The page a verified link returns to becomes a Location header: one URL,
// with nothing in it that could end the header line.
std::string redirectTarget(const json& body) {
  auto redirect = textField(body, "redirect_to");
  // Bytes up to 0x20 (space and controls) and 0x7f are refused; bytes from 0x80 up pass, so UTF-8
  // text is kept.
  if (std::any_of(redirect.begin(), redirect.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; }))
    throw authError(400, "validation_failed", "redirect_to must be a URL without spaces or control characters");
  return redirect;
}

std::string normalisedEmail(const json& body) {
  auto email = textField(body, "email");
  std::transform(email.begin(), email.end(), email.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto at = email.find('@');
  if (email.size() > 254 || at == std::string::npos || at == 0 || email.find('.', at) == std::string::npos)
    throw authError(400, "validation_failed", "Unable to validate email address: invalid format");
  return email;
}

// Lengths are byte counts from size(): a five-byte password is rejected, and the upper limit is
// 288 bytes.
void checkPassword(const std::string& password) {
  if (password.size() < 6) throw authError(422, "weak_password", "Password should be at least 6 characters.");
  if (password.size() > 72 * 4) throw authError(422, "weak_password", "Password is too long.");
}

// The length test requires at least one character after the seven-character "Bearer " prefix; any
// other form yields an empty string, which callerFromToken then rejects.
std::string bearer(const HttpRequest& request) {
  auto h = request.header("authorization");
  if (h.size() > 7 && (h.rfind("Bearer ", 0) == 0 || h.rfind("bearer ", 0) == 0)) return h.substr(7);
  return {};
}

}  // namespace

AuthService::AuthService(const Config& config, PgPool& pool, Clock clock)
    : config_(config), pool_(pool), clock_(std::move(clock)) {}

// Accepts only tokens whose signature and expiry verifyJwt approves against the current clock,
// with role "authenticated" (which must carry a sub) or "anon"; anon callers get empty claims, so
// nothing in an anon token reaches later code.
std::optional<Caller> AuthService::callerFromToken(const std::string& token) const {
  auto claims = verifyJwt(token, config_.jwtSecret, clock_());
  if (!claims) return std::nullopt;
  auto role = claims->value("role", std::string());
  if (role != "authenticated" && role != "anon") return std::nullopt;
  if (role == "authenticated" && !claims->contains("sub")) return std::nullopt;
  return Caller{role, role == "anon" ? json::object() : *claims};
}

// Both "otp" and "magiclink" reach the same magiclink path, and recovery shares sendLink with the
// kind "recovery"; an unmatched path or method combination becomes a 404.
HttpResponse AuthService::handle(const HttpRequest& request, const std::string& rest) {
  const auto& m = request.method;
  if (rest == "health" && m == "GET")
    return HttpResponse::json(200, {{"version", "kaveno-cloud"}, {"name", "GoTrue"},
                                    {"description", "Kaveno accounts"}});
  if (rest == "signup" && m == "POST") return signup(request);
  if (rest == "token" && m == "POST") return token(request);
  if (rest == "verify" && (m == "POST" || m == "GET")) return verify(request);
  if (rest == "recover" && m == "POST") return sendLink(request, "recovery");
  if (rest == "resend" && m == "POST") return resend(request);
  if ((rest == "otp" || rest == "magiclink") && m == "POST") return sendLink(request, "magiclink");
  if (rest == "user" && (m == "GET" || m == "PUT")) return user(request);
  if (rest == "logout" && m == "POST") return logout(request);
  throw authError(404, "not_found", "no such auth endpoint");
}

// Builds the public user shape in SQL and returns it as parsed JSON; fields such as aud, role,
// identities and is_anonymous are fixed literals rather than columns.
json AuthService::userJson(PgConnection& c, const std::string& userId) {
  auto r = c.exec(
      "select json_build_object('id', id, 'aud', 'authenticated', 'role', 'authenticated', "
      "'email', email, 'email_confirmed_at', email_confirmed_at, 'confirmed_at', email_confirmed_at, "
      "'new_email', new_email, 'user_metadata', raw_user_meta_data, 'app_metadata', raw_app_meta_data, "
      "'last_sign_in_at', last_sign_in_at, 'created_at', created_at, 'updated_at', updated_at, "
      "'identities', '[]'::json, 'is_anonymous', false)::text from auth.users where id = $1",
      {userId});
  // A missing user surfaces as 404 and, inside a handler's transaction, rolls that transaction
  // back.
  if (r.rows() == 0) throw authError(404, "user_not_found", "User not found");
  return json::parse(r.text(0, 0));
}

// Runs on the caller's connection, usually inside its transaction, so the refresh token insert and
// last-sign-in update commit or roll back with the rest. The access token carries the user's
// current metadata. With now 1000 and accessTokenSeconds 3600, exp and expires_at are 4000 and
// expires_in is 3600.
json AuthService::issueSession(PgConnection& c, const std::string& userId, const std::string& sessionId) {
  auto user = userJson(c, userId);
  long long now = clock_();
  long long exp = now + config_.accessTokenSeconds;
  json claims = {{"sub", userId},
                 {"aud", "authenticated"},
                 {"role", "authenticated"},
                 {"email", user["email"]},
                 {"iat", now},
                 {"exp", exp},
                 {"session_id", sessionId},
                 {"user_metadata", user["user_metadata"]},
                 {"app_metadata", user["app_metadata"]},
                 {"is_anonymous", false}};
  // The raw refresh token goes only to the client; the stored digest is what the refresh grant
  // later looks up by hashing what the client presents.
  std::string refresh = randomToken(32);
  c.exec("insert into auth.refresh_tokens (token_hash, session_id) values ($1, $2)",
         {sha256Hex(refresh), sessionId});
  c.exec("update auth.users set last_sign_in_at = now() where id = $1", {userId});
  return {{"access_token", signJwt(claims, config_.jwtSecret)},
          {"token_type", "bearer"},
          {"expires_in", config_.accessTokenSeconds},
          {"expires_at", exp},
          {"refresh_token", refresh},
          {"user", user}};
}

std::string AuthService::mailOneTimeToken(PgConnection& c, const std::string& userId, const std::string& email,
                                          const std::string& kind, const std::string& redirectTo,
                                          const std::string& codeChallenge) {
  // The mail carries the token and its hash (for links); the database keeps
  // only a hash of the hash, so a copied table cannot be replayed.
  std::string token = randomToken(24);
  // Returns this first-level hash, which is also mailed for links; verify hashes it once more to
  // find the row.
  std::string tokenHash = sha256Hex(token);
  // An empty code challenge is stored as NULL through nullif, which verify reads back as '' to
  // choose between a session and a PKCE code.
  c.exec("insert into auth.one_time_tokens (token_hash, user_id, kind, code_challenge, expires_at) "
         "values ($1, $2, $3, nullif($4, ''), now() + make_interval(mins => $5::int))",
         {sha256Hex(tokenHash), userId, kind, codeChallenge, std::to_string(kOneTimeTokenMinutes)});
  // Without a relay the mail waits in the outbox; a relay (smtp_url) drains
  // it and checks the page the link leads to (mail_relay.cpp).
  c.exec("insert into auth.outbox (recipient, kind, token, token_hash, redirect_to) values ($1, $2, $3, $4, $5)",
         {email, kind, token, tokenHash, redirectTo});
  return tokenHash;
}

std::string AuthService::mailToken(PgConnection& c, const std::string& userId, const std::string& email,
                                   const std::string& kind, const std::string& codeChallenge,
                                   const HttpRequest& request) {
  // The page after verification comes from the request's query string, not the body, and is
  // recorded with the outgoing mail.
  return mailOneTimeToken(c, userId, email, kind, request.queryValue("redirect_to").value_or(""), codeChallenge);
}

HttpResponse AuthService::signup(const HttpRequest& request) {
  auto body = parseBody(request);
  auto email = normalisedEmail(body);
  auto password = textField(body, "password");
  checkPassword(password);
  // Metadata is taken only when "data" is an object; any other value is silently replaced by an
  // empty object.
  json metadata = body.contains("data") && body["data"].is_object() ? body["data"] : json::object();
  std::string challenge = textField(body, "code_challenge");
  // Hashing happens before a connection is taken, so a weak-password error never opens a
  // transaction.
  std::string hashed = hashPassword(password);

  auto c = pool_.acquire();
  c->exec("begin");
  try {
    auto existing = c->exec("select id, email_confirmed_at is not null from auth.users where email = $1", {email});
    std::string userId;
    // A repeated sign-up for an unconfirmed address overwrites its password and metadata and mails
    // a fresh link; only a confirmed address counts as already registered.
    if (existing.rows() > 0) {
      if (existing.text(0, 1) == "t") throw authError(422, "user_already_exists", "User already registered");
      userId = existing.text(0, 0);
      c->exec("update auth.users set encrypted_password = $2, raw_user_meta_data = $3::jsonb, "
              "updated_at = now() where id = $1", {userId, hashed, metadata.dump()});
    } else {
      userId = c->exec("insert into auth.users (email, encrypted_password, raw_user_meta_data) "
                       "values ($1, $2, $3::jsonb) returning id", {email, hashed, metadata.dump()}).text(0, 0);
    }
    // A sign-up naming its business opens that shop now, once per account
    // (migration 014 decides; invited accounts get none).
    c->exec("select auth.open_shop_for_new_account($1::uuid, $2, $3::jsonb)", {userId, email, metadata.dump()});
    // The sign-up mail is queued in the same transaction, so a later failure leaves neither the
    // account nor its link behind.
    mailToken(*c, userId, email, "signup", challenge, request);
    auto user = userJson(*c, userId);
    c->exec("commit");
    return HttpResponse::json(200, user);
  } catch (...) {
    // Rollback here runs unconditionally because every failure path in sign-up still has the
    // transaction open.
    PQclear(PQexec(c->raw(), "rollback"));
    throw;
  }
}

HttpResponse AuthService::token(const HttpRequest& request) {
  // The grant type comes from the query string while its credentials come from the body.
  auto grant = request.queryValue("grant_type").value_or("");
  auto body = parseBody(request);
  auto c = pool_.acquire();
  c->exec("begin");
  try {
    json session;
    if (grant == "password") {
      auto email = normalisedEmail(body);
      auto r = c->exec("select id, encrypted_password, email_confirmed_at is not null from auth.users where email = $1",
                       {email});
      // The same answer for an unknown e-mail and a wrong password.
      if (r.rows() == 0 || r.isNull(0, 1) || !passwordMatches(r.text(0, 1), textField(body, "password")))
        throw authError(400, "invalid_credentials", "Invalid login credentials");
      // Confirmation is checked only after the password matches, so this error does not reveal
      // unconfirmed addresses to someone without the password.
      if (r.text(0, 2) != "t") throw authError(400, "email_not_confirmed", "Email not confirmed");
      auto sessionId = c->exec("insert into auth.sessions (user_id) values ($1) returning id", {r.text(0, 0)}).text(0, 0);
      session = issueSession(*c, r.text(0, 0), sessionId);
    } else if (grant == "refresh_token") {
      auto presented = sha256Hex(textField(body, "refresh_token"));
      // The row lock on the token serialises concurrent refreshes of one token. Column 0 is
      // whether it was rotated, 1 and 2 the session and user, 3 whether the session ended, and 4
      // whether the rotation happened within kRefreshReuseSeconds.
      auto r = c->exec("select t.revoked, s.id, s.user_id, s.revoked_at is not null, "
                       "coalesce(t.revoked_at > now() - make_interval(secs => $2), false) "
                       "from auth.refresh_tokens t join auth.sessions s on s.id = t.session_id "
                       "where t.token_hash = $1 for update of t",
                       {presented, std::to_string(kRefreshReuseSeconds)});
      // A token belonging to an ended session reads the same as an unknown one.
      if (r.rows() == 0 || r.text(0, 3) == "t")
        throw authError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
      // Two programs of one device may refresh with the same token at the
      // same moment; the one that comes second within the window gets a
      // session too instead of ending it.
      if (r.text(0, 0) == "t" && r.text(0, 4) != "t") {
        // A rotated token used again means it leaked: end the whole session.
        c->exec("update auth.sessions set revoked_at = now() where id = $1", {r.text(0, 1)});
        // Committing before throwing keeps the session revocation; the catch block then finds no
        // open transaction and skips the rollback.
        c->exec("commit");
        throw authError(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
      }
      // coalesce keeps the first rotation time, so repeated reuse does not extend the window:
      // rotated at second 0, a retry at second 4 still gets a session, one at second 15 ends it.
      c->exec("update auth.refresh_tokens set revoked = true, revoked_at = coalesce(revoked_at, now()) "
              "where token_hash = $1",
              {presented});
      // A refresh keeps the existing session id and adds a new refresh token to it.
      session = issueSession(*c, r.text(0, 2), r.text(0, 1));
    } else if (grant == "pkce") {
      auto code = textField(body, "auth_code");
      auto verifier = textField(body, "code_verifier");
      // Marking the code used in the same statement that finds it makes each code redeemable once
      // and for at most ten minutes.
      auto r = c->exec("update auth.flow_states set used_at = now() where auth_code = $1 and used_at is null "
                       "and created_at > now() - interval '10 minutes' returning user_id, code_challenge",
                       {code});
      if (r.rows() == 0) throw authError(404, "flow_state_not_found", "invalid flow state, no valid flow state found");
      std::string digest;
      {
        auto hex = sha256Hex(verifier);
        // Turns the 64-character hex digest back into its 32 raw bytes, two hex digits per byte
        // ("ab" becomes 0xAB), so it can be base64url-encoded for comparison.
        for (size_t i = 0; i < hex.size(); i += 2) digest.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      }
      auto challenge = r.text(0, 1);
      // Matches either a challenge derived from SHA-256 of the verifier or one stored as the
      // verifier itself.
      if (challenge != base64UrlEncode(digest) && challenge != verifier)
        throw authError(400, "bad_code_verifier", "code challenge does not match previously saved code verifier");
      auto sessionId = c->exec("insert into auth.sessions (user_id) values ($1) returning id", {r.text(0, 0)}).text(0, 0);
      session = issueSession(*c, r.text(0, 0), sessionId);
    } else {
      throw authError(400, "unsupported_grant_type", "unsupported_grant_type");
    }
    c->exec("commit");
    return HttpResponse::json(200, session);
  } catch (...) {
    // Rollback is skipped when the connection is idle, as after the refresh-reuse commit.
    if (PQtransactionStatus(c->raw()) != PQTRANS_IDLE) PQclear(PQexec(c->raw(), "rollback"));
    throw;
  }
}

HttpResponse AuthService::verify(const HttpRequest& request) {
  json body = parseBody(request);
  if (request.method == "GET")
    for (const auto& [k, v] : request.query) body[k] = v;
  auto type = textField(body, "type");
  // The type "email" accepts tokens mailed for either sign-up or magic link; every other type
  // accepts only its own kind.
  static const std::map<std::string, std::vector<std::string>> kKinds = {
      {"signup", {"signup"}}, {"email", {"signup", "magiclink"}}, {"magiclink", {"magiclink"}},
      {"recovery", {"recovery"}}, {"invite", {"invite"}}, {"email_change", {"email_change"}}};
  auto kinds = kKinds.find(type);
  if (kinds == kKinds.end()) throw authError(400, "validation_failed", "Verify requires a verification type");
  std::string tokenHash = textField(body, "token_hash");
  // token_hash wins when both are given; a raw token is hashed first so both forms meet the same
  // stored hash of a hash.
  if (tokenHash.empty() && body.contains("token")) tokenHash = sha256Hex(textField(body, "token"));
  std::string email = textField(body, "email");
  // A link never leads outside the configured pages: a verified token must
  // not turn this server into a redirector to anywhere.
  std::string redirect = config_.allowedRedirect(redirectTarget(body));

  auto c = pool_.acquire();
  c->exec("begin");
  try {
    // The token is marked used before its kind is checked; when the kind is wrong the throw rolls
    // that back, so the token stays usable for the right type. An empty email skips the address
    // check.
    auto r = c->exec("update auth.one_time_tokens t set used_at = now() from auth.users u "
                     "where t.token_hash = $1 and t.used_at is null and t.expires_at > now() "
                     "and u.id = t.user_id and ($2 = '' or u.email = lower($2)) "
                     "returning t.user_id, t.kind, coalesce(t.code_challenge, '')",
                     {sha256Hex(tokenHash), email});
    if (r.rows() == 0 || std::find(kinds->second.begin(), kinds->second.end(), r.text(0, 1)) == kinds->second.end())
      throw authError(403, "otp_expired", "Email link is invalid or has expired");
    auto userId = r.text(0, 0);
    if (r.text(0, 1) == "email_change")
      c->exec("update auth.users set email = new_email, new_email = null, updated_at = now() where id = $1", {userId});
    // coalesce keeps the first confirmation time when a later link is verified again.
    c->exec("update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()) where id = $1", {userId});
    auto challenge = r.text(0, 2);
    HttpResponse answer;
    // A challenge saved at mailing time means the client that asked for the link must redeem the
    // returned code through the pkce grant.
    if (!challenge.empty()) {
      // PKCE: the link yields a code only the requesting client can redeem.
      auto code = randomToken(24);
      c->exec("insert into auth.flow_states (auth_code, user_id, code_challenge) values ($1, $2, $3)",
              {code, userId, challenge});
      // Adds the code with "?" or "&" depending on whether the page already has a query: "/cb"
      // becomes "/cb?code=…" and "/cb?a=1" becomes "/cb?a=1&code=…".
      if (request.method == "GET" && !redirect.empty())
        answer = HttpResponse{303, "text/plain", "", {{"Location", redirect + (redirect.find('?') == std::string::npos ? "?" : "&") + "code=" + code}}};
      else
        answer = HttpResponse::json(200, {{"auth_code", code}});
    } else {
      // Without a challenge the verification signs the user in directly with a new session.
      auto sessionId = c->exec("insert into auth.sessions (user_id) values ($1) returning id", {userId}).text(0, 0);
      answer = HttpResponse::json(200, issueSession(*c, userId, sessionId));
    }
    c->exec("commit");
    return answer;
  } catch (...) {
    if (PQtransactionStatus(c->raw()) != PQTRANS_IDLE) PQclear(PQexec(c->raw(), "rollback"));
    throw;
  }
}

// Runs without begin, so a user created here is not undone if queuing the mail later fails.
HttpResponse AuthService::sendLink(const HttpRequest& request, const std::string& kind) {
  auto body = parseBody(request);
  auto email = normalisedEmail(body);
  auto c = pool_.acquire();
  auto r = c->exec("select id from auth.users where email = $1", {email});
  std::string userId;
  if (r.rows() > 0) {
    userId = r.text(0, 0);
  } else if (kind == "magiclink" && flagField(body, "create_user", true)) {
    json metadata = body.contains("data") && body["data"].is_object() ? body["data"] : json::object();
    userId = c->exec("insert into auth.users (email, raw_user_meta_data) values ($1, $2::jsonb) returning id",
                     {email, metadata.dump()}).text(0, 0);
  } else if (kind == "magiclink") {
    throw authError(422, "otp_disabled", "Signups not allowed for otp");
  }
  // Recovery for an unknown address answers the same as for a known one, so
  // the endpoint does not reveal who has an account.
  if (!userId.empty()) mailToken(*c, userId, email, kind, textField(body, "code_challenge"), request);
  return HttpResponse::json(200, json::object());
}

// A new confirmation mail for a sign-up not confirmed yet; like recovery it
// answers the same whether or not the address has an account.
HttpResponse AuthService::resend(const HttpRequest& request) {
  auto body = parseBody(request);
  // Any other type, including a missing one, is refused before the address is looked up.
  if (textField(body, "type") != "signup")
    throw authError(400, "validation_failed", "Only signup confirmations can be resent");
  auto email = normalisedEmail(body);
  auto c = pool_.acquire();
  // Only unconfirmed accounts get a new mail; a confirmed or unknown address still receives the
  // same empty success.
  auto r = c->exec("select id from auth.users where email = $1 and email_confirmed_at is null", {email});
  if (r.rows() > 0) mailToken(*c, r.text(0, 0), email, "signup", textField(body, "code_challenge"), request);
  return HttpResponse::json(200, json::object());
}

// A JWT remains signature-valid until it expires, so the session row check is what makes logout
// and reuse revocation take effect at once.
Caller AuthService::requireUser(const HttpRequest& request, PgConnection& c) const {
  auto caller = callerFromToken(bearer(request));
  if (!caller || caller->role != "authenticated")
    throw authError(401, "no_authorization", "This endpoint requires a valid Bearer token");
  auto live = c.exec("select 1 from auth.sessions where id = $1::uuid and revoked_at is null",
                     {caller->claims.value("session_id", "00000000-0000-0000-0000-000000000000")});
  if (live.rows() == 0) throw authError(403, "session_not_found", "Session from session_id claim in JWT does not exist");
  return *caller;
}

HttpResponse AuthService::user(const HttpRequest& request) {
  auto c = pool_.acquire();
  auto caller = requireUser(request, *c);
  auto userId = caller.userId();
  // A GET reads the profile without opening a transaction.
  if (request.method == "GET") return HttpResponse::json(200, userJson(*c, userId));

  auto body = parseBody(request);
  std::string hashed;
  // The new password is validated and hashed before the transaction begins.
  if (body.contains("password")) {
    auto password = textField(body, "password");
    checkPassword(password);
    hashed = hashPassword(password);
  }
  c->exec("begin");
  try {
    if (!hashed.empty())
      c->exec("update auth.users set encrypted_password = $2, updated_at = now() where id = $1", {userId, hashed});
    if (body.contains("data") && body["data"].is_object())
      c->exec("update auth.users set raw_user_meta_data = raw_user_meta_data || $2::jsonb, updated_at = now() "
              "where id = $1", {userId, body["data"].dump()});
    if (body.contains("email")) {
      // A new address takes effect only once its owner confirms the mail.
      auto email = normalisedEmail(body);
      // The uniqueness check excludes the caller, so re-submitting one's own address does not
      // conflict.
      if (c->exec("select 1 from auth.users where email = $1 and id <> $2", {email, userId}).rows() > 0)
        throw authError(422, "email_exists", "A user with this email address has already been registered");
      c->exec("update auth.users set new_email = $2, updated_at = now() where id = $1", {userId, email});
      // The link goes to the new address, and verify applies the change only when its email_change
      // token comes back.
      mailToken(*c, userId, email, "email_change", textField(body, "code_challenge"), request);
    }
    auto user = userJson(*c, userId);
    c->exec("commit");
    return HttpResponse::json(200, user);
  } catch (...) {
    if (PQtransactionStatus(c->raw()) != PQTRANS_IDLE) PQclear(PQexec(c->raw(), "rollback"));
    throw;
  }
}

HttpResponse AuthService::logout(const HttpRequest& request) {
  auto c = pool_.acquire();
  auto caller = requireUser(request, *c);
  // Without a scope every session of the user ends; "local" ends only the one named in the token
  // and "others" all but that one.
  auto scope = request.queryValue("scope").value_or("global");
  auto sessionId = caller.claims.value("session_id", "");
  if (scope == "local")
    c->exec("update auth.sessions set revoked_at = now() where id = $1 and revoked_at is null", {sessionId});
  else if (scope == "others")
    c->exec("update auth.sessions set revoked_at = now() where user_id = $1 and id <> $2 and revoked_at is null",
            {caller.userId(), sessionId});
  else if (scope == "global")
    c->exec("update auth.sessions set revoked_at = now() where user_id = $1 and revoked_at is null", {caller.userId()});
  else
    throw authError(400, "validation_failed", "scope must be global, local or others");
  // Success returns an empty body whether or not any row changed.
  return HttpResponse{204, "application/json", "", {}};
}

}  // namespace kaveno::cloud
