/*
 * Checks the market screen built from currency and gold records. Quotes are stored in units that
 * come out divided by 100 as new pounds, with a day range and a bar position. Cards are limited to
 * USD, EUR and TRY, in that order, and gold karats are offered as buttons. The tests also cover
 * the conversions goldValue and currencyInPounds. Each test builds its records inline and passes
 * an empty Record for whichever of currencies or gold it does not use.
 */
#include "money/market_screen.h"

#include <gtest/gtest.h>

namespace kaveno::money {
namespace {

using store::Record;

// Finds the Damascus entry of a card's city list by name rather than by position, and throws so
// that a missing quote fails the test instead of reading past the list.
const MarketQuote& damascusOf(const CurrencyCard& card) {
  for (const auto& [city, quote] : card.cities) {
    if (city == "damascus") return quote;
  }
  throw std::logic_error("no Damascus quote");
}

TEST(MarketScreen, QuotesAreReadInNewPoundsWithTheDayRangeAndTheBar) {
  struct Case {
    const char* what;
    Record quote;
    MarketQuote expected;
  };
  // Worked case: buy 13500 becomes 135, and with the day range 134 to 138 the bar position is (135
  // − 134) / (138 − 134) = 25 percent. Without a range the test expects 99.9 to 100.1 around the
  // buy of 100 and the bar in the middle. Prices outside the range clamp to 0 or 100. A text
  // number such as "10100" is still read, and unreadable values give zeros with the bar at 50.
  const Case cases[] = {
      {"a full quote",
       {{"buy", 13500}, {"sell", 13600}, {"change", 50}, {"day_low", 13400}, {"day_high", 13800}},
       {.buy = 135, .sell = 136, .change = 0.5, .low = 134, .high = 138, .position = 25}},
      {"no day range", {{"buy", 10000}, {"sell", "10100"}, {"change", -20}},
       {.buy = 100, .sell = 101, .change = -0.2, .low = 99.9, .high = 100.1, .position = 50}},
      {"below the low", {{"buy", 3000}, {"day_low", 4000}, {"day_high", 6000}}, {.buy = 30, .low = 40, .high = 60, .position = 0}},
      {"above the high", {{"buy", 7500}, {"day_low", 4000}, {"day_high", 6000}}, {.buy = 75, .low = 40, .high = 60, .position = 100}},
      {"unreadable values", {{"buy", "n/a"}, {"sell", nullptr}}, {.position = 50}},
  };
  for (const Case& c : cases) {
    // Each case is wrapped as the only currency, USD, with Damascus as its only quoted city.
    const Record currencies = Record::array({{{"code", "USD"}, {"cities", {{"damascus", c.quote}}}}});
    const MarketScreen screen = marketScreen(currencies, Record(), "ar");
    ASSERT_EQ(screen.cards.size(), 1u) << c.what;
    const MarketQuote& got = damascusOf(screen.cards[0]);
    EXPECT_NEAR(got.buy, c.expected.buy, 1e-9) << c.what;
    EXPECT_NEAR(got.sell, c.expected.sell, 1e-9) << c.what;
    EXPECT_NEAR(got.change, c.expected.change, 1e-9) << c.what;
    EXPECT_NEAR(got.low, c.expected.low, 1e-9) << c.what;
    EXPECT_NEAR(got.high, c.expected.high, 1e-9) << c.what;
    EXPECT_NEAR(got.position, c.expected.position, 1e-9) << c.what;
  }
}

TEST(MarketScreen, CardsAreUsdEurTryInThatOrderEachCityFallingBackToTheFirstQuoted) {
  // The GBP entry, the null entry and the input order are all ignored: only USD, EUR and TRY
  // become cards, and they come out in that order.
  const Record currencies = Record::array({
      {{"code", "TRY"}, {"name", "Turkish lira"}, {"cities", {{"aleppo", {{"buy", 400}}}}}},
      {{"code", "GBP"}, {"cities", {{"damascus", {{"buy", 1}}}}}},
      nullptr,
      {{"code", "USD"}, {"name", "US dollar"}, {"name_ar", "دولار"}, {"flag", "🇺🇸"},
       {"cities", {{"aleppo", {{"buy", 100}}}, {"damascus", {{"buy", 200}}}}}},
      {{"code", "EUR"}},
  });
  const MarketScreen arabic = marketScreen(currencies, Record(), "ar");
  ASSERT_EQ(arabic.cards.size(), 3u);
  EXPECT_EQ(arabic.cards[0].code, "USD");
  // With "ar" the name comes from name_ar; TRY has none, so its card falls back to name.
  EXPECT_EQ(arabic.cards[0].name, "دولار");
  EXPECT_EQ(arabic.cards[1].code, "EUR");
  // A currency with no cities still gets a card, with an empty city list.
  EXPECT_TRUE(arabic.cards[1].cities.empty());
  EXPECT_EQ(arabic.cards[2].name, "Turkish lira");
  const auto& usd = arabic.cards[0].cities;
  // The card lists four cities whether quoted or not. A city with no quote takes the first quoted
  // city in the record, here Aleppo's 100, shown as 1.
  ASSERT_EQ(usd.size(), 4u);
  EXPECT_EQ(usd[0].second.buy, 2);  // damascus, quoted
  EXPECT_EQ(usd[2].second.buy, 1);  // idlib, not quoted: the first city's
  EXPECT_EQ(marketScreen(currencies, Record(), "en").cards[0].name, "US dollar");
  // Input that is not an array yields no cards rather than an error.
  EXPECT_TRUE(marketScreen(Record("garbage"), Record(), "ar").cards.empty());
}

TEST(MarketScreen, GoldIsPricedPerKaratInPoundsAndDollars) {
  Record karats = Record::array();
  // All five karats carry the same prices, so the results below differ only by karat and city.
  for (const char* karat : {"24K", "22K", "21K", "18K", "14K"}) {
    karats.push_back(Record{{"karat", karat},
                            {"cities", {{"damascus", {{"buy", 1'200'000}}}, {"alhasakah", {{"buy", 1'300'000}}}}}});
  }
  const Record gold = {{"karats", karats}, {"ounce", {{"price_usd", 2000}}}};
  // 14K is dropped and the rest come back in ascending karat order.
  EXPECT_EQ(marketScreen(Record(), gold, "ar").karats, (std::vector<std::string>{"18K", "21K", "22K", "24K"}));

  // Alhasakah is 1,300,000 / 100 = 13,000 per unit, times 2 = 26,000. Aleppo has no quote and
  // takes Damascus's 12,000, giving 24,000.
  EXPECT_EQ(goldValue(gold, "21K", "alhasakah", 2).pounds, 26'000);
  EXPECT_EQ(goldValue(gold, "21K", "aleppo", 2).pounds, 24'000);  // quoted for Damascus only
  // The dollar figures follow the ounce price, not the pound quotes: 2000 over a troy ounce's
  // 31.1035 grams is 64.30 for 24K. Times 21/24 and 2 that is 112.53; times 18/24 it is 48.23.
  EXPECT_NEAR(goldValue(gold, "21K", "damascus", 2).dollars, 112.53, 0.01);
  EXPECT_NEAR(goldValue(gold, "24K", "damascus", 1).dollars, 64.30, 0.01);
  EXPECT_NEAR(goldValue(gold, "18K", "damascus", 1).dollars, 48.23, 0.01);
  // A karat outside the buttons and an empty gold record both price to zero.
  EXPECT_EQ(goldValue(gold, "14K", "damascus", 1).pounds, 0);  // not among the buttons
  EXPECT_EQ(goldValue(Record(), "21K", "damascus", 1).dollars, 0);
}

TEST(MarketScreen, CurrencyIsConvertedAtTheChosenSideInNewPounds) {
  const Record currencies =
      Record::array({{{"code", "USD"}, {"cities", {{"damascus", {{"buy", 13500}, {"sell", 13600}}}}}}});
  // 13500 / 100 = 135 new pounds per dollar, times 100 = 13,500. Aleppo's sell falls back to
  // Damascus's 136, giving 13,600, and an unlisted currency gives 0.
  EXPECT_EQ(currencyInPounds(currencies, "USD", "damascus", "buy", 100), 13'500);
  EXPECT_EQ(currencyInPounds(currencies, "USD", "aleppo", "sell", 100), 13'600);
  EXPECT_EQ(currencyInPounds(currencies, "EUR", "damascus", "buy", 100), 0);
}

}  // namespace
}  // namespace kaveno::money
