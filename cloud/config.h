#pragma once
// Server settings. Secrets (JWT secret, API key, database password inside the
// URL) come only from here and are never logged.

#include <string>

namespace kaveno::cloud {

struct Config {
  std::string databaseUrl;
  std::string jwtSecret;
  std::string anonKey;
  std::string listenAddress = "127.0.0.1";
  unsigned short port = 54321;  // 0 picks a free port (tests)
  std::string smtpUrl;          // empty: mail lands in auth.outbox
  std::string migrationsDir;    // empty: the folder compiled in
  int poolSize = 8;
  int accessTokenSeconds = 3600;
};

// Reads a JSON file when given, then lets KAVENO_CLOUD_* variables override.
// Throws std::runtime_error naming the missing setting (never its value).
Config loadConfig(const std::string& file);

}  // namespace kaveno::cloud
