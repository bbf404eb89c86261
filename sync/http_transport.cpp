/*
 * Sends one HTTP request per call through libcurl and turns the outcome into an HttpResponse. send
 * builds a fresh easy handle and points the body and header callbacks into the response it is
 * filling. It then either reads the status or, when curl itself fails, clears what was collected
 * and classifies the failure. curlTransport hands out one shared CurlTransport that holds no
 * state, so calls share only libcurl's one-time global setup.
 */
#include "sync/http_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "store/text.h"

namespace kaveno::sync {
namespace {

using store::trimmed;

// The longest a connection attempt may take inside a longer request, so an
// unreachable server is told apart quickly even when a big upload may run long.
constexpr std::chrono::milliseconds kConnectLimit{10'000};

// curl_global_init must run before any handle is made; call_once makes the first send, on
// whichever thread, do it exactly once.
void initialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The server was never heard from (or stopped answering): offline, not refused.
bool isNetworkFailure(CURLcode code) {
  // Codes not listed, such as a malformed URL, leave networkFailure false with status 0, so the
  // caller sees a failure that is not treated as offline.
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_QUIC_CONNECT_ERROR:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_INTERFACE_FAILED:
    case CURLE_NO_CONNECTION_AVAILABLE:
      return true;
    default:
      return false;
  }
}

// curl may call this many times per body; returning the full byte count tells curl the chunk was
// taken, and a smaller number would abort the transfer.
size_t collectBody(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

size_t collectHeader(char* data, size_t size, size_t count, void* target) {
  auto& headers = *static_cast<std::vector<std::pair<std::string, std::string>>*>(target);
  std::string_view line(data, size * count);
  // A new status line (after "100 Continue") starts a new header block.
  if (line.rfind("HTTP/", 0) == 0) {
    headers.clear();
    return size * count;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  std::string name = trimmed(line.substr(0, colon));
  // Names are lower-cased so callers can look a header up whatever capitalisation the server used.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  headers.emplace_back(std::move(name), trimmed(line.substr(colon + 1)));
  return size * count;
}

class CurlTransport final : public HttpTransport {
 public:
  HttpResponse send(const HttpRequest& request) override {
    initialiseOnce();
    HttpResponse response;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) {
      response.error = "curl_easy_init failed";
      return response;
    }
    CURL* h = easy.get();
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers) list = curl_slist_append(list, (name + ": " + value).c_str());
    // Without this curl waits for "100 Continue" before sending larger bodies.
    list = curl_slist_append(list, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(list, &curl_slist_free_all);

    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM: several threads make requests
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    // With the default 30000 ms timeout the connect limit is 10000 ms; a request given 5000 ms
    // gets 5000 ms for both.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::min(request.timeout, kConnectLimit).count()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    // An empty string offers every encoding this curl build supports and has curl decode the body
    // before collectBody sees it.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collectBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &collectHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.headers);

    // A GET with no body needs nothing set. Any verb other than POST gets a custom verb, such as
    // PUT. POST, or any verb with a body, sends request.body with an explicit size, so bytes after
    // a NUL are not lost to a strlen.
    if (request.method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET" || !request.body.empty()) {
      if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
      if (request.method == "POST" || !request.body.empty()) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
      }
    }

    CURLcode code = curl_easy_perform(h);
    // HTTP error statuses such as 404 are not curl failures, so they arrive with body and
    // networkFailure false; this branch drops any partial body or headers.
    if (code != CURLE_OK) {
      response.status = 0;
      response.body.clear();
      response.headers.clear();
      response.networkFailure = isNetworkFailure(code);
      response.error = errorText[0] ? errorText : curl_easy_strerror(code);
      return response;
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
  }
};

}  // namespace

// A function-local static is built once, on first call; one instance serves every thread because
// send keeps all its state on the stack.
HttpTransport& curlTransport() {
  static CurlTransport transport;
  return transport;
}

}  // namespace kaveno::sync
