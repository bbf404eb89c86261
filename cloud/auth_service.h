#pragma once
// /auth/v1: e-mail and password accounts, sessions with rotating refresh
// tokens, mailed one-time tokens and PKCE code exchange.

#include "cloud/config.h"
#include "cloud/http_message.h"
#include "cloud/pg.h"

#include <functional>

namespace kaveno::cloud {

class AuthService {
 public:
  using Clock = std::function<long long()>;  // seconds since the epoch
  AuthService(const Config& config, PgPool& pool, Clock clock);

  HttpResponse handle(const HttpRequest& request, const std::string& rest);

  // The caller of a signed-in request, from its bearer token; nullopt when the
  // token is missing, forged or expired.
  std::optional<Caller> callerFromToken(const std::string& bearer) const;

  // Stores a one-time token of this kind (signup, recovery, magiclink, invite,
  // email_change) for the user and queues the mail that carries it, inside
  // the caller's transaction. The mail's link opens redirectTo when the relay
  // finds it among the configured pages. Returns the token's hash, which
  // links carry and /verify accepts.
  std::string mailOneTimeToken(PgConnection& c, const std::string& userId, const std::string& email,
                               const std::string& kind, const std::string& redirectTo,
                               const std::string& codeChallenge = {});

 private:
  HttpResponse signup(const HttpRequest& request);
  HttpResponse token(const HttpRequest& request);
  HttpResponse verify(const HttpRequest& request);
  HttpResponse sendLink(const HttpRequest& request, const std::string& kind);
  HttpResponse resend(const HttpRequest& request);
  HttpResponse user(const HttpRequest& request);
  HttpResponse logout(const HttpRequest& request);

  nlohmann::json issueSession(PgConnection& c, const std::string& userId, const std::string& sessionId);
  nlohmann::json userJson(PgConnection& c, const std::string& userId);
  std::string mailToken(PgConnection& c, const std::string& userId, const std::string& email,
                        const std::string& kind, const std::string& codeChallenge, const HttpRequest& request);
  Caller requireUser(const HttpRequest& request, PgConnection& c) const;

  const Config& config_;
  PgPool& pool_;
  Clock clock_;
};

}  // namespace kaveno::cloud
