#pragma once
// Money in several currencies. The books are kept in one base currency; these
// are the shared helpers every part of the program uses to convert, round and
// show amounts, and the device's rate table with the rules by which it moves
// between devices.
//
// The rate table maps a currency code to the number of SYP one unit is worth
// (SYP itself is always 1 and never stored). It lives in device storage
// ("appExchangeRates", "appExchangeRatesUpdatedAt") and is mirrored into the
// settings (exchangeRates.rates, exchangeRates.ratesUpdatedAt), which the
// settings copies carry to the shop's other devices; the newer table wins.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/device_storage.h"
#include "store/field_input.h"
#include "store/language.h"
#include "store/record.h"

namespace kaveno::store {
class Store;
}

namespace kaveno::money {

using Rates = std::map<std::string, double, std::less<>>;

struct RoundingRule {
  double increment = 0;
  int decimals = 2;
};
using RoundingTable = std::map<std::string, RoundingRule, std::less<>>;

inline constexpr std::string_view kRatesKey = "appExchangeRates";
inline constexpr std::string_view kRatesUpdatedAtKey = "appExchangeRatesUpdatedAt";
inline constexpr std::string_view kDisplaySymbolKey = store::kCurrencySymbolKey;
inline constexpr std::string_view kCustomCurrenciesKey = "appCustomCurrencies";
inline constexpr std::string_view kDefaultDisplaySymbol = "ل.س";

// --- Conversion and rounding.

Rates defaultRates();  // {USD: 140, TRY: 4.2, EUR: 150}

// SYP, or a finite table entry above 0.
bool isUsable(std::string_view currency, const Rates& rates);
// Equal, or both usable.
bool areConvertible(std::string_view a, std::string_view b, const Rates& rates);
// 1 for SYP, the entry when above 0, else 1.
double effectiveRate(std::string_view currency, const Rates& rates);

// amount × rate(from) ÷ rate(to), unrounded; a non-finite amount gives 0.
double convert(double amount, std::string_view from, std::string_view to, const Rates& rates);

// The nearest integer, halves towards +∞ (2.5 → 3, −2.5 → −2).
double roundHalfUp(double value);
// By the currency's rule in `table`, else its built-in rule, else {0, 2}.
double roundFor(double amount, std::string_view currency, const RoundingTable& table);
double convertAndRound(double amount, std::string_view from, std::string_view to, const Rates& rates,
                       const RoundingTable& table);

// --- Names and display.

std::string symbolOf(std::string_view code);    // "$"; an unknown code is itself
std::string longNameOf(std::string_view code);  // "الدولار الأمريكي"; unknown: the code
std::vector<std::string> conversionCodes();     // SYP, USD, TRY, EUR

// English grouping with at most `maxDecimals` decimals (trailing zeros
// dropped) or exactly `decimals` when `fixed`; ASCII digits; NaN as 0.
std::string groupedNumber(double value, int decimals, bool fixed);
// The general style: "1,234.5 ل.س".
std::string formatAmount(double amount, std::string_view symbol);

// --- The multi-currency settings.

struct MultiCurrency {
  bool enabled = false;
  std::string baseCurrency = "SYP";
  std::vector<std::string> saleCurrencies{"SYP"};
  std::string defaultProductCurrency = "SYP";
  RoundingTable rounding;
};
// From the merged application settings; the base currency is "SYP" while the
// mode is off, and the sale currencies always hold the base.
MultiCurrency multiCurrencyOf(const store::Record& settings);

// --- The device's rate table.

struct RateTable {
  Rates rates;
  std::string updatedAt;  // ISO text, empty when never changed
};

// The table, after taking a newer one that arrived in the settings from
// another device (a remote table replaces the local one only when its time
// is strictly later, or the local one has none, and it differs).
RateTable readRateTable(store::DeviceStorage& storage);

// The bounds of an exchange rate: more than zero, below 10^12.
inline constexpr store::NumberRule kRateRule = store::rateRule("value", "سعر الصرف");

// Stores one rate (a number or the text typed, within kRateRule; anything
// else is refused and nothing changes), stamps the time and publishes the
// table.
RateTable setRate(store::DeviceStorage& storage, std::string_view code, const store::Record& value,
                  std::chrono::system_clock::time_point now);

struct RefreshOptions {
  std::string city;  // empty: each currency's first city
  std::string side = "sell";
  bool divideBy100 = true;
};
// Takes USD, TRY and EUR from the market's `currencies` data and merges them
// into the table. Throws UserError "لا توجد بيانات في الكاش" or
// "تعذّر استخراج الأسعار".
RateTable refreshRatesFromMarket(store::DeviceStorage& storage, const store::Record& currenciesData,
                                 const RefreshOptions& options, std::chrono::system_clock::time_point now);

// --- Display currency.

struct DisplayCurrency {
  std::string id, name, symbol;
  bool custom = false;
};
std::string displaySymbol(const store::DeviceStorage& storage);
void setDisplaySymbol(store::DeviceStorage& storage, std::string_view symbol);
// The built-in list followed by the custom ones.
std::vector<DisplayCurrency> availableCurrencies(const store::DeviceStorage& storage);
// Does nothing when the symbol or the name is already used. Throws UserError
// for an empty name or symbol.
void addCustomCurrency(store::DeviceStorage& storage, const DisplayCurrency& currency);

// --- Market data read from the cloud's cache table.

struct MarketData {
  std::optional<store::Record> data;
  std::optional<std::string> fetchedAt;
  bool stale = true;  // older than 25 hours, or without a time
};
MarketData marketDataOf(const std::optional<store::Record>& row, std::chrono::system_clock::time_point now);

// --- Repricing of products anchored in another currency.

struct RepriceItem {
  std::int64_t productId = 0;
  std::string name;
  double oldPrice = 0, newPrice = 0;
  std::optional<double> oldWholesale, newWholesale;
};
struct SkippedAnchor {
  std::int64_t productId = 0;
  std::string name;
  std::string currency;
};
struct RepricePlan {
  std::vector<RepriceItem> items;
  std::vector<SkippedAnchor> skipped;  // anchored in a currency without a usable rate
};
RepricePlan previewRepricing(store::Store& store, const MultiCurrency& settings, const Rates& rates);
// Writes the plan's prices in one transaction; returns how many products.
int applyRepricing(store::Store& store, const RepricePlan& plan);

}  // namespace kaveno::money
