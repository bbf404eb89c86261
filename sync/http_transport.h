#pragma once
// One HTTP(S) request and its answer, through libcurl. A failure to reach the
// server at all (no route, refused, DNS, TLS, timeout) is a network failure,
// reported in the answer rather than thrown, because callers treat it apart
// from an answer the server gave (a network failure never counts against a
// queued change).

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace kaveno::sync {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds timeout{30'000};
};

struct HttpResponse {
  long status = 0;               // 0 on a network failure
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  bool networkFailure = false;
  std::string error;             // libcurl's text on a network failure

  bool ok() const { return !networkFailure && status >= 200 && status < 300; }
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual HttpResponse send(const HttpRequest& request) = 0;
};

// The libcurl transport; one easy handle per call, safe from several threads.
HttpTransport& curlTransport();

}  // namespace kaveno::sync
