#pragma once
// Server settings. Secrets (JWT secret, API key, database password inside the
// URL) come only from here and are never logged.

#include <string>
#include <vector>

namespace kaveno::cloud {

struct Config {
  std::string databaseUrl;
  std::string jwtSecret;
  std::string anonKey;
  std::string listenAddress = "127.0.0.1";
  unsigned short port = 54321;  // 0 picks a free port (tests)
  // Mail relay. Without smtpUrl ("smtp://host:port" or "smtps://host:port")
  // mail only waits in auth.outbox; with it, it is sent from smtpFrom.
  std::string smtpUrl;
  std::string smtpUser;      // empty: no SMTP authentication
  std::string smtpPassword;  // secret
  std::string smtpFrom;
  // Pages a mailed link may lead to (prefixes, e.g. "https://shop.example/").
  // A requested redirect_to outside them falls back to the first; with none
  // the mail carries the code alone.
  std::vector<std::string> redirectUrls;
  // The page a link may lead to for a requested redirect_to: the request
  // itself when it lies under one of redirectUrls, else the first of them,
  // else nothing (no redirect at all).
  std::string allowedRedirect(const std::string& requested) const;
  std::string migrationsDir;    // empty: the folder compiled in
  int poolSize = 8;
  // Connections: the head of a request must arrive within headTimeoutSeconds
  // of a new connection, a kept-alive one may wait idleTimeoutSeconds for
  // its next request, and one address may hold maxConnectionsPerAddress.
  int headTimeoutSeconds = 15;
  int idleTimeoutSeconds = 60;
  int maxConnectionsPerAddress = 512;
  int accessTokenSeconds = 3600;
};

// Reads a JSON file when given, then lets KAVENO_CLOUD_* variables override.
// Throws std::runtime_error naming the missing setting (never its value).
Config loadConfig(const std::string& file);

}  // namespace kaveno::cloud
