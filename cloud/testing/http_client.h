#pragma once
// Minimal blocking HTTP and WebSocket clients for tests and benches, speaking
// to the server the way the desktop program does.

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kaveno::cloud::testing {

struct Reply {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

class HttpClient {
 public:
  HttpClient(unsigned short port, std::string apiKey);
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  Reply send(const std::string& method, const std::string& target, const std::string& body = {},
             std::map<std::string, std::string> headers = {});
  void setBearer(std::string token) { bearer_ = std::move(token); }
  void setApiKey(std::string key) { apiKey_ = std::move(key); }

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
  unsigned short port_;
  std::string apiKey_;
  std::string bearer_;
};

std::string urlEncode(const std::string& text);

class WsClient {
 public:
  WsClient(unsigned short port, const std::string& apiKey);
  ~WsClient();
  void send(const nlohmann::json& message);
  void sendText(std::string text);  // as it is, JSON or not
  // The next message, or nullopt after the wait.
  std::optional<nlohmann::json> next(std::chrono::milliseconds wait);
  // Skips messages until one has this event (and topic when given).
  std::optional<nlohmann::json> waitFor(const std::string& event, std::chrono::milliseconds wait,
                                        const std::string& topic = {});

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

}  // namespace kaveno::cloud::testing
