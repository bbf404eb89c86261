/*
 * Tests the treasury commands through the registry against a fresh store in a scratch folder. The
 * device branch is set to 2 and holds two treasuries: the drawer, of type cash with balance 50,
 * and a second one of type "safe". Three callers are used: an administrator, a cashier holding the
 * treasury permission and a display name, and a seller without that permission. One table test
 * checks that each refusal carries its exact text and leaves the counts of movements and
 * treasuries unchanged. The other follows a cashier through listing, depositing and reading the
 * treasury page.
 */
#include "host/treasury_commands.h"

#include <gtest/gtest.h>

#include "host/command_registry.h"
#include "host/host_context.h"
#include "store/session_context.h"
#include "store/store_test_fixture.h"

namespace kaveno::host {
namespace {

using nlohmann::json;
using Kind = CommandOutcome::Kind;

class TreasuryCommandsTest : public ::testing::Test {
 protected:
  // The branch is set before the treasuries are added. The refusal table uses literal ids 1 and 2,
  // so it relies on the drawer and the safe getting those ids in this order.
  void SetUp() override {
    registerTreasuryCommands(host.commands);
    host.store = store::Store::open(folder.file("shop.db"));
    store::setDeviceBranch(host.store->deviceStorage(), 2);
    drawer = host.store->add("treasuries", store::Record{{"name", "الصندوق"}, {"type", "cash"}, {"branchId", 2},
                                                          {"balance", 50}});
    safe = host.store->add("treasuries", store::Record{{"name", "الخزنة"}, {"type", "safe"}, {"branchId", 2},
                                                        {"balance", 0}});
  }

  // The context gets no native window (nullptr), which these commands do not use.
  CommandOutcome call(std::string_view name, const json& args, const Caller& caller) {
    CommandContext context{host, caller, nullptr};
    return host.commands.call(name, args, context);
  }

  store::testing::ScratchFolder folder;
  HostContext host;
  std::int64_t drawer = 0;
  std::int64_t safe = 0;
  Caller owner{"owner", true, {}, "", true};
  Caller cashier{"staff_4", false, {"pos", "treasury"}, "سامر", false};
  Caller seller{"staff_5", false, {"pos"}, "", false};
};

// The withdraw of 51 against the drawer's 50 trips the balance rule, and 1e23 trips the amount
// cap. After every case there must still be no movement and only the two seeded treasuries.
TEST_F(TreasuryCommandsTest, RefusalsComeInArabicAndChangeNothing) {
  struct Case {
    const char* command;
    json args;
    const Caller* caller;
    const char* error;
  };
  const Case cases[] = {
      {"treasuries.deposit", {{"id", 1}, {"amount", 5}}, &seller, "غير مصرح لك بتنفيذ هذه العملية"},
      {"treasuries.deposit", {{"id", 1}, {"amount", "abc"}}, &cashier, "قيمة «المبلغ» ليست رقماً صالحاً"},
      {"treasuries.deposit", {{"id", 1}, {"amount", "-150"}}, &cashier, "قيمة «المبلغ» يجب أن تكون أكبر من صفر"},
      {"treasuries.deposit", {{"id", 1}, {"amount", 1e23}}, &cashier, "قيمة «المبلغ» أكبر من الحد المسموح (1,000,000,000,000)"},
      {"treasuries.withdraw", {{"id", 1}, {"amount", 51}}, &cashier, "الرصيد غير كافٍ في الصندوق"},
      {"treasuries.get", {{"id", 2}}, &cashier, "لا صلاحية لعرض هذا الصندوق"},
      {"treasuries.transfer", {{"fromId", 1}, {"toId", 2}, {"amount", 5}}, &cashier, "لا صلاحية لعرض هذا الصندوق"},
      {"treasuries.get", {{"id", 99}}, &owner, "هذا الصندوق غير موجود"},
      {"pendingTransfers.list", json::object(), &cashier, "غير مصرح لك بتنفيذ هذه العملية"},
      {"treasuries.create", {{"type", "bank"}, {"name", "بنك"}}, &cashier, "غير مصرح لك بتنفيذ هذه العملية"},
      {"treasuries.create", {{"type", "cash"}}, &owner, "الاسم مطلوب"},
      {"treasuries.create", {{"type", "cash"}, {"name", "درج"}, {"opening", {{"amount", "abc"}}}}, &owner,
       "قيمة «مبلغ الرصيد الافتتاحي» ليست رقماً صالحاً"},
      {"cashSessions.close", {{"sessionId", 1}, {"counted", ""}}, &owner, "الحقل «المبلغ المعدود» مطلوب"},
      {"cashSessions.close", {{"sessionId", 1}, {"counted", "-10"}}, &owner, "قيمة «المبلغ المعدود» لا يمكن أن تكون سالبة"},
  };
  for (const Case& c : cases) {
    const auto outcome = call(c.command, c.args, *c.caller);
    EXPECT_NE(outcome.kind, Kind::Ok) << c.command;
    EXPECT_EQ(outcome.error, c.error) << c.command << " " << c.args.dump();
  }
  EXPECT_EQ(host.store->count("treasuryMovements"), 0);
  EXPECT_EQ(host.store->count("treasuries"), 2);
}

// The cashier's list holds only the drawer, which is also the main cash treasury. A deposit of 25
// without a description takes the default text and the cashier's display name, and lifts the
// balance from 50 to 75. The page then shows totalIn 25, a first row ending at 75, 14 trend days
// and a null session status because no session was opened.
TEST_F(TreasuryCommandsTest, ACashierDepositsIntoTheDrawerOfTheirBranch) {
  const auto listed = call("treasuries.list", json::object(), cashier);
  ASSERT_EQ(listed.kind, Kind::Ok) << listed.error;
  ASSERT_EQ(listed.result["treasuries"].size(), 1u);
  EXPECT_EQ(listed.result["treasuries"][0]["id"], drawer);
  EXPECT_EQ(listed.result["treasuries"][0]["isMain"], true);
  EXPECT_EQ(listed.result["currency"], "ل.س");

  const auto outcome = call("treasuries.deposit", {{"id", drawer}, {"amount", 25}}, cashier);
  ASSERT_EQ(outcome.kind, Kind::Ok) << outcome.error;
  EXPECT_EQ(outcome.result["movement"]["description"], "إيداع");
  EXPECT_EQ(outcome.result["movement"]["createdBy"], "سامر");
  EXPECT_EQ(outcome.result["treasury"]["balance"], 75);

  const auto page = call("treasuries.get", {{"id", drawer}}, cashier);
  ASSERT_EQ(page.kind, Kind::Ok) << page.error;
  EXPECT_EQ(page.result["aggregates"]["totalIn"], 25);
  EXPECT_EQ(page.result["rows"][0]["balanceAfter"], 75);
  EXPECT_EQ(page.result["trend"].size(), 14u);
  EXPECT_EQ(page.result["sessionSummary"]["status"], nullptr);
}

}  // namespace
}  // namespace kaveno::host
