#include "host/stock_commands.h"

#include <gtest/gtest.h>

#include "host/caller_test_support.h"
#include "host/command_registry.h"
#include "host/currency_commands.h"
#include "host/host_context.h"
#include "store/session_context.h"
#include "store/store_test_fixture.h"

namespace kaveno::host {
namespace {

using nlohmann::json;
using Kind = CommandOutcome::Kind;

class StockCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerStockCommands(host.commands);
    registerCurrencyCommands(host.commands);
    host.store = store::Store::open(folder.file("shop.db"));
  }

  CommandOutcome call(std::string_view name, const json& args, const Caller& caller) {
    CommandContext context{host, caller, nullptr};
    return host.commands.call(name, args, context);
  }

  store::testing::ScratchFolder folder;
  HostContext host;
  Caller keeper = testing::staffCaller("staff_2", {"inventory"}, "أمين");
  Caller cashier = testing::staffCaller("staff_4", {"pos"}, "سامر");
};

TEST_F(StockCommandsTest, AStorekeeperSavesCountsAndReadsAProductACashierCannot) {
  const json form = {{"name", "سكر"}, {"price", "1,5"}, {"stock", "5"}, {"unit", "كجم"}, {"barcode", "123"}};
  const auto refused = call("products.save", {{"form", form}}, keeper);
  ASSERT_EQ(refused.kind, Kind::Failed);
  EXPECT_EQ(refused.toJson()["code"], "invalid_number");
  EXPECT_EQ(refused.toJson()["field"], "price");
  EXPECT_EQ(refused.error, "قيمة «السعر» ليست رقماً صالحاً");

  json good = form;
  good["price"] = "1500";
  const auto saved = call("products.save", {{"form", good}}, keeper);
  ASSERT_EQ(saved.kind, Kind::Ok) << saved.error;
  EXPECT_EQ(saved.result["key"], "123");
  const auto id = saved.result["product"]["id"].get<std::int64_t>();

  const auto counted = call("stock.quickCount", {{"productId", id}, {"counted", "3"}}, keeper);
  ASSERT_EQ(counted.kind, Kind::Ok) << counted.error;
  EXPECT_EQ(counted.result["stock"], 3);

  const auto page = call("products.get", {{"key", "123"}}, keeper);
  ASSERT_EQ(page.kind, Kind::Ok) << page.error;
  ASSERT_EQ(page.result["movements"].size(), 2u);
  EXPECT_EQ(page.result["movements"][0]["employeeName"], "أمين");  // newest first
  EXPECT_TRUE(page.result["branchBalances"].empty());             // one branch: none shown

  EXPECT_EQ(call("products.get", {{"key", "123"}}, cashier).kind, Kind::Forbidden);
  EXPECT_EQ(call("stock.damage", {{"productId", id}, {"quantity", 1}}, cashier).kind, Kind::Forbidden);
  const auto missing = call("products.get", {{"key", "nope"}}, keeper);
  EXPECT_EQ(missing.error, "المنتج غير موجود");
}

TEST_F(StockCommandsTest, ConvertsForTheFormWithTheRoundingOfTheTarget) {
  const auto outcome = call("currency.convert", {{"amount", "10"}, {"from", "USD"}, {"to", "EUR"}}, cashier);
  ASSERT_EQ(outcome.kind, Kind::Ok) << outcome.error;
  EXPECT_DOUBLE_EQ(outcome.result["amount"].get<double>(), 9.33);
  EXPECT_EQ(outcome.result["symbol"], "€");
}

}  // namespace
}  // namespace kaveno::host
