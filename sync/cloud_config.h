#pragma once
// Where the cloud backend lives: the project address and its public API key,
// and the image service's address. Compiled in (cmake/settings.cmake) and
// overridable per run through the environment (KAVENO_CLOUD_URL,
// KAVENO_CLOUD_KEY, KAVENO_IMAGE_SERVICE_URL) for tests and local servers.
// Without an address and a key every cloud path reports kNotConfigured and the
// program works offline.

#include <string>
#include <string_view>

namespace kaveno::sync {

inline constexpr std::string_view kNotConfigured = "Supabase غير مهيأ";
inline constexpr std::string_view kNoSyncLabel = "بدون مزامنة";

struct CloudConfig {
  std::string url;              // "https://xyz.supabase.co", no trailing slash
  std::string publicKey;        // sent as the apikey header on every request
  std::string imageServiceUrl;  // origin of the product image service; default: url

  bool configured() const { return !url.empty() && !publicKey.empty(); }
  // The WebSocket address of the realtime service ("wss://…/realtime/v1/websocket").
  std::string realtimeUrl() const;
};

// The compiled-in values with the environment laid over them.
CloudConfig cloudConfigFromEnvironment();

}  // namespace kaveno::sync
