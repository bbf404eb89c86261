/*
 * Tests loadConfig: a JSON file supplies the settings, KAVENO_CLOUD_* variables then replace only
 * the ones they name, and a configuration missing a required secret or mail setting is refused.
 * The error names the setting and never contains the secret. EnvGuard scopes each case's variables
 * so that cases do not leak into one another.
 */
#include "cloud/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace kaveno::cloud {
namespace {

// Environment variables are process-wide; each case sets and clears its own.
struct EnvGuard {
  // Each variable is set with overwrite on, so a value left in the process environment is replaced
  // for the case.
  explicit EnvGuard(std::map<std::string, std::string> vars) : vars_(std::move(vars)) {
    for (const auto& [k, v] : vars_) setenv(k.c_str(), v.c_str(), 1);
  }
  // Only the names this guard set are unset; a variable that existed before the guard is removed,
  // not restored.
  ~EnvGuard() {
    for (const auto& [k, _] : vars_) unsetenv(k.c_str());
  }
  std::map<std::string, std::string> vars_;
};

// A 40-character secret; the case using "short" shows that a shorter secret is refused with an
// error naming jwt_secret.
const std::string kSecret(40, 's');

TEST(Config, EnvironmentOverridesTheFile) {
  std::string path = ::testing::TempDir() + "/kaveno_cloud_config.json";
  std::ofstream(path) << R"({"database_url":"host=file","jwt_secret":")" << kSecret
                      << R"(","anon_key":"file-key","listen":"0.0.0.0:8000"})";
  {
    auto c = loadConfig(path);
    EXPECT_EQ(c.databaseUrl, "host=file");
    EXPECT_EQ(c.anonKey, "file-key");
    EXPECT_EQ(c.listenAddress, "0.0.0.0");
    EXPECT_EQ(c.port, 8000);
  }
  // Only the two named settings change, so anon_key must still come from the file.
  EnvGuard env({{"KAVENO_CLOUD_DATABASE_URL", "host=env"}, {"KAVENO_CLOUD_LISTEN", "127.0.0.1:9000"}});
  auto c = loadConfig(path);
  EXPECT_EQ(c.databaseUrl, "host=env");
  EXPECT_EQ(c.anonKey, "file-key");
  EXPECT_EQ(c.port, 9000);
}

TEST(Config, RefusesToStartWithoutSecrets) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string mentions;
  } cases[] = {
      {{{"KAVENO_CLOUD_JWT_SECRET", kSecret}, {"KAVENO_CLOUD_ANON_KEY", "k"}}, "database_url"},
      {{{"KAVENO_CLOUD_DATABASE_URL", "x"}, {"KAVENO_CLOUD_ANON_KEY", "k"}}, "jwt_secret"},
      {{{"KAVENO_CLOUD_DATABASE_URL", "x"}, {"KAVENO_CLOUD_JWT_SECRET", "short"}, {"KAVENO_CLOUD_ANON_KEY", "k"}}, "jwt_secret"},
      {{{"KAVENO_CLOUD_DATABASE_URL", "x"}, {"KAVENO_CLOUD_JWT_SECRET", kSecret}}, "anon_key"},
      {{{"KAVENO_CLOUD_DATABASE_URL", "x"}, {"KAVENO_CLOUD_JWT_SECRET", kSecret}, {"KAVENO_CLOUD_ANON_KEY", "k"},
        {"KAVENO_CLOUD_SMTP_URL", "smtp://relay:25"}}, "smtp_from"},
      {{{"KAVENO_CLOUD_DATABASE_URL", "x"}, {"KAVENO_CLOUD_JWT_SECRET", kSecret}, {"KAVENO_CLOUD_ANON_KEY", "k"},
        {"KAVENO_CLOUD_SMTP_URL", "http://relay"}, {"KAVENO_CLOUD_SMTP_FROM", "a@b.c"}}, "smtp_url"},
  };
  for (const auto& c : cases) {
    EnvGuard env(c.env);
    try {
      // An empty path reads no file, so only the guard's variables count.
      loadConfig("");
      ADD_FAILURE() << "accepted a configuration missing " << c.mentions;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
      // The message names the setting, never a secret's value.
      EXPECT_EQ(std::string(e.what()).find(kSecret), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kaveno::cloud
