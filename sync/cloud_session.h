#pragma once
// The signed-in user's cloud session (access and refresh tokens), kept in
// device storage under "sb-{project}-auth-token" (possibly split over keys
// ending ".0", ".1", … by older clients, read back joined) so every program on
// the device shares it. The access token is refreshed shortly before it
// expires; tokens are never written to a log.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "store/device_storage.h"
#include "sync/cloud_config.h"
#include "sync/http_transport.h"

namespace kaveno::sync {

struct CloudSession {
  std::string accessToken;
  std::string refreshToken;
  std::int64_t expiresAt = 0;  // seconds since 1970
  std::string userId;
  std::string email;
  nlohmann::json user;  // the auth user object as the server gave it
};

// "sb-" + the first label of the project's host name + "-auth-token".
std::string sessionStorageKey(const CloudConfig& config);

// The stored session when it has a user id and a refresh token.
std::optional<CloudSession> storedSession(const store::DeviceStorage& storage, const CloudConfig& config);

// Signs in and refreshes through the auth endpoints, keeping the session in
// device storage. Thread-safe.
class CloudAuth {
 public:
  CloudAuth(CloudConfig config, store::DeviceStorage& storage, HttpTransport& transport = curlTransport());

  // POST /auth/v1/token?grant_type=password; stores the session. Throws
  // CloudError (status 400 with the server's message for wrong credentials).
  CloudSession signInWithPassword(const std::string& email, const std::string& password);
  // Stores a session answer of the auth service (sign-in, verify, exchange).
  CloudSession adoptSession(const nlohmann::json& answer);
  // POST /auth/v1/token?grant_type=refresh_token; throws CloudError.
  CloudSession refresh();
  // A valid access token, refreshed when it expires within a minute; empty
  // when nobody is signed in or the refresh failed (the stored session stays
  // for the next try unless the server revoked it).
  std::string accessToken();
  std::optional<CloudSession> current() const;
  // Forgets the stored session on this device (no server call).
  void forget();

 private:
  // Each runs with mutex_ held.
  CloudSession storeLocked(const nlohmann::json& answer);
  CloudSession refreshLocked(const CloudSession& session);
  void forgetLocked();

  CloudConfig config_;
  store::DeviceStorage& storage_;
  HttpTransport& transport_;
  mutable std::mutex mutex_;  // serialises reads, refreshes and writes of the stored session
};

}  // namespace kaveno::sync
