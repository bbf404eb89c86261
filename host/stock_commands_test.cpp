/*
 * Exercises the stock commands, plus the currency commands registered alongside them, through the
 * registry on a fresh store. Two callers are used: a storekeeper with the inventory permission and
 * a cashier with only pos. The tests cover number parsing and refusals on save, quick count and
 * the product page, paging and argument refusals on products.list, permission refusals for the
 * cashier, and one currency conversion the cashier may run.
 */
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
  // The price "1,5" uses a comma and is refused with invalid_number on the price field; the
  // corrected form replaces it with "1500".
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
  // The answer's key equals the product's barcode.
  EXPECT_EQ(saved.result["key"], "123");
  const auto id = saved.result["product"]["id"].get<std::int64_t>();

  const auto counted = call("stock.quickCount", {{"productId", id}, {"counted", "3"}}, keeper);
  ASSERT_EQ(counted.kind, Kind::Ok) << counted.error;
  // Counting 3 sets the stock to 3, overriding the 5 saved with the form.
  EXPECT_EQ(counted.result["stock"], 3);

  const auto page = call("products.get", {{"key", "123"}}, keeper);
  ASSERT_EQ(page.kind, Kind::Ok) << page.error;
  // Two movements are expected after the save and the count, newest first.
  ASSERT_EQ(page.result["movements"].size(), 2u);
  EXPECT_EQ(page.result["movements"][0]["employeeName"], "أمين");  // newest first
  EXPECT_TRUE(page.result["branchBalances"].empty());             // one branch: none shown

  EXPECT_EQ(call("products.get", {{"key", "123"}}, cashier).kind, Kind::Forbidden);
  EXPECT_EQ(call("stock.damage", {{"productId", id}, {"quantity", 1}}, cashier).kind, Kind::Forbidden);
  const auto missing = call("products.get", {{"key", "nope"}}, keeper);
  EXPECT_EQ(missing.error, "المنتج غير موجود");
}

TEST_F(StockCommandsTest, ProductsListAnswersOnePageOfTheSearchAndTheTotal) {
  auto& store = *host.store;
  // Five products are added, three of which contain the search word.
  for (const char* name : {"زيت ذرة", "سكر", "زيت زيتون", "زيت سمسم", "شاي"}) store.add("products", {{"name", name}});

  std::vector<std::string> pages;
  // Offsets 0 and 2 with limit 2 give two names and then one, and total is 3 on both pages.
  for (const int offset : {0, 2}) {
    const auto page = call("products.list", {{"query", "زيت"}, {"offset", offset}, {"limit", 2}}, keeper);
    ASSERT_EQ(page.kind, Kind::Ok) << page.error;
    EXPECT_EQ(page.result["total"], 3);
    for (const auto& product : page.result["products"]) pages.push_back(product["name"]);
  }
  EXPECT_EQ(pages, (std::vector<std::string>{"زيت ذرة", "زيت زيتون", "زيت سمسم"}));

  // Without arguments, as other screens ask: a first page, newest first.
  const auto all = call("products.list", json::object(), keeper);
  ASSERT_EQ(all.kind, Kind::Ok) << all.error;
  EXPECT_EQ(all.result["total"], 5);
  ASSERT_EQ(all.result["products"].size(), 5u);
  EXPECT_EQ(all.result["products"][0]["name"], "شاي");

  struct Refusal {
    json args;
    const char* code;
    const char* field;
  } refusals[] = {{{{"limit", 0}}, "invalid_field", "limit"},
                  {{{"offset", -1}}, "invalid_field", "offset"},
                  {{{"offset", 18446744073709551615ULL}}, "invalid_field", "offset"},
                  {{{"limit", 1.5}}, "invalid_field", "limit"},
                  {{{"query", 7}}, "invalid_field", "query"},
                  {{{"query", std::string(201, 'a')}}, "too_long", "query"}};
  for (const Refusal& refusal : refusals) {
    const auto outcome = call("products.list", refusal.args, keeper);
    SCOPED_TRACE(refusal.args.dump());
    ASSERT_EQ(outcome.kind, Kind::Failed);
    EXPECT_EQ(outcome.code, refusal.code);
    EXPECT_EQ(outcome.field, refusal.field);
  }
  EXPECT_EQ(call("products.list", json::object(), cashier).kind, Kind::Forbidden);
}

TEST_F(StockCommandsTest, ConvertsForTheFormWithTheRoundingOfTheTarget) {
  // currency.convert succeeds for the cashier, unlike the inventory commands; the test expects 10
  // USD to come out as 9.33 with the euro symbol.
  const auto outcome = call("currency.convert", {{"amount", "10"}, {"from", "USD"}, {"to", "EUR"}}, cashier);
  ASSERT_EQ(outcome.kind, Kind::Ok) << outcome.error;
  EXPECT_DOUBLE_EQ(outcome.result["amount"].get<double>(), 9.33);
  EXPECT_EQ(outcome.result["symbol"], "€");
}

}  // namespace
}  // namespace kaveno::host
