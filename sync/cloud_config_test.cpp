/*
 * Tests configuration loading by setting environment variables for the length of a test.
 * ScopedEnvironment puts back each variable's earlier value, or its absence. Destructors run in
 * reverse order of construction, so nested overrides of one variable unwind correctly.
 */
#include "sync/cloud_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace kaveno::sync {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    // A null value unsets the variable instead of setting it.
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnvironment() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(CloudConfig, TheEnvironmentOverridesTheBuiltInValues) {
  ScopedEnvironment url("KAVENO_CLOUD_URL", "http://127.0.0.1:54321/");
  ScopedEnvironment key("KAVENO_CLOUD_KEY", "public-key");
  ScopedEnvironment images("KAVENO_IMAGE_SERVICE_URL", nullptr);
  CloudConfig config = cloudConfigFromEnvironment();
  // The trailing slash was trimmed.
  EXPECT_EQ(config.url, "http://127.0.0.1:54321");
  EXPECT_EQ(config.publicKey, "public-key");
  EXPECT_EQ(config.imageServiceUrl, "http://127.0.0.1:54321");  // defaults to the cloud address
  EXPECT_TRUE(config.configured());

  // Overrides the earlier unset for the rest of the test and is undone first.
  ScopedEnvironment ownImages("KAVENO_IMAGE_SERVICE_URL", "https://images.example.com");
  EXPECT_EQ(cloudConfigFromEnvironment().imageServiceUrl, "https://images.example.com");
}

TEST(CloudConfig, AnEmptyAddressOrKeyLeavesTheCloudUnconfigured) {
  // configured() needs both values non-empty. A variable that is set but empty beats the built-in
  // value.
  ScopedEnvironment url("KAVENO_CLOUD_URL", "");
  ScopedEnvironment key("KAVENO_CLOUD_KEY", "public-key");
  EXPECT_FALSE(cloudConfigFromEnvironment().configured());
  ScopedEnvironment url2("KAVENO_CLOUD_URL", "https://abc.supabase.co");
  ScopedEnvironment key2("KAVENO_CLOUD_KEY", "");
  EXPECT_FALSE(cloudConfigFromEnvironment().configured());
}

TEST(CloudConfig, RealtimeUrlFollowsTheScheme) {
  struct Case {
    const char* url;
    const char* realtime;
  } cases[] = {
      {"https://abc.supabase.co", "wss://abc.supabase.co/realtime/v1/websocket"},
      {"http://127.0.0.1:54321", "ws://127.0.0.1:54321/realtime/v1/websocket"},
  };
  for (const auto& c : cases) {
    CloudConfig config;
    config.url = c.url;
    EXPECT_EQ(config.realtimeUrl(), c.realtime) << c.url;
  }
}

}  // namespace
}  // namespace kaveno::sync
