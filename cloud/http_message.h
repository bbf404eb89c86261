#pragma once
// Transport-neutral request and answer, so the REST, auth and storage
// services can be driven without a socket.

#include <nlohmann/json.hpp>

#include "store/json_input.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kaveno::cloud {

struct HttpRequest {
  std::string method;
  std::string path;  // decoded, without the query
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
  std::map<std::string, std::string> headers;              // lower-case names
  std::string body;

  std::optional<std::string> queryValue(const std::string& key) const {
    for (const auto& [k, v] : query)
      if (k == key) return v;
    return std::nullopt;
  }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  static HttpResponse json(int status, const nlohmann::json& j) {
    return HttpResponse{status, "application/json", j.dump(), {}};
  }
};

// An answer the caller gets instead of a result: shaped like the hosted
// product's error body {code, message, details, hint}.
class ApiError : public std::runtime_error {
 public:
  ApiError(int httpStatus, std::string errorCode, const std::string& message, std::string detail = {},
           std::string hintText = {})
      : std::runtime_error(message), status(httpStatus), code(std::move(errorCode)),
        details(std::move(detail)), hint(std::move(hintText)) {}
  int status;
  std::string code;
  std::string details;
  std::string hint;
};

// A request body as JSON, within the server's nesting and size limits. A
// body that is not JSON comes back discarded, so each service answers it in
// its own words; one nested too deeply or too large is refused here (400,
// 413) before anything is built from it.
inline nlohmann::json requestJson(std::string_view body) {
  try {
    return store::parseJsonInput(body, store::kCloudRequestJson);
  } catch (const store::JsonInputError& e) {
    if (e.problem == store::JsonInputError::Problem::kMalformed) return nlohmann::json(nlohmann::json::value_t::discarded);
    if (e.problem == store::JsonInputError::Problem::kTooLarge) throw ApiError(413, "payload_too_large", e.what());
    throw ApiError(400, "json_too_deep", e.what());
  }
}

// Who is calling, decided from the bearer token before any service runs.
struct Caller {
  std::string role;       // "anon" or "authenticated"
  nlohmann::json claims;  // {} for anon
  std::string userId() const { return claims.value("sub", ""); }
};

}  // namespace kaveno::cloud
