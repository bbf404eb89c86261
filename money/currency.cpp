/*
 * Converts, rounds and formats amounts between currencies, and keeps the exchange rates and
 * display-currency choices in device storage. Each rate is the SYP value of one unit, and SYP
 * itself always converts at 1. The rate table lives under its own keys and is mirrored into the
 * app settings under exchangeRates. readRateTable reconciles the two copies by timestamp, and the
 * writers read that merged table before storing both copies. The display symbol and custom
 * currencies are mirrored under locale in the same way. previewRepricing turns anchored foreign
 * prices into base-currency prices, and applyRepricing writes that plan in one transaction.
 */
#include "money/currency.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "money/market_screen.h"
#include "store/app_settings.h"
#include "store/clock.h"
#include "store/field_input.h"
#include "store/store.h"
#include "store/text.h"
#include "store/user_error.h"
#include "sync/iso_time.h"

namespace kaveno::money {

using store::Record;

namespace {

// A built-in currency: its code, symbol, long name, and the rounding roundFor uses when the
// rounding table has no entry for it.
struct KnownCurrency {
  std::string_view code, symbol, name;
  RoundingRule rounding;
};

constexpr std::array<KnownCurrency, 4> kKnown{{
    {"SYP", "ل.س", "الليرة السورية", {0, 0}},
    {"USD", "$", "الدولار الأمريكي", {0, 2}},
    {"TRY", "₺", "الليرة التركية", {0, 2}},
    {"EUR", "€", "اليورو", {0, 2}},
}};

const KnownCurrency* knownCurrency(std::string_view code) {
  for (const auto& known : kKnown) {
    if (known.code == code) return &known;
  }
  return nullptr;
}

// Built-in display currencies, listed before the custom ones by availableCurrencies. The last
// field is false here and true for entries from customCurrencies.
const std::array<DisplayCurrency, 5>& builtInCurrencies() {
  static const std::array<DisplayCurrency, 5> list{{
      {"syp", "ليرة سورية", "ل.س", false},
      {"try_ar", "ليرة تركية", "ل.ت", false},
      {"try_tr", "Türk Lirası", "₺", false},
      {"usd", "دولار أمريكي / USD", "$", false},
      {"eur", "يورو / EUR", "€", false},
  }};
  return list;
}

// Market data older than this, or with no parsable fetch time, is marked stale by marketDataOf.
constexpr auto kStaleAfter = std::chrono::hours(25);

// Missing or unparsable text gives nullopt instead of throwing, so callers can fall back to
// defaults.
std::optional<Record> parseJson(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  try {
    return Record::parse(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A table entry as stored by any client: a number, or text holding one.
double numberOf(const Record& value) {
  // Text is trimmed and must be fully consumed by strtod: " 12.5 " gives 12.5, while "12abc",
  // empty text, infinities, NaN and any other JSON type give 0.
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const std::string text = store::trimmed(value.get_ref<const std::string&>());
    if (text.empty()) return 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (end && *end == '\0' && std::isfinite(parsed)) return parsed;
  }
  return 0;
}

// SYP entries are dropped because SYP always converts at 1. A non-object gives an empty table.
Rates ratesOf(const Record& object) {
  Rates rates;
  if (!object.is_object()) return rates;
  for (const auto& [code, value] : object.items()) {
    if (code != "SYP") rates[code] = numberOf(value);
  }
  return rates;
}

Record ratesJson(const Rates& rates) {
  Record object = Record::object();
  for (const auto& [code, value] : rates) object[code] = value;
  return object;
}

std::optional<std::chrono::system_clock::time_point> timeOfText(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return sync::parseIsoTime(text);
}

RateTable localTable(const store::DeviceStorage& storage) {
  RateTable table;
  const auto stored = parseJson(storage.get(kRatesKey));
  // Falls back to defaultRates when nothing is stored or the stored value is not an object.
  // updatedAt is empty when no time is stored.
  table.rates = stored && stored->is_object() ? ratesOf(*stored) : defaultRates();
  table.updatedAt = storage.get(kRatesUpdatedAtKey).value_or("");
  return table;
}

// The mirror in the settings that the settings copies carry between devices.
void publish(store::DeviceStorage& storage, const RateTable& table) {
  // A non-object settings value or section is replaced by an empty object, and other settings keys
  // are kept. An empty updatedAt is written as null.
  Record settings = parseJson(storage.get(store::kAppSettingsKey)).value_or(Record::object());
  if (!settings.is_object()) settings = Record::object();
  Record& section = settings["exchangeRates"];
  if (!section.is_object()) section = Record::object();
  section["rates"] = ratesJson(table.rates);
  section["ratesUpdatedAt"] = table.updatedAt.empty() ? Record() : Record(table.updatedAt);
  storage.set(store::kAppSettingsKey, settings.dump());
}

// Writes the local rate and time keys first, then the settings mirror.
void storeTable(store::DeviceStorage& storage, const RateTable& table) {
  storage.set(kRatesKey, ratesJson(table.rates).dump());
  storage.set(kRatesUpdatedAtKey, table.updatedAt);
  publish(storage, table);
}

std::string isoNow(std::chrono::system_clock::time_point now) { return store::toIsoString(now); }

}  // namespace

// SYP per unit: for example, 1 USD is worth 140 SYP.
Rates defaultRates() { return Rates{{"USD", 140.0}, {"TRY", 4.2}, {"EUR", 150.0}}; }

// SYP is always usable. Any other currency needs a finite rate above 0.
bool isUsable(std::string_view currency, const Rates& rates) {
  if (currency == "SYP") return true;
  const auto found = rates.find(currency);
  return found != rates.end() && std::isfinite(found->second) && found->second > 0;
}

// The same currency is always convertible, even when it has no usable rate.
bool areConvertible(std::string_view a, std::string_view b, const Rates& rates) {
  return a == b || (isUsable(a, rates) && isUsable(b, rates));
}

// An unusable rate falls back to 1.0. Callers that must not reprice at 1 check areConvertible
// first.
double effectiveRate(std::string_view currency, const Rates& rates) {
  return currency != "SYP" && isUsable(currency, rates) ? rates.find(currency)->second : 1.0;
}

// With the default rates, 10 USD to TRY is 10 × 140 / 4.2 ≈ 333.33. A non-finite amount gives 0.
double convert(double amount, std::string_view from, std::string_view to, const Rates& rates) {
  if (!std::isfinite(amount)) return 0;
  if (from == to) return amount;
  return amount * effectiveRate(from, rates) / effectiveRate(to, rates);
}

// floor(x + 0.5) rounds halves upward: 2.5 becomes 3 and -2.5 becomes -2.
double roundHalfUp(double value) { return std::floor(value + 0.5); }

// Takes the rounding table's entry first, then the built-in default, and otherwise a
// default-constructed rule.
double roundFor(double amount, std::string_view currency, const RoundingTable& table) {
  RoundingRule rule;
  if (const auto found = table.find(currency); found != table.end()) {
    rule = found->second;
  } else if (const auto* known = knownCurrency(currency)) {
    rule = known->rounding;
  }
  // A positive increment takes precedence: with an increment of 250, 1130 / 250 = 4.52 rounds to
  // 5, giving 1250. Otherwise decimals apply: 2 decimals turn 333.333 into 333.33.
  if (rule.increment > 0) return roundHalfUp(amount / rule.increment) * rule.increment;
  const double scale = std::pow(10.0, rule.decimals);
  return roundHalfUp(amount * scale) / scale;
}

double convertAndRound(double amount, std::string_view from, std::string_view to, const Rates& rates,
                       const RoundingTable& table) {
  return roundFor(convert(amount, from, to, rates), to, table);
}

// An unknown code is returned as its own symbol; longNameOf does the same for names.
std::string symbolOf(std::string_view code) {
  const auto* known = knownCurrency(code);
  return std::string(known ? known->symbol : code);
}

std::string longNameOf(std::string_view code) {
  const auto* known = knownCurrency(code);
  return std::string(known ? known->name : code);
}

// Lists all kKnown codes in table order, SYP included.
std::vector<std::string> conversionCodes() {
  std::vector<std::string> codes;
  for (const auto& known : kKnown) codes.emplace_back(known.code);
  return codes;
}

std::string groupedNumber(double value, int decimals, bool fixed) {
  if (!std::isfinite(value)) value = 0;
  const double scale = std::pow(10.0, decimals);
  // Halves away from zero, as the display of amounts has always done.
  double rounded = std::round(std::fabs(value) * scale) / scale;
  // A minus sign is shown only when the rounded magnitude is nonzero, so -0.0001 at 3 decimals
  // prints "0".
  const bool negative = value < 0 && rounded > 0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, rounded);
  std::string text = buffer;
  std::string whole = text, fraction;
  if (const auto dot = text.find('.'); dot != std::string::npos) {
    whole = text.substr(0, dot);
    fraction = text.substr(dot + 1);
  }
  if (!fixed) {
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  }
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A comma goes before each digit that has a multiple of three digits after it: "1234567"
    // becomes "1,234,567".
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  std::string result = negative ? "-" + grouped : grouped;
  if (!fraction.empty()) result += "." + fraction;
  return result;
}

// Shows up to three decimals with trailing zeros trimmed, followed by a space and the symbol.
std::string formatAmount(double amount, std::string_view symbol) {
  return groupedNumber(amount, 3, false) + " " + std::string(symbol);
}

MultiCurrency multiCurrencyOf(const Record& settings) {
  MultiCurrency result;
  const auto section = settings.find("multiCurrency");
  // A missing or non-object section returns a default-constructed MultiCurrency.
  if (section == settings.end() || !section->is_object()) return result;
  result.enabled = section->value("enabled", false);
  const auto text = [&](const char* key, const char* fallback) {
    const std::string value = store::textOf(*section, key);
    return value.empty() ? std::string(fallback) : value;
  };
  // baseCurrency is read only when the feature is enabled; otherwise it keeps its default.
  // defaultProductCurrency falls back to baseCurrency.
  if (result.enabled) result.baseCurrency = text("baseCurrency", "SYP");
  result.defaultProductCurrency = text("defaultProductCurrency", result.baseCurrency.c_str());
  result.saleCurrencies.clear();
  if (const auto sale = section->find("saleCurrencies"); sale != section->end() && sale->is_array()) {
    for (const auto& code : *sale) {
      if (code.is_string()) result.saleCurrencies.push_back(code.get<std::string>());
    }
  }
  // The base currency is always present in saleCurrencies, inserted first when it is absent.
  if (std::find(result.saleCurrencies.begin(), result.saleCurrencies.end(), result.baseCurrency) ==
      result.saleCurrencies.end()) {
    result.saleCurrencies.insert(result.saleCurrencies.begin(), result.baseCurrency);
  }
  if (const auto rounding = section->find("rounding"); rounding != section->end() && rounding->is_object()) {
    for (const auto& [code, rule] : rounding->items()) {
      if (!rule.is_object()) continue;
      RoundingRule parsed;
      // A negative increment becomes 0, and decimals are cut toward zero and clamped to 0–6. A key
      // that is absent keeps the RoundingRule default.
      if (rule.contains("increment")) parsed.increment = std::max(0.0, numberOf(rule["increment"]));
      if (rule.contains("decimals")) parsed.decimals = std::clamp(static_cast<int>(numberOf(rule["decimals"])), 0, 6);
      result.rounding[code] = parsed;
    }
  }
  return result;
}

RateTable readRateTable(store::DeviceStorage& storage) {
  RateTable local = localTable(storage);
  const auto settings = parseJson(storage.get(store::kAppSettingsKey));
  if (!settings || !settings->is_object()) return local;
  const auto section = settings->find("exchangeRates");
  if (section == settings->end() || !section->is_object()) return local;
  const auto remoteRates = section->find("rates");
  if (remoteRates == section->end() || !remoteRates->is_object() || remoteRates->empty()) return local;
  RateTable remote{ratesOf(*remoteRates), store::textOf(*section, "ratesUpdatedAt")};
  const auto remoteTime = timeOfText(remote.updatedAt);
  const auto localTime = timeOfText(local.updatedAt);
  // The mirror counts as newer when the local copy has no parsable time, or when both times parse
  // and the mirror's is later.
  const bool newer = localTime ? (remoteTime && *remoteTime > *localTime) : true;
  // Identical rates keep the local copy whatever the times say.
  if (remote.rates == local.rates) return local;
  if (!newer) {
    // An older table from the cloud replaced the mirror: put the newer one
    // back, so the next settings copy carries it.
    if (localTime) publish(storage, local);
    return local;
  }
  // Adopting the mirror rewrites only the local keys, because the settings already hold these
  // rates.
  storage.set(kRatesKey, ratesJson(remote.rates).dump());
  storage.set(kRatesUpdatedAtKey, remote.updatedAt);
  return remote;
}

RateTable setRate(store::DeviceStorage& storage, std::string_view code, const Record& value,
                  std::chrono::system_clock::time_point now) {
  const std::string currency = store::trimmed(code);
  // The trimmed code is refused if it is empty, is SYP, or is longer than 8 bytes. The value is
  // checked by kRateRule.
  if (currency.empty() || currency == "SYP" || currency.size() > 8) throw UserError("رمز العملة غير صالح");
  // Starts from the reconciled table, so rates set on another device are kept when this one
  // changes.
  RateTable table = readRateTable(storage);
  table.rates[currency] = store::numberFromValue(value, kRateRule);
  table.updatedAt = isoNow(now);
  storeTable(storage, table);
  return table;
}

RateTable refreshRatesFromMarket(store::DeviceStorage& storage, const Record& currenciesData,
                                 const RefreshOptions& options, std::chrono::system_clock::time_point now) {
  // Only USD, TRY and EUR entries are used. The quote is picked by options.city, and the side
  // "buy" reads buy while anything else reads sell.
  if (!currenciesData.is_array() || currenciesData.empty()) throw UserError("لا توجد بيانات في الكاش");
  Rates kept;
  for (const auto& entry : currenciesData) {
    const std::string code = store::textOf(entry, "code");
    if (code != "USD" && code != "TRY" && code != "EUR") continue;
    const auto cities = entry.find("cities");
    const Record* city = cities == entry.end() ? nullptr : quoteFor(*cities, options.city);
    if (!city || !city->is_object()) continue;
    double price = numberOf(city->value(options.side == "buy" ? "buy" : "sell", Record()));
    if (options.divideBy100) price /= 100;
    // Non-finite or non-positive prices are dropped. If no price is left, the whole refresh is
    // refused and nothing is stored.
    if (std::isfinite(price) && price > 0) kept[code] = price;
  }
  if (kept.empty()) throw UserError("تعذّر استخراج الأسعار");
  RateTable table = readRateTable(storage);
  // Only the codes fetched here are overwritten; other rates in the table stay as they were.
  for (const auto& [code, rate] : kept) table.rates[code] = rate;
  table.updatedAt = isoNow(now);
  storeTable(storage, table);
  return table;
}

std::string displaySymbol(const store::DeviceStorage& storage) {
  const auto symbol = storage.get(kDisplaySymbolKey);
  // An empty stored symbol falls back to kDefaultDisplaySymbol.
  return symbol && !symbol->empty() ? *symbol : std::string(kDefaultDisplaySymbol);
}

namespace {

std::vector<DisplayCurrency> customCurrencies(const store::DeviceStorage& storage) {
  std::vector<DisplayCurrency> list;
  const auto stored = parseJson(storage.get(kCustomCurrenciesKey));
  if (!stored || !stored->is_array()) return list;
  for (const auto& entry : *stored) {
    DisplayCurrency currency{store::textOf(entry, "id"), store::textOf(entry, "name"), store::textOf(entry, "symbol"),
                             true};
    // Entries without a symbol are dropped. Their id and name may be empty.
    if (!currency.symbol.empty()) list.push_back(std::move(currency));
  }
  return list;
}

// The settings keep a copy of the symbol and the custom list for the other
// devices of the shop.
void mirrorLocale(store::DeviceStorage& storage) {
  // Rebuilds locale.currency and locale.customCurrencies from the local keys and keeps every other
  // settings key.
  Record settings = parseJson(storage.get(store::kAppSettingsKey)).value_or(Record::object());
  if (!settings.is_object()) settings = Record::object();
  Record& locale = settings["locale"];
  if (!locale.is_object()) locale = Record::object();
  locale["currency"] = displaySymbol(storage);
  Record custom = Record::array();
  for (const auto& c : customCurrencies(storage)) custom.push_back({{"id", c.id}, {"name", c.name}, {"symbol", c.symbol}});
  locale["customCurrencies"] = custom;
  storage.set(store::kAppSettingsKey, settings.dump());
}

}  // namespace

void setDisplaySymbol(store::DeviceStorage& storage, std::string_view symbol) {
  const std::string chosen = store::trimmed(symbol);
  const auto list = availableCurrencies(storage);
  // The trimmed symbol must match the symbol of a built-in or custom currency.
  if (std::none_of(list.begin(), list.end(), [&](const DisplayCurrency& c) { return c.symbol == chosen; })) {
    throw UserError("العملة غير موجودة في القائمة");
  }
  storage.set(kDisplaySymbolKey, chosen);
  mirrorLocale(storage);
}

std::vector<DisplayCurrency> availableCurrencies(const store::DeviceStorage& storage) {
  std::vector<DisplayCurrency> list(builtInCurrencies().begin(), builtInCurrencies().end());
  for (auto& custom : customCurrencies(storage)) list.push_back(std::move(custom));
  return list;
}

void addCustomCurrency(store::DeviceStorage& storage, const DisplayCurrency& currency) {
  const std::string name = store::trimmed(currency.name);
  const std::string symbol = store::trimmed(currency.symbol);
  if (name.empty()) throw UserError("اسم العملة مطلوب");
  if (symbol.empty()) throw UserError("رمز العملة مطلوب");
  if (name.size() > 80 || symbol.size() > 24) throw UserError("اسم العملة أو رمزها طويل جداً");
  const auto list = availableCurrencies(storage);
  // A currency whose symbol or name is already listed is silently ignored, with no error and no
  // write.
  if (std::any_of(list.begin(), list.end(), [&](const DisplayCurrency& c) { return c.symbol == symbol || c.name == name; })) {
    return;
  }
  Record custom = Record::array();
  for (const auto& c : customCurrencies(storage)) custom.push_back({{"id", c.id}, {"name", c.name}, {"symbol", c.symbol}});
  // Without a given id, the id is custom_ followed by the existing custom count plus one: with two
  // customs stored, it is custom_3.
  const std::string id = store::trimmed(currency.id).empty() ? "custom_" + std::to_string(custom.size() + 1)
                                                             : store::trimmed(currency.id);
  custom.push_back({{"id", id}, {"name", name}, {"symbol", symbol}});
  storage.set(kCustomCurrenciesKey, custom.dump());
  mirrorLocale(storage);
}

MarketData marketDataOf(const std::optional<Record>& row, std::chrono::system_clock::time_point now) {
  MarketData market;
  if (!row || !row->is_object()) return market;
  // A null data field keeps the default data. fetchedAt is set only when the text is non-empty.
  if (const auto data = row->find("data"); data != row->end() && !data->is_null()) market.data = *data;
  const std::string fetched = store::textOf(*row, "fetched_at");
  if (!fetched.empty()) market.fetchedAt = fetched;
  const auto time = timeOfText(fetched);
  market.stale = !time || now - *time > kStaleAfter;
  return market;
}

namespace {

std::optional<double> anchoredPrice(const Record& product, const char* anchorKey, const char* currencyKey,
                                    const MultiCurrency& settings, const Rates& rates, RepricePlan& plan,
                                    bool& skipped) {
  const std::string currency = store::textOf(product, currencyKey);
  const auto anchor = product.find(anchorKey);
  // Returns nullopt for no currency, the base currency, or a missing or non-number anchor. Such a
  // product then keeps its current price.
  if (currency.empty() || currency == settings.baseCurrency || anchor == product.end() || !anchor->is_number()) {
    return std::nullopt;
  }
  const double amount = anchor->get<double>();
  // This also rejects NaN, because the comparison with 0 is false.
  if (!(amount > 0)) return std::nullopt;
  // A missing or zero rate would reprice at 1: leave such a product alone and
  // say so.
  if (!areConvertible(currency, settings.baseCurrency, rates)) {
    // The flag is shared by both anchors of one product, so a product is listed in plan.skipped at
    // most once.
    if (!skipped) {
      plan.skipped.push_back({product.value("id", std::int64_t{0}), store::textOf(product, "name"), currency});
      skipped = true;
    }
    return std::nullopt;
  }
  return convertAndRound(amount, currency, settings.baseCurrency, rates, settings.rounding);
}

}  // namespace

// With base SYP, a rate of 140 and 0 decimals, a priceAnchor of 10 USD gives 1400. A product is
// listed only if its price or wholesale price would change.
RepricePlan previewRepricing(store::Store& store, const MultiCurrency& settings, const Rates& rates) {
  RepricePlan plan;
  for (const Record& product : store.all("products")) {
    bool skipped = false;
    const auto price = anchoredPrice(product, "priceAnchor", "priceCurrency", settings, rates, plan, skipped);
    const auto wholesale =
        anchoredPrice(product, "wholesaleAnchor", "wholesaleCurrency", settings, rates, plan, skipped);
    const double oldPrice = product.value("price", 0.0);
    const auto oldWholesale =
        product.contains("wholesalePrice") && product["wholesalePrice"].is_number()
            ? std::optional<double>(product["wholesalePrice"].get<double>())
            : std::nullopt;
    const bool priceChanges = price && *price != oldPrice;
    // A wholesale price counts as changed when the product has no numeric wholesalePrice yet.
    const bool wholesaleChanges = wholesale && (!oldWholesale || *wholesale != *oldWholesale);
    if (!priceChanges && !wholesaleChanges) continue;
    // Without a price anchor, newPrice keeps the old price, so applying the plan rewrites the same
    // value.
    plan.items.push_back({product.value("id", std::int64_t{0}), store::textOf(product, "name"), oldPrice,
                          price.value_or(oldPrice), oldWholesale, wholesale});
  }
  return plan;
}

int applyRepricing(store::Store& store, const RepricePlan& plan) {
  return store.transaction({"products"}, [&] {
    int count = 0;
    for (const auto& item : plan.items) {
      // wholesalePrice is written only when the plan has a new one. The count includes only the
      // updates that store.update reports as done.
      Record changes{{"price", item.newPrice}};
      if (item.newWholesale) changes["wholesalePrice"] = *item.newWholesale;
      if (store.update("products", item.productId, changes)) ++count;
    }
    return count;
  });
}

}  // namespace kaveno::money
