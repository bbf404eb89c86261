#pragma once
// The cloud backend's REST, remote-procedure, health and image-service calls
// as the sync engine makes them. Every request carries the public key (apikey
// header) and a bearer: the signed-in user's access token, or the public key
// when nobody is signed in, as the hosted backend's own clients do.
//
// Calls throw CloudError for anything but a 2xx answer; a network failure is
// marked as such so callers can tell "offline" from "refused".

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sync/cloud_config.h"
#include "sync/http_transport.h"

namespace kaveno::sync {

class CloudError : public std::runtime_error {
 public:
  CloudError(std::string message, long status, bool networkFailure, std::string code = {})
      : std::runtime_error(std::move(message)), status_(status), network_(networkFailure), code_(std::move(code)) {}
  long status() const { return status_; }
  bool networkFailure() const { return network_; }
  const std::string& code() const { return code_; }  // PostgREST / auth error code when given

 private:
  long status_;
  bool network_;
  std::string code_;
};

using AccessTokenSource = std::function<std::string()>;  // empty: nobody signed in

class CloudClient {
 public:
  CloudClient(CloudConfig config, AccessTokenSource accessToken, HttpTransport& transport = curlTransport());

  const CloudConfig& config() const { return config_; }
  HttpTransport& transport() { return transport_; }
  std::string accessToken() const { return accessToken_ ? accessToken_() : std::string{}; }

  // GET /auth/v1/health, no caching, within `limit`. False on any failure.
  bool health(std::chrono::milliseconds limit = std::chrono::seconds(4));

  // POST /rest/v1/{table}?on_conflict={onConflict} with one row or an array of
  // rows. insertOnly: rows whose key already exists are left untouched
  // (resolution=ignore-duplicates); else they are replaced (merge-duplicates).
  // `select` non-empty: the written rows come back (return=representation).
  nlohmann::json upsert(std::string_view table, const nlohmann::json& rows, std::string_view onConflict,
                        bool insertOnly = false, std::string_view select = {});
  // POST /rest/v1/{table}: plain insert, nothing returned.
  void insert(std::string_view table, const nlohmann::json& rows);
  // GET /rest/v1/{table}?{query}; `query` is already encoded
  // ("select=local_id,data&tenant_id=eq.x&order=synced_at.asc&limit=1000").
  nlohmann::json select(std::string_view table, std::string_view query,
                        std::chrono::milliseconds limit = std::chrono::seconds(30));
  // POST /rest/v1/rpc/{name} with the arguments object; null for a procedure
  // that returns nothing.
  nlohmann::json rpc(std::string_view name, const nlohmann::json& args);

  // PATCH /rest/v1/{table}?{query} with the changed columns; the changed
  // rows come back.
  nlohmann::json update(std::string_view table, std::string_view query, const nlohmann::json& changes);
  // A call of the auth service: {method} /auth/v1/{path} with the JSON body
  // (none for a null body), within `limit`; `bearer` replaces the signed-in
  // user's token (a session handed over by a mailed link).
  nlohmann::json authCall(std::string method, std::string_view path, const nlohmann::json& body,
                          std::chrono::milliseconds limit = std::chrono::seconds(30), std::string_view bearer = {});
  // POST /functions/v1/{name}: a server function's JSON answer. A refusal
  // whose body is JSON is answered, not thrown, as the functions answer
  // {ok, error} with non-2xx statuses too.
  nlohmann::json invokeFunction(std::string_view name, const nlohmann::json& body);
  // Image service: multipart field "file" posted to "{imageServiceUrl}/upload"
  // with the access token as bearer; returns the answer's url.
  std::string uploadImage(std::string_view fileName, std::string_view mimeType, std::string_view bytes);
  // DELETE on an image's url with the same bearer.
  void deleteImage(std::string_view url);
  // True when the url belongs to the image service ("{imageServiceUrl}/…").
  bool isServiceImage(std::string_view url) const;

 private:
  HttpRequest request(std::string method, std::string path) const;
  nlohmann::json send(const HttpRequest& request, std::string_view what);

  CloudConfig config_;
  AccessTokenSource accessToken_;
  HttpTransport& transport_;
};

// The CloudError for an answer that is not 2xx (or never came): the server's
// own message and code when its JSON carries them, else the status text.
// The cloud's answer or frame as JSON, within the program's limits for
// what comes from the cloud; discarded when it is not JSON, too large or
// nested too deeply, so a hostile server cannot crash the program with it.
nlohmann::json cloudAnswerJson(std::string_view text);

CloudError cloudErrorFrom(const HttpResponse& response, std::string_view what);

// Percent-encoding for a query value ("eq." + urlEncode(tenantId)).
std::string urlEncode(std::string_view text);

}  // namespace kaveno::sync
