/*
 * Runs "clientErrors.report" through a real registry and an on-disk store, with a reporter whose
 * sender appends each row to sent. Calls are made as a cashier holding only "pos", which shows the
 * command needs no permission.
 */
#include "host/client_error_commands.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/caller_test_support.h"
#include "host/command_registry.h"
#include "host/host_context.h"
#include "store/session_context.h"
#include "store/store_test_fixture.h"

namespace kaveno::host {
namespace {

using nlohmann::json;
using Kind = CommandOutcome::Kind;

class ClientErrorCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.store = store::Store::open(folder.file("shop.db"));
    // The reporter's version "v0.1.25" is what each sent row must carry as app_version, whatever
    // the request says.
    auto reports = std::make_shared<sync::ClientErrorReports>([this](json row) { sent.push_back(std::move(row)); },
                                                              "v0.1.25");
    registerClientErrorCommands(host.commands, reports, [this] { return conditions; });
  }

  CommandOutcome call(const json& args) {
    CommandContext context{host, cashier, nullptr};
    return host.commands.call("clientErrors.report", args, context);
  }

  store::testing::ScratchFolder folder;
  HostContext host;
  Caller cashier = testing::staffCaller("staff_4", {"pos"});
  // Configured, online and signed in, with no tenant; the tenant the command uses comes from
  // device storage, not from this callback.
  sync::ReportingConditions conditions{true, true, true, {}};
  std::vector<json> sent;
};

TEST_F(ClientErrorCommandsTest, AQueuedReportIsSentWithTheHostsTenantAndVersion) {
  // The device's tenant wins over the "someone-else" the request sends, and the host's version
  // replaces "v9".
  store::setSyncIdentity(host.store->deviceStorage(), {"tenant-9", "staff"});
  // The interface sends its queued row as it is; the host fills tenant and
  // version itself.
  const auto outcome = call({{"tenant_id", "someone-else"},
                             {"message", "x is undefined"},
                             {"stack", "at f (app.js:1)"},
                             {"context", "window.onerror"},
                             {"user_agent", "WebKit"},
                             {"app_version", "v9"}});
  ASSERT_EQ(outcome.kind, Kind::Ok) << outcome.error;
  EXPECT_EQ(outcome.result, (json{{"outcome", "sent"}, {"retryInMs", 0}}));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (json{{"tenant_id", "tenant-9"},
                           {"message", "x is undefined"},
                           {"stack", "at f (app.js:1)"},
                           {"context", "window.onerror"},
                           {"user_agent", "WebKit"},
                           {"app_version", "v0.1.25"}}));

  // A second report straight after the first comes back too_soon with a positive wait; the null
  // stack is accepted as absent.
  const auto soon = call({{"message", "another"}, {"context", "window.onerror"}, {"stack", nullptr}});
  ASSERT_EQ(soon.kind, Kind::Ok) << soon.error;
  EXPECT_EQ(soon.result["outcome"], "too_soon");
  EXPECT_GT(soon.result["retryInMs"].get<int>(), 0);
}

TEST_F(ClientErrorCommandsTest, TheAnswerSaysWhenTheCloudIsNotReady) {
  // With only signedIn false, the reporter answers not_ready and nothing reaches the sender.
  conditions.signedIn = false;
  const auto outcome = call({{"message", "boom"}, {"context", "ErrorBoundary"}});
  ASSERT_EQ(outcome.kind, Kind::Ok) << outcome.error;
  EXPECT_EQ(outcome.result["outcome"], "not_ready");
  EXPECT_TRUE(sent.empty());
}

TEST_F(ClientErrorCommandsTest, MalformedReportsAreRefusedInArabic) {
  struct Case {
    json args;
    const char* error;
  };
  // Missing fields, a numeric message and a boolean user_agent are refused by the registry before
  // the handler runs. A numeric stack passes the registry as Any and is refused in reportOf; every
  // case still sends nothing.
  const Case cases[] = {
      {{{"context", "window.onerror"}}, "الحقل مطلوب: message"},
      {{{"message", "m"}}, "الحقل مطلوب: context"},
      {{{"message", 5}, {"context", "window.onerror"}}, "قيمة غير صالحة للحقل: message"},
      {{{"message", "m"}, {"context", "window.onerror"}, {"stack", 12}}, "قيمة غير صالحة للحقل: stack"},
      {{{"message", "m"}, {"context", "window.onerror"}, {"user_agent", false}}, "قيمة غير صالحة للحقل: user_agent"},
  };
  for (const auto& c : cases) {
    const auto outcome = call(c.args);
    EXPECT_EQ(outcome.kind, Kind::Failed) << c.args;
    EXPECT_EQ(outcome.error, c.error) << c.args;
  }
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace kaveno::host
