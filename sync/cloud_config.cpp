/*
 * Builds the cloud configuration from compiled-in macros overlaid by environment variables.
 * Trailing slashes are trimmed from both addresses, and the image service falls back to the cloud
 * address when none is given. Also derives the realtime WebSocket address from the cloud URL.
 */
#include "sync/cloud_config.h"

#include <cstdlib>

#ifndef KAVENO_CLOUD_URL
// Builds that define nothing get an empty value, which leaves the cloud unconfigured.
#define KAVENO_CLOUD_URL ""
#endif
#ifndef KAVENO_CLOUD_KEY
#define KAVENO_CLOUD_KEY ""
#endif
#ifndef KAVENO_IMAGE_SERVICE_URL
#define KAVENO_IMAGE_SERVICE_URL ""
#endif

namespace kaveno::sync {
namespace {

// A set environment variable wins, even when empty: an empty address turns
// the cloud off for one run.
std::string setting(const char* name, const char* builtIn) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string(builtIn);
}

std::string withoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

std::string CloudConfig::realtimeUrl() const {
  std::string base = url;
  if (base.rfind("https://", 0) == 0) base = "wss://" + base.substr(8);
  else if (base.rfind("http://", 0) == 0) base = "ws://" + base.substr(7);
  return base + "/realtime/v1/websocket";
}

CloudConfig cloudConfigFromEnvironment() {
  CloudConfig config;
  config.url = withoutTrailingSlash(setting("KAVENO_CLOUD_URL", KAVENO_CLOUD_URL));
  config.publicKey = setting("KAVENO_CLOUD_KEY", KAVENO_CLOUD_KEY);
  config.imageServiceUrl = withoutTrailingSlash(setting("KAVENO_IMAGE_SERVICE_URL", KAVENO_IMAGE_SERVICE_URL));
  // The fallback also applies when the variable is set but empty.
  if (config.imageServiceUrl.empty()) config.imageServiceUrl = config.url;
  return config;
}

}  // namespace kaveno::sync
