/*
 * Turns the sync engine's calls into HTTP requests for the cloud backend's REST, RPC, auth,
 * function and image endpoints. request builds the shared URL and headers, send performs the call
 * through the injected transport, and send throws a CloudError built by cloudErrorFrom for any
 * answer that is not OK. Response bodies are parsed with cloudAnswerJson, which yields a discarded
 * value instead of throwing. Image upload, image delete and health build their own requests,
 * because they use different headers.
 */
#include "sync/cloud_client.h"

#include "store/json_input.h"

#include <cctype>
#include <random>

namespace kaveno::sync {
namespace {

using nlohmann::json;

// Fallback text for a refusal whose body carries no message; an unlisted status becomes, for
// example, "HTTP 418".
std::string statusText(long status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "HTTP " + std::to_string(status);
  }
}

// Returns the first key whose value is a non-empty string; numbers, nulls and empty strings are
// skipped.
std::string firstText(const json& body, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (auto it = body.find(key); it != body.end() && it->is_string() && !it->get<std::string>().empty())
      return it->get<std::string>();
  return {};
}

// A boundary no image's bytes are likely to contain; the service finds parts
// by "\r\n--boundary", so a clash would only cut the upload short, never mix
// two uploads.
std::string multipartBoundary() {
  // One generator per thread, seeded once, so concurrent uploads need no lock around it.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char* digits = "0123456789abcdef";
  std::string out = "----kaveno";
  for (int i = 0; i < 24; ++i) out.push_back(digits[random() % 16]);
  return out;
}

std::string quotedFileName(std::string_view name) {
  std::string out;
  // Quotes, backslashes and line breaks become "_", so a file name cannot end the quoted filename
  // parameter or start a new header line.
  for (char c : name) out.push_back(c == '"' || c == '\r' || c == '\n' || c == '\\' ? '_' : c);
  return out;
}

}  // namespace

nlohmann::json cloudAnswerJson(std::string_view text) {
  try {
    return store::parseJsonInput(text, store::kCloudAnswerJson);
  } catch (const store::JsonInputError&) {
    // The discarded value lets callers test is_discarded() instead of catching parse errors.
    return json(json::value_t::discarded);
  }
}

CloudError cloudErrorFrom(const HttpResponse& response, std::string_view what) {
  // Only this case sets networkFailure, the flag the bulk uploads use to stop a table.
  if (response.networkFailure)
    return CloudError(std::string(what) + ": " + response.error, 0, true);
  // A response with neither a status nor a network-failure flag becomes a status-0 refusal that is
  // not treated as offline.
  if (response.status == 0)
    return CloudError(std::string(what) + ": " + response.error, 0, false);
  std::string message;
  std::string code;
  auto body = cloudAnswerJson(response.body);
  if (body.is_object()) {
    message = firstText(body, {"message", "msg", "error_description"});
    // The auth service sends its numeric status as "code" and the name as
    // "error_code"; PostgREST sends the name as "code".
    code = firstText(body, {"code", "error_code"});
  }
  // Worked example: a 413 with a non-JSON body gets the message "Payload Too Large" and an empty
  // code.
  if (message.empty()) message = statusText(response.status);
  return CloudError(std::move(message), response.status, false, std::move(code));
}

