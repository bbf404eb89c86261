/*
 * Checks the money helpers: conversion and rounding through a rate table, English-grouped
 * formatting, the device rate table with its settings mirror and merge with tables from other
 * devices, market refresh, custom display currencies, market-data staleness and repricing of
 * anchored products. The rate-table tests share a fixture that gives each test fresh device
 * storage in a scratch folder. Within a test the steps depend on their order, because each call
 * changes that storage. arriveFromCloud stands in for another device's settings landing on this
 * one.
 */
#include "money/currency.h"

#include <cmath>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "store/app_settings.h"
#include "store/clock.h"
#include "store/store.h"
#include "store/store_test_fixture.h"
#include "store/user_error.h"
#include "sync/iso_time.h"

namespace kaveno::money {
namespace {

using store::Record;

// The same values the header lists for defaultRates, so results here match a device that never
// changed its table.
const Rates kRates{{"USD", 140}, {"TRY", 4.2}, {"EUR", 150}};

// Traces: 10 USD is 10 × 140 ÷ 1 = 1400 SYP, and 10 USD to EUR is 10 × 140 ÷ 150 ≈ 9.33. A zero or
// missing entry counts as 1 SYP, so 5 stays 5. A non-finite amount converts to 0.
TEST(CurrencyTest, ConvertsThroughTheRateTable) {
  struct Case {
    double amount;
    const char* from;
    const char* to;
    Rates rates;
    double expected;
  } cases[] = {
      {10, "USD", "SYP", kRates, 1400},
      {1400, "SYP", "USD", kRates, 10},
      {10, "USD", "EUR", kRates, 10.0 * 140 / 150},
      {7, "EUR", "EUR", {}, 7},
      {5, "USD", "SYP", {{"USD", 0}}, 5},    // unusable: worth 1 SYP
      {5, "GBP", "SYP", kRates, 5},          // missing entry: worth 1 SYP
      {std::nan(""), "USD", "SYP", kRates, 0},
      {std::numeric_limits<double>::infinity(), "USD", "SYP", kRates, 0},
  };
  for (const auto& c : cases) {
    // The streamed pair names the failing case, since all cases share one assertion.
    EXPECT_DOUBLE_EQ(convert(c.amount, c.from, c.to, c.rates), c.expected) << c.from << "→" << c.to;
  }
  EXPECT_FALSE(isUsable("USD", {{"USD", 0}}));
  // USD has no entry in an empty table, so it is not usable and cannot convert to SYP.
  EXPECT_FALSE(areConvertible("USD", "SYP", {}));
  // The same code is convertible even when neither side has a rate.
  EXPECT_TRUE(areConvertible("GBP", "GBP", {}));
}

// With increment 500, 12345 ÷ 500 = 24.69 rounds to 25, giving 12500. Half-up moves −2.5 to −2,
// not −3. EUR's built-in rule keeps two decimals. GBP has no rule anywhere, so the {0, 2} fallback
// gives 1.23.
TEST(CurrencyTest, RoundsHalvesTowardsPositiveInfinity) {
  const RoundingTable noDecimals{{"SYP", {0, 0}}};
  const RoundingTable by500{{"SYP", {500, 0}}};
  struct Case {
    double amount;
    const char* currency;
    RoundingTable table;
    double expected;
  } cases[] = {
      {2.5, "SYP", noDecimals, 3},     {-2.5, "SYP", noDecimals, -2},  {12345, "SYP", by500, 12500},
      {12345, "SYP", noDecimals, 12345}, {9.3333, "EUR", {}, 9.33},     {1.234, "GBP", {}, 1.23},
      {2.5, "SYP", {}, 3},  // built-in rule of SYP: no decimals
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(roundFor(c.amount, c.currency, c.table), c.expected) << c.amount << " " << c.currency;
  }
  // 10 USD is 9.333… EUR before rounding; EUR's two decimals make it 9.33.
  EXPECT_DOUBLE_EQ(convertAndRound(10, "USD", "EUR", kRates, {}), 9.33);
}

TEST(CurrencyTest, FormatsWithEnglishGroupingAndAsciiDigits) {
  EXPECT_EQ(formatAmount(1234567.5, "ل.س"), "1,234,567.5 ل.س");
  EXPECT_EQ(formatAmount(std::nan(""), "$"), "0 $");
  // formatAmount keeps at most three decimals here, so −1000.1234 shows as −1,000.123; NaN shows
  // as 0.
  EXPECT_EQ(formatAmount(-1000.1234, "$"), "-1,000.123 $");
  EXPECT_EQ(groupedNumber(12.5, 2, true), "12.50");
  EXPECT_EQ(symbolOf("TRY"), "₺");
  EXPECT_EQ(symbolOf("GBP"), "GBP");
}

class RateTableTest : public ::testing::Test {
 protected:
  // A new storage file per test keeps rate tables and settings from leaking between tests.
  void SetUp() override { storage_ = std::make_unique<store::DeviceStorage>(folder_.file("device.json")); }

