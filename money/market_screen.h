#pragma once
// The exchange-rate screen's figures, from the market tables the cloud caches
// (currencies, gold). The tables quote old Syrian pounds; the screen shows
// new pounds, so every market price is divided by 100. The tables come from
// outside the program: any field may be missing or not a number, and a figure
// that cannot be read counts as 0 rather than breaking the screen.

#include <string>
#include <string_view>
#include <vector>

#include "store/field_input.h"
#include "store/record.h"

namespace kaveno::money {

// The cities the screen offers, the first one chosen until another is.
inline constexpr std::string_view kMarketCities[] = {"damascus", "aleppo", "idlib", "alhasakah"};
inline constexpr double kTroyOunceGrams = 31.1034768;

// What the converters take: zero or more, below 10^12.
inline constexpr store::NumberRule kMarketAmountRule = store::moneyRule("amount", "المبلغ", store::Sign::kZeroOrMore);
inline constexpr store::NumberRule kGoldGramsRule = store::moneyRule("amount", "غرام ذهب", store::Sign::kZeroOrMore);

// The city's quote in a market entry's "cities", or the first city's when
// that city is not quoted; null when there is none.
const store::Record* quoteFor(const store::Record& cities, std::string_view city);

// A number of a market table: a number or numeric text, else 0.
double marketNumber(const store::Record& value);

struct MarketQuote {
  double buy = 0, sell = 0, change = 0;
  double low = 0, high = 0;  // the day's range; without one, 0.1% either side of buy
  double position = 50;      // where buy sits in the range, 0–100
};

struct CurrencyCard {
  std::string code, name, flag;
  std::vector<std::pair<std::string, MarketQuote>> cities;  // per kMarketCities, as quoted for it
};

struct MarketScreen {
  std::vector<CurrencyCard> cards;  // USD, EUR, TRY, those the table has
  std::vector<std::string> karats;  // the gold converter's buttons: the table's first four, reversed
};

// `language` picks the currency names ("ar": the Arabic one when given).
MarketScreen marketScreen(const store::Record& currencies, const store::Record& gold, std::string_view language);

// An amount of a currency at the city's "buy" or "sell" price, in new pounds.
double currencyInPounds(const store::Record& currencies, std::string_view code, std::string_view city,
                        std::string_view side, double amount);

struct GoldValue {
  double pounds = 0;   // at the karat's gram price; gold is quoted for Damascus and Al-Hasakah only
  double dollars = 0;  // at the ounce's dollar price and the karat's purity
};
GoldValue goldValue(const store::Record& gold, std::string_view karat, std::string_view city, double grams);

}  // namespace kaveno::money
