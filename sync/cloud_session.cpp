#include "sync/cloud_session.h"

#include <chrono>

#include "store/log.h"
#include "sync/cloud_client.h"

namespace kaveno::sync {
namespace {

using nlohmann::json;

// Refresh this long before the access token runs out, so a request started
// now does not arrive with an expired token.
constexpr std::int64_t kRefreshMargin = 60;

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string pieceKey(const std::string& key, int index) { return key + "." + std::to_string(index); }

// The whole value, or its pieces "key.0", "key.1", … joined in index order.
std::optional<std::string> readSessionText(const store::DeviceStorage& storage, const std::string& key) {
  if (auto whole = storage.get(key)) return whole;
  std::string joined;
  int index = 0;
  while (auto piece = storage.get(pieceKey(key, index))) {
    joined += *piece;
    ++index;
  }
  if (index == 0) return std::nullopt;
  return joined;
}

std::string text(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<CloudSession> sessionFrom(const json& stored) {
  if (!stored.is_object()) return std::nullopt;
  CloudSession session;
  session.accessToken = text(stored, "access_token");
  session.refreshToken = text(stored, "refresh_token");
  if (auto it = stored.find("expires_at"); it != stored.end() && it->is_number())
    session.expiresAt = it->get<std::int64_t>();
  session.user = stored.value("user", json(nullptr));
  if (session.user.is_object()) {
    session.userId = text(session.user, "id");
    session.email = text(session.user, "email");
  }
  if (session.userId.empty() || session.refreshToken.empty()) return std::nullopt;
  return session;
}

}  // namespace

std::string sessionStorageKey(const CloudConfig& config) {
  std::string host = config.url;
  if (auto scheme = host.find("://"); scheme != std::string::npos) host = host.substr(scheme + 3);
  host = host.substr(0, host.find_first_of("/:?#"));
  return "sb-" + host.substr(0, host.find('.')) + "-auth-token";
}

std::optional<CloudSession> storedSession(const store::DeviceStorage& storage, const CloudConfig& config) {
  auto text = readSessionText(storage, sessionStorageKey(config));
  if (!text) return std::nullopt;
  return sessionFrom(json::parse(*text, nullptr, false));
}

CloudAuth::CloudAuth(CloudConfig config, store::DeviceStorage& storage, HttpTransport& transport)
    : config_(std::move(config)), storage_(storage), transport_(transport) {}

namespace {

HttpResponse postToken(HttpTransport& transport, const CloudConfig& config, const std::string& grant,
                       const json& body) {
  HttpRequest r;
  r.method = "POST";
  r.url = config.url + "/auth/v1/token?grant_type=" + grant;
  r.headers = {{"apikey", config.publicKey},
               {"Authorization", "Bearer " + config.publicKey},
               {"Content-Type", "application/json"},
               {"Accept", "application/json"}};
  r.body = body.dump();
  return transport.send(r);
}

}  // namespace

CloudSession CloudAuth::signInWithPassword(const std::string& email, const std::string& password) {
  if (!config_.configured()) throw CloudError(std::string(kNotConfigured), 0, false);
  auto response = postToken(transport_, config_, "password", {{"email", email}, {"password", password}});
  if (!response.ok()) throw cloudErrorFrom(response, "sign-in");
  auto answer = cloudAnswerJson(response.body);
  return adoptSession(answer);
}

CloudSession CloudAuth::adoptSession(const nlohmann::json& answer) {
  std::lock_guard lock(mutex_);
  return storeLocked(answer);
}

CloudSession CloudAuth::storeLocked(const nlohmann::json& answer) {
  if (!answer.is_object() || text(answer, "access_token").empty() || text(answer, "refresh_token").empty())
    throw CloudError("the auth answer carries no session", 200, false);
  // The shape the hosted backend's JavaScript client stores, so a session
  // written by either program reads back in the other.
  json stored = json::object();
  stored["access_token"] = answer["access_token"];
  stored["token_type"] = answer.value("token_type", "bearer");
  std::int64_t expiresIn = answer.value("expires_in", std::int64_t{3600});
  stored["expires_in"] = expiresIn;
  stored["expires_at"] = answer.contains("expires_at") && answer["expires_at"].is_number()
                             ? answer["expires_at"].get<std::int64_t>()
                             : nowSeconds() + expiresIn;
  stored["refresh_token"] = answer["refresh_token"];
  stored["user"] = answer.value("user", json(nullptr));
  auto session = sessionFrom(stored);
  if (!session) throw CloudError("the auth answer carries no user", 200, false);
  storage_.set(sessionStorageKey(config_), stored.dump());
  return *session;
}

CloudSession CloudAuth::refreshLocked(const CloudSession& session) {
  auto response = postToken(transport_, config_, "refresh_token", {{"refresh_token", session.refreshToken}});
  if (!response.ok()) {
    auto error = cloudErrorFrom(response, "token refresh");
    // The server refused this refresh token (revoked, reused, unknown): the
    // session cannot come back, so the device forgets it. Any other failure
    // keeps it for the next try.
    if (!error.networkFailure() && (error.status() == 400 || error.status() == 401)) {
      // Another program of this device may have rotated the token meanwhile:
      // its session is the one to keep.
      if (auto stored = storedSession(storage_, config_); stored && stored->refreshToken != session.refreshToken)
        return *stored;
      logLine("[auth]", "session refresh refused (" + std::to_string(error.status()) + " " + error.code() +
                            "); signed out on this device");
      forgetLocked();
    }
    throw error;
  }
  return storeLocked(cloudAnswerJson(response.body));
}

// The lock is held across the request on purpose: two threads that find the
// token due refresh it once, and the second reads the rotated session.
CloudSession CloudAuth::refresh() {
  std::lock_guard lock(mutex_);
  auto session = storedSession(storage_, config_);
  if (!session) throw CloudError("token refresh: nobody is signed in", 401, false);
  return refreshLocked(*session);
}

std::string CloudAuth::accessToken() {
  if (!config_.configured()) return {};
  std::lock_guard lock(mutex_);
  auto session = storedSession(storage_, config_);
  if (!session) return {};
  if (session->expiresAt - nowSeconds() > kRefreshMargin) return session->accessToken;
  try {
    return refreshLocked(*session).accessToken;
  } catch (const CloudError& e) {
    if (e.networkFailure() || (e.status() != 400 && e.status() != 401))  // a refusal was logged already
      logLine("[auth]", std::string("session refresh failed: ") + (e.networkFailure() ? "offline" : e.what()));
    return {};
  }
}

std::optional<CloudSession> CloudAuth::current() const {
  std::lock_guard lock(mutex_);
  return storedSession(storage_, config_);
}

void CloudAuth::forget() {
  std::lock_guard lock(mutex_);
  forgetLocked();
}

void CloudAuth::forgetLocked() {
  const std::string key = sessionStorageKey(config_);
  storage_.remove(key);
  for (int index = 0; storage_.get(pieceKey(key, index)); ++index) storage_.remove(pieceKey(key, index));
}

}  // namespace kaveno::sync
