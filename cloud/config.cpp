/*
 * Builds the server Config from an optional JSON file, then lets set, non-empty environment
 * variables override some of its fields. It throws when the database URL or anon key is missing,
 * when the JWT secret is shorter than 32 characters, or when mail settings are half given.
 * allowedRedirect matches a requested redirect against the configured URL prefixes and falls back
 * to the first of them.
 */
#include "cloud/config.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace kaveno::cloud {
namespace {

void splitListen(const std::string& listen, Config& c) {
  auto colon = listen.rfind(':');
  if (colon == std::string::npos) {
    c.listenAddress = listen;
    return;
  }
  c.listenAddress = listen.substr(0, colon);
  c.port = static_cast<unsigned short>(std::stoi(listen.substr(colon + 1)));
}

bool underPrefix(const std::string& url, const std::string& prefix) {
  if (prefix.empty() || url.compare(0, prefix.size(), prefix) != 0) return false;
  if (url.size() == prefix.size() || prefix.back() == '/') return true;
  return std::strchr("/?#", url[prefix.size()]) != nullptr;
}

}  // namespace

std::string Config::allowedRedirect(const std::string& requested) const {
  for (const auto& allowed : redirectUrls)
    if (underPrefix(requested, allowed)) return requested;
  // When nothing matches, the first configured URL is returned in place of the request, or an
  // empty string when none is configured.
  return redirectUrls.empty() ? std::string() : redirectUrls.front();
}

Config loadConfig(const std::string& file) {
  Config c;
  if (!file.empty()) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read configuration file " + file);
    auto j = nlohmann::json::parse(in);
    // Each key keeps the default already in c when the file omits it. A key present with the wrong
    // JSON type makes value() throw.
    c.databaseUrl = j.value("database_url", c.databaseUrl);
    c.jwtSecret = j.value("jwt_secret", c.jwtSecret);
    c.anonKey = j.value("anon_key", c.anonKey);
    c.smtpUrl = j.value("smtp_url", c.smtpUrl);
    c.smtpUser = j.value("smtp_user", c.smtpUser);
    c.smtpPassword = j.value("smtp_password", c.smtpPassword);
    c.smtpFrom = j.value("smtp_from", c.smtpFrom);
    c.redirectUrls = j.value("redirect_urls", c.redirectUrls);
    c.migrationsDir = j.value("migrations_dir", c.migrationsDir);
    c.poolSize = j.value("pool_size", c.poolSize);
    c.headTimeoutSeconds = j.value("head_timeout_seconds", c.headTimeoutSeconds);
    c.idleTimeoutSeconds = j.value("idle_timeout_seconds", c.idleTimeoutSeconds);
    c.maxConnectionsPerAddress = j.value("max_connections_per_address", c.maxConnectionsPerAddress);
    if (j.contains("listen")) splitListen(j["listen"].get<std::string>(), c);
  }
  auto env = [](const char* name, std::string& target) {
    // Only set, non-empty variables override, so an empty variable cannot blank a value from the
    // file. The environment wins because it is applied after the file.
    if (const char* v = std::getenv(name); v && *v) target = v;
  };
  env("KAVENO_CLOUD_DATABASE_URL", c.databaseUrl);
  env("KAVENO_CLOUD_JWT_SECRET", c.jwtSecret);
  env("KAVENO_CLOUD_ANON_KEY", c.anonKey);
  env("KAVENO_CLOUD_SMTP_URL", c.smtpUrl);
  env("KAVENO_CLOUD_SMTP_USER", c.smtpUser);
  env("KAVENO_CLOUD_SMTP_PASSWORD", c.smtpPassword);
  env("KAVENO_CLOUD_SMTP_FROM", c.smtpFrom);
  env("KAVENO_CLOUD_MIGRATIONS", c.migrationsDir);
  if (const char* v = std::getenv("KAVENO_CLOUD_LISTEN"); v && *v) splitListen(v, c);

  // These checks run only after both sources are merged.
  if (c.databaseUrl.empty()) throw std::runtime_error("database_url is not configured");
  if (c.jwtSecret.size() < 32) throw std::runtime_error("jwt_secret must be at least 32 characters");
  if (c.anonKey.empty()) throw std::runtime_error("anon_key is not configured");
  if (!c.smtpUrl.empty()) {
    // The mail settings are checked only when an SMTP URL is set, so leaving it empty leaves mail
    // unconfigured without error.
    if (c.smtpUrl.rfind("smtp://", 0) != 0 && c.smtpUrl.rfind("smtps://", 0) != 0)
      throw std::runtime_error("smtp_url must start with smtp:// or smtps://");
    if (c.smtpFrom.empty()) throw std::runtime_error("smtp_from is not configured");
  }
  return c;
}

}  // namespace kaveno::cloud