  static std::chrono::system_clock::time_point at(const char* iso) { return *sync::parseIsoTime(iso); }

  // Reads the stored application settings, or an empty object when there are none. It replaces
  // exchangeRates with the given table and time, storing null when updatedAt is null, and writes
  // the settings back. It never touches appExchangeRates, so readRateTable must find the change in
  // the settings itself.
  void arriveFromCloud(const Record& rates, const char* updatedAt) {
    Record settings = Record::parse(storage_->get(store::kAppSettingsKey).value_or("{}"));
    settings["exchangeRates"] = {{"rates", rates}, {"ratesUpdatedAt", updatedAt ? Record(updatedAt) : Record()}};
    storage_->set(store::kAppSettingsKey, settings.dump());
  }

  store::testing::ScratchFolder folder_;
  std::unique_ptr<store::DeviceStorage> storage_;
};

TEST_F(RateTableTest, StartsAtTheDefaultsAndPublishesEveryChange) {
  EXPECT_EQ(readRateTable(*storage_).rates, defaultRates());
  // A typed rate that is not a positive number within bounds changes nothing.
  for (const Record& refused : {Record("abc"), Record("١٥٠abc"), Record("-150"), Record("1e309"), Record(""), Record(0),
                                Record(1e12)}) {
    EXPECT_THROW(setRate(*storage_, "USD", refused, at("2026-12-01T09:00:00.000Z")), UserError) << refused.dump();
  }
  EXPECT_EQ(readRateTable(*storage_).rates, defaultRates());
  // Text in Arabic-Indic digits is accepted and stored as the number 150. The mirror then carries
  // both the rate and the ISO stamp with milliseconds.
  setRate(*storage_, "USD", Record("١٥٠"), at("2026-12-01T10:00:00.000Z"));
  const auto table = readRateTable(*storage_);
  EXPECT_EQ(table.rates.at("USD"), 150);
  const Record settings = store::readAppSettings(*storage_);
  EXPECT_EQ(settings["exchangeRates"]["rates"]["USD"], 150);
  EXPECT_EQ(settings["exchangeRates"]["ratesUpdatedAt"], "2026-12-01T10:00:00.000Z");
}

// The local table is stamped at ten. A remote table an hour older is ignored, and reading writes
// the local table back into the mirror. A remote table with no time is also ignored. One an hour
// newer replaces the table and its time.
TEST_F(RateTableTest, TakesOnlyANewerTableFromAnotherDevice) {
  setRate(*storage_, "USD", Record(150), at("2026-12-01T10:00:00.000Z"));
  arriveFromCloud({{"USD", 120}}, "2026-12-01T09:00:00.000Z");
  EXPECT_EQ(readRateTable(*storage_).rates.at("USD"), 150);
  EXPECT_EQ(store::readAppSettings(*storage_)["exchangeRates"]["rates"]["USD"], 150);  // the mirror is put back
  arriveFromCloud({{"USD", 160}}, nullptr);  // no time never replaces a timed table
  EXPECT_EQ(readRateTable(*storage_).rates.at("USD"), 150);
  arriveFromCloud({{"USD", 165}, {"EUR", 170}}, "2026-12-01T11:00:00.000Z");
  EXPECT_EQ(readRateTable(*storage_).rates.at("USD"), 165);
  EXPECT_EQ(readRateTable(*storage_).updatedAt, "2026-12-01T11:00:00.000Z");
}

// With no city given, USD comes out as 13500 ÷ 100 = 135. EUR's zero price leaves the default 150
// in place. GBP is not one of the three taken codes, so it is never added. The second call picks
// aleppo's buy price without dividing, giving 13300.
TEST_F(RateTableTest, RefreshesFromTheMarketTable) {
  const Record data = Record::parse(R"([
    {"code": "USD", "cities": {"damascus": {"buy": 13400, "sell": 13500}, "aleppo": {"buy": 13300, "sell": 13450}}},
    {"code": "EUR", "cities": {"damascus": {"buy": 0, "sell": 0}}},
    {"code": "GBP", "cities": {"damascus": {"buy": 17000, "sell": 17100}}}])");
  auto table = refreshRatesFromMarket(*storage_, data, {"", "sell", true}, at("2026-12-02T08:00:00.000Z"));
  EXPECT_DOUBLE_EQ(table.rates.at("USD"), 135);
  EXPECT_DOUBLE_EQ(table.rates.at("EUR"), 150);  // a zero price keeps the old rate
  EXPECT_FALSE(table.rates.contains("GBP"));
  table = refreshRatesFromMarket(*storage_, data, {"aleppo", "buy", false}, at("2026-12-02T09:00:00.000Z"));
  EXPECT_DOUBLE_EQ(table.rates.at("USD"), 13300);

