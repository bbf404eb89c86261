/*
 * Turns the cloud's cached currency and gold tables into figures for the exchange-rate screen and
 * its converters. Lookups go through fieldOf, entryOf and quoteFor, which return a shared empty
 * record or null rather than failing on malformed data. Numbers go through readable and
 * marketNumber, so junk counts as 0. quoteFigures divides prices by 100 and derives each quote's
 * day range and position. marketScreen builds the cards and karat buttons from these, while
 * currencyInPounds and goldValue use the same lookups for the converters.
 */
#include "money/market_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "store/text.h"

namespace kaveno::money {

using store::Record;

namespace {

// The order the cards appear in; codes the table lacks are left out.
constexpr std::string_view kScreenCodes[] = {"USD", "EUR", "TRY"};
constexpr std::size_t kKaratButtons = 4;

// Each karat's gold fraction out of 24. A karat not listed is treated as 1.0 in goldValue.
const std::map<std::string, double, std::less<>> kPurity = {
    {"24K", 1.0}, {"22K", 22.0 / 24}, {"21K", 21.0 / 24}, {"18K", 18.0 / 24}, {"14K", 14.0 / 24}};

// For example, 13500 old pounds gives 135; an unreadable value gives 0.
double newPounds(const Record& oldPounds) { return marketNumber(oldPounds) / 100; }

const Record& fieldOf(const Record& entry, const char* name) {
  // A static null record returned by reference, so chained lookups on absent or non-object fields
  // stay valid.
  static const Record kMissing;
  if (!entry.is_object()) return kMissing;
  const auto found = entry.find(name);
  return found == entry.end() ? kMissing : *found;
}

// Text must be non-blank and parse completely: "12abc" and "12 " fail because strtod stops early.
// Overflowing text such as "1e400" parses as infinity and fails the finite check.
bool readable(const Record& value) {
  if (value.is_number()) return std::isfinite(value.get<double>());
  if (!value.is_string() || store::trimmed(value.get<std::string>()).empty()) return false;
  const std::string text = value.get<std::string>();
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0' && std::isfinite(number);
}

MarketQuote quoteFigures(const Record& quote) {
  MarketQuote figures;
  figures.buy = newPounds(fieldOf(quote, "buy"));
  figures.sell = newPounds(fieldOf(quote, "sell"));
  figures.change = newPounds(fieldOf(quote, "change"));
  const Record& low = fieldOf(quote, "day_low");
  const Record& high = fieldOf(quote, "day_high");
  // With no readable range, buy 135 gives a low of 134.865 and a high of 135.135, which puts the
  // position at 50.
  figures.low = readable(low) ? marketNumber(low) / 100 : figures.buy * 0.999;
  figures.high = readable(high) ? marketNumber(high) / 100 : figures.buy * 1.001;
  // When high equals low, for example when buy is 0 and there is no range, position keeps its
  // default of 50. Otherwise low 130, high 140 and buy 135 give 50, and a buy outside the range is
  // clamped to 0 or 100.
  if (figures.high != figures.low) {
    figures.position = std::clamp((figures.buy - figures.low) / (figures.high - figures.low) * 100, 0.0, 100.0);
  }
  return figures;
}

const Record* entryOf(const Record& currencies, std::string_view code) {
  if (!currencies.is_array()) return nullptr;
  for (const Record& entry : currencies) {
    if (entry.is_object() && store::textOf(entry, "code") == code) return &entry;
  }
  return nullptr;
}

// Only objects with a text karat count toward the four. Reversing puts the fourth valid entry
// first.
std::vector<const Record*> karatsOf(const Record& gold) {
  std::vector<const Record*> karats;
  const Record& listed = fieldOf(gold, "karats");
  if (!listed.is_array()) return karats;
  for (const Record& karat : listed) {
    if (karat.is_object() && fieldOf(karat, "karat").is_string()) karats.push_back(&karat);
    if (karats.size() == kKaratButtons) break;
  }
  std::reverse(karats.begin(), karats.end());
  return karats;
}

}  // namespace

double marketNumber(const Record& value) {
  if (!readable(value)) return 0;
  return value.is_number() ? value.get<double>() : std::strtod(value.get<std::string>().c_str(), nullptr);
}

// Falls back to the first city in the object's own iteration order.
const Record* quoteFor(const Record& cities, std::string_view city) {
  if (!cities.is_object() || cities.empty()) return nullptr;
  const auto found = cities.find(std::string(city));
  return found != cities.end() ? &*found : &*cities.begin();
}

MarketScreen marketScreen(const Record& currencies, const Record& gold, std::string_view language) {
  MarketScreen screen;
  for (const std::string_view code : kScreenCodes) {
    const Record* entry = entryOf(currencies, code);
    if (!entry) continue;
    CurrencyCard card;
    card.code = std::string(code);
    const std::string arabic = store::textOf(*entry, "name_ar");
    const std::string english = store::textOf(*entry, "name");
    card.name = language == "ar" && !arabic.empty() ? arabic : !english.empty() ? english : card.code;
    card.flag = store::textOf(*entry, "flag");
    // quoteFor falls back to the first city, so a card gets one entry for every listed city
    // whenever any city is quoted. An unquoted city shows the first city's figures.
    for (const std::string_view city : kMarketCities) {
      if (const Record* quote = quoteFor(fieldOf(*entry, "cities"), city)) {
        card.cities.emplace_back(std::string(city), quoteFigures(*quote));
      }
    }
    screen.cards.push_back(std::move(card));
  }
  for (const Record* karat : karatsOf(gold)) screen.karats.push_back(fieldOf(*karat, "karat").get<std::string>());
  return screen;
}

double currencyInPounds(const Record& currencies, std::string_view code, std::string_view city, std::string_view side,
                        double amount) {
  const Record* entry = entryOf(currencies, code);
  const Record* quote = entry ? quoteFor(fieldOf(*entry, "cities"), city) : nullptr;
  if (!quote) return 0;
  // Any side other than "sell" uses the buy price. For example, 10 at a sell price of 13500 gives
  // 10 × 135 = 1350.
  return amount * newPounds(fieldOf(*quote, side == "sell" ? "sell" : "buy"));
}

GoldValue goldValue(const Record& gold, std::string_view karat, std::string_view city, double grams) {
  GoldValue value;
  // Only the four button karats are searched, and when more than one matches, the last one's price
  // wins. Any city other than alhasakah reads Damascus.
  for (const Record* entry : karatsOf(gold)) {
    if (fieldOf(*entry, "karat") != karat) continue;
    const Record* quote = quoteFor(fieldOf(*entry, "cities"), city == "alhasakah" ? "alhasakah" : "damascus");
    if (quote) value.pounds = grams * newPounds(fieldOf(*quote, "buy"));
  }
  const auto purity = kPurity.find(karat);
  const double ounce = marketNumber(fieldOf(fieldOf(gold, "ounce"), "price_usd"));
  // Runs whether or not the karat was found. For example, 31.1034768 g of 18K at an ounce price of
  // 2000 gives 2000 × 0.75 = 1500.
  value.dollars = grams * ounce / kTroyOunceGrams * (purity == kPurity.end() ? 1.0 : purity->second);
  return value;
}

}  // namespace kaveno::money