std::string urlEncode(std::string_view text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // The characters kept unencoded are letters, digits, "-", "_", "." and "~"; every other byte
    // becomes %XX, so "tenant_id,local_id" is sent as "tenant_id%2Clocal_id".
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

CloudClient::CloudClient(CloudConfig config, AccessTokenSource accessToken, HttpTransport& transport)
    : config_(std::move(config)), accessToken_(std::move(accessToken)), transport_(transport) {
  // Without a separate image service, uploads and isServiceImage use the backend URL itself.
  if (config_.imageServiceUrl.empty()) config_.imageServiceUrl = config_.url;
}

HttpRequest CloudClient::request(std::string method, std::string path) const {
  HttpRequest r;
  r.method = std::move(method);
  r.url = config_.url + path;
  // The token source is asked on every request, so a refreshed or cleared session takes effect on
  // the next call.
  std::string token = accessToken();
  r.headers = {{"apikey", config_.publicKey},
               {"Authorization", "Bearer " + (token.empty() ? config_.publicKey : token)},
               {"Content-Type", "application/json"},
               {"Accept", "application/json"}};
  return r;
}

nlohmann::json CloudClient::send(const HttpRequest& r, std::string_view what) {
  HttpResponse response = transport_.send(r);
  if (!response.ok()) throw cloudErrorFrom(response, what);
  // Answers sent with return=minimal have no body and come back as JSON null.
  if (response.body.empty()) return nullptr;
  auto body = cloudAnswerJson(response.body);
  if (body.is_discarded())
    throw CloudError(std::string(what) + ": the answer is not JSON", response.status, false);
  return body;
}

nlohmann::json CloudClient::update(std::string_view table, std::string_view query, const nlohmann::json& changes) {
  HttpRequest r = request("PATCH", "/rest/v1/" + std::string(table) + "?" + std::string(query));
  r.headers.emplace_back("Prefer", "return=representation");
  r.body = changes.dump();
  return send(r, "update " + std::string(table));
}

nlohmann::json CloudClient::authCall(std::string method, std::string_view path, const nlohmann::json& body,
                                     std::chrono::milliseconds limit, std::string_view bearer) {
  // The bearer from request() is replaced only when one is given, for example to act on a session
  // other than the stored one.
  HttpRequest r = request(std::move(method), "/auth/v1/" + std::string(path));
  if (!bearer.empty()) {
    for (auto& [name, value] : r.headers)
      if (name == "Authorization") value = "Bearer " + std::string(bearer);
  }
  if (!body.is_null()) r.body = body.dump();
  r.timeout = limit;
  return send(r, "auth " + std::string(path));
}

nlohmann::json CloudClient::invokeFunction(std::string_view name, const nlohmann::json& body) {
  HttpRequest r = request("POST", "/functions/v1/" + std::string(name));
  r.body = body.dump();
  HttpResponse response = transport_.send(r);
  // Function refusals in 4xx other than 401 return their JSON object to the caller; a 401, a 5xx,
  // a network failure or a non-object body falls through to the throw.
  if (!response.networkFailure && response.status >= 400 && response.status != 401 && response.status < 500) {
    auto answer = cloudAnswerJson(response.body);
    if (answer.is_object()) return answer;
  }
  if (!response.ok()) throw cloudErrorFrom(response, "function " + std::string(name));
  if (response.body.empty()) return json::object();
  auto answer = cloudAnswerJson(response.body);
  // An OK answer that is not JSON becomes an empty object, not an error.
  return answer.is_discarded() ? json::object() : answer;
}

bool CloudClient::health(std::chrono::milliseconds limit) {
  // Without a backend this returns false before making any request.
  if (!config_.configured()) return false;
  HttpRequest r;
  r.url = config_.url + "/auth/v1/health";
  // Built by hand: only the apikey header, no bearer, and headers that ask caches not to answer.
  r.headers = {{"apikey", config_.publicKey}, {"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}};
  r.timeout = limit;
  // Any failed or non-OK answer, network failures included, gives false.
  return transport_.send(r).ok();
}

nlohmann::json CloudClient::upsert(std::string_view table, const nlohmann::json& rows, std::string_view onConflict,
                                   bool insertOnly, std::string_view select) {
  std::string path = "/rest/v1/" + std::string(table) + "?on_conflict=" + urlEncode(onConflict);
  // select is appended without encoding; callers pass a column list.
  if (!select.empty()) path += "&select=" + std::string(select);
  HttpRequest r = request("POST", path);
  // Worked example: insertOnly with an empty select sends
  // "resolution=ignore-duplicates,return=minimal".
  r.headers.emplace_back("Prefer", std::string(insertOnly ? "resolution=ignore-duplicates" : "resolution=merge-duplicates") +
                                       (select.empty() ? ",return=minimal" : ",return=representation"));
  r.body = rows.dump();
  return send(r, "upsert " + std::string(table));
}

void CloudClient::insert(std::string_view table, const nlohmann::json& rows) {
  HttpRequest r = request("POST", "/rest/v1/" + std::string(table));
  r.headers.emplace_back("Prefer", "return=minimal");
  r.body = rows.dump();
  send(r, "insert " + std::string(table));
}

nlohmann::json CloudClient::select(std::string_view table, std::string_view query, std::chrono::milliseconds limit) {
  std::string path = "/rest/v1/" + std::string(table);
  if (!query.empty()) path += "?" + std::string(query);
  HttpRequest r = request("GET", path);
  r.timeout = limit;
  return send(r, "select " + std::string(table));
}

nlohmann::json CloudClient::rpc(std::string_view name, const nlohmann::json& args) {
  HttpRequest r = request("POST", "/rest/v1/rpc/" + std::string(name));
  // A null argument list is sent as an empty JSON object.
  r.body = args.is_null() ? "{}" : args.dump();
  return send(r, "rpc " + std::string(name));
}

std::string CloudClient::uploadImage(std::string_view fileName, std::string_view mimeType, std::string_view bytes) {
  std::string token = accessToken();
  // Thrown before any request is made; unlike request(), there is no public-key fallback here, and
  // no apikey header is sent.
  if (token.empty()) throw CloudError("image upload: nobody is signed in", 401, false);
  const std::string boundary = multipartBoundary();
  HttpRequest r;
  r.method = "POST";
  r.url = config_.imageServiceUrl + "/upload";
  r.headers = {{"Authorization", "Bearer " + token},
               {"Content-Type", "multipart/form-data; boundary=" + boundary},
               {"Accept", "application/json"}};
  r.body.reserve(bytes.size() + 256);
  r.body += "--" + boundary + "\r\n";
  r.body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + quotedFileName(fileName) + "\"\r\n";
  r.body += "Content-Type: " + std::string(mimeType.empty() ? "application/octet-stream" : mimeType) + "\r\n\r\n";
  r.body += bytes;
  // The closing delimiter ends with "--"; the file part needs no length, because the service finds
  // its end by this line.
  r.body += "\r\n--" + boundary + "--\r\n";
  r.timeout = std::chrono::seconds(60);
  json answer = send(r, "image upload");
  if (!answer.is_object() || !answer.contains("url") || !answer["url"].is_string())
    throw CloudError("image upload: the answer carries no url", 200, false);
  return answer["url"].get<std::string>();
}

void CloudClient::deleteImage(std::string_view url) {
  HttpRequest r;
  r.method = "DELETE";
  r.url = std::string(url);
  // The url is used as given, with no apikey header, and the sign-in check done by uploadImage is
  // not made here.
  r.headers = {{"Authorization", "Bearer " + accessToken()}};
  send(r, "image delete");
}

bool CloudClient::isServiceImage(std::string_view url) const {
  if (config_.imageServiceUrl.empty()) return false;
  std::string prefix = config_.imageServiceUrl + "/";
  // The url must be strictly longer than the prefix, so "{imageServiceUrl}/" alone is not counted
  // as an image.
  return url.size() > prefix.size() && url.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace kaveno::sync