  // An empty array throws the first message. A table whose only price is zero throws the second.
  try {
    refreshRatesFromMarket(*storage_, Record::array(), {}, at("2026-12-02T09:00:00.000Z"));
    FAIL();
  } catch (const UserError& error) {
    EXPECT_STREQ(error.what(), "لا توجد بيانات في الكاش");
  }
  try {
    refreshRatesFromMarket(*storage_, Record::parse(R"([{"code": "EUR", "cities": {"x": {"sell": 0}}}])"), {},
                           at("2026-12-02T09:00:00.000Z"));
    FAIL();
  } catch (const UserError& error) {
    EXPECT_STREQ(error.what(), "تعذّر استخراج الأسعار");
  }
}

// The second add repeats a symbol and the third repeats a built-in name, so only the first is
// kept. Six entries are therefore the built-in list plus one custom currency. setDisplaySymbol
// accepts a listed symbol and throws for one that is not listed.
TEST_F(RateTableTest, KeepsCustomCurrenciesUniqueAndMirrorsTheDisplaySymbol) {
  addCustomCurrency(*storage_, {"", "ريال سعودي", "ر.س", true});
  addCustomCurrency(*storage_, {"", "ريال آخر", "ر.س", true});  // same symbol: nothing
  addCustomCurrency(*storage_, {"", "ليرة سورية", "x", true});   // same name as a built-in: nothing
  EXPECT_EQ(availableCurrencies(*storage_).size(), 6u);
  setDisplaySymbol(*storage_, "ر.س");
  EXPECT_EQ(displaySymbol(*storage_), "ر.س");
  EXPECT_EQ(store::readAppSettings(*storage_)["locale"]["customCurrencies"].size(), 1u);
  EXPECT_THROW(setDisplaySymbol(*storage_, "zz"), UserError);
}

// Exactly 24 hours old is fresh; 25 hours and one minute is stale. A row without fetched_at is
// stale. A missing row gives no data.
TEST(CurrencyTest, MarketDataIsStaleAfter25Hours) {
  const auto now = *sync::parseIsoTime("2026-12-02T12:00:00Z");
  EXPECT_FALSE(marketDataOf(Record{{"data", Record::array()}, {"fetched_at", "2026-12-01T12:00:00Z"}}, now).stale);
  EXPECT_TRUE(marketDataOf(Record{{"data", Record::array()}, {"fetched_at", "2026-12-01T10:59:00Z"}}, now).stale);
  EXPECT_TRUE(marketDataOf(Record{{"data", Record::array()}}, now).stale);
  EXPECT_FALSE(marketDataOf(std::nullopt, now).data.has_value());
}

// The first product's anchors give 10 × 140 = 1400 for the price and 8 × 140 = 1120 for wholesale.
// The TRY product is skipped because its rate is zero. The third product already costs 1400, so it
// does not appear in the plan. Applying writes one product and leaves the skipped one at 50.
TEST(CurrencyTest, RepricingSkipsAnchorsWithoutAUsableRate) {
  store::testing::ScratchFolder folder;
  {
    auto store = store::Store::open(folder.file("shop.db"));
    store->add("products", Record{{"name", "هاتف"}, {"price", 1000}, {"priceCurrency", "USD"}, {"priceAnchor", 10},
                                  {"wholesaleCurrency", "USD"}, {"wholesaleAnchor", 8}});
    store->add("products", Record{{"name", "شاي"}, {"price", 50}, {"priceCurrency", "TRY"}, {"priceAnchor", 10}});
    store->add("products", Record{{"name", "سكر"}, {"price", 1400}, {"priceCurrency", "USD"}, {"priceAnchor", 10}});
    MultiCurrency settings;
    settings.enabled = true;
    const auto plan = previewRepricing(*store, settings, Rates{{"USD", 140}, {"TRY", 0}});
    ASSERT_EQ(plan.items.size(), 1u);
    EXPECT_EQ(plan.items[0].name, "هاتف");
    EXPECT_DOUBLE_EQ(plan.items[0].newPrice, 1400);
    EXPECT_DOUBLE_EQ(*plan.items[0].newWholesale, 1120);
    ASSERT_EQ(plan.skipped.size(), 1u);
    EXPECT_EQ(plan.skipped[0].currency, "TRY");
    EXPECT_EQ(applyRepricing(*store, plan), 1);
    EXPECT_EQ(store->get("products", plan.items[0].productId)->value("price", 0.0), 1400);
    EXPECT_EQ(store->get("products", plan.skipped[0].productId)->value("price", 0.0), 50);
  }
}

}  // namespace
}  // namespace kaveno::money
