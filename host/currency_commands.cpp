/*
 * Registers the currency commands. They read the rate table, the currencies and the multi-currency
 * settings as one state answer. They also change rates, the display symbol and custom currencies,
 * convert amounts, and read the cloud's cached market data for the exchange-rate screen and its
 * converters. The rest preview or apply a repricing of products. The state-changing commands end
 * by returning `stateOf`, so the page redraws from one shape after any change. Market reads go
 * through `marketRow`, which yields nothing on any failure, so the market commands answer with
 * empty data offline instead of failing. Preview and apply each rebuild the repricing plan from
 * the settings and rates current at that call.
 */
#include "host/currency_commands.h"

#include <cstdlib>
#include <string>

#include "host/host_context.h"
#include "money/currency.h"
#include "money/market_screen.h"
#include "store/app_settings.h"
#include "store/clock.h"
#include "store/field_input.h"
#include "store/log.h"
#include "store/text.h"
#include "store/user_error.h"

namespace kaveno::host {

using nlohmann::json;
using store::Record;

namespace {

// Converts a store `Record` to `nlohmann::json` by dumping it to text and parsing it back, since
// the two types share no direct conversion.
json toJson(const Record& value) { return json::parse(value.dump()); }

// Builds the one state answer: rate by code, the available currencies, every conversion code with
// its long name and symbol, the display symbol, and the multi-currency settings.
json stateOf(store::DeviceStorage& storage) {
  const auto table = money::readRateTable(storage);
  json rates = json::object();
  for (const auto& [code, rate] : table.rates) rates[code] = rate;
  json currencies = json::array();
  for (const auto& c : money::availableCurrencies(storage)) {
    currencies.push_back({{"id", c.id}, {"name", c.name}, {"symbol", c.symbol}, {"custom", c.custom}});
  }
  json codes = json::array();
  for (const auto& code : money::conversionCodes()) {
    codes.push_back({{"code", code}, {"name", money::longNameOf(code)}, {"symbol", money::symbolOf(code)}});
  }
  const Record settings = store::readAppSettings(storage);
  // Takes the stored settings object as it is, then overwrites `saleCurrencies` with the parsed
  // list. The page therefore sees the parsed form even when the stored field is missing or
  // differs.
  json multi = toJson(settings.value("multiCurrency", Record::object()));
  const auto parsed = money::multiCurrencyOf(settings);
  multi["saleCurrencies"] = parsed.saleCurrencies;
  return {{"rates", rates},
          {"ratesUpdatedAt", table.updatedAt},
          {"displaySymbol", money::displaySymbol(storage)},
          {"currencies", currencies},
          {"multiCurrency", multi},
          {"codes", codes}};
}

// One row of the cloud's market cache; none offline, without a backend, or
// when the row does not exist.
std::optional<Record> marketRow(HostContext& context, std::string_view type, std::string_view language) {
  // Without a cloud client the answer is the same as for a missing row.
  sync::CloudClient* cloud = cloudOf(context);
  if (!cloud) return std::nullopt;
  try {
    // Filters by type and language and asks for one row within 8 seconds. For example, type "gold"
    // with language "en" sends "select=data,fetched_at&type=eq.gold&lang=eq.en&limit=1".
    const json rows = cloud->select("exchange_rates_cache",
                                    "select=data,fetched_at&type=eq." + std::string(type) + "&lang=eq." +
                                        std::string(language) + "&limit=1",
                                    std::chrono::seconds(8));
    // Only the first row is used. A non-array or empty answer falls through to nullopt.
    if (rows.is_array() && !rows.empty()) return Record::parse(rows.front().dump());
  } catch (const std::exception& error) {
    logLine("[Rates]", std::string("market data not read: ") + error.what());
  }
  return std::nullopt;
}

json marketJson(const money::MarketData& market) {
  // Missing data or a missing fetch time become JSON null. The stale flag decided by
  // `marketDataOf` passes through unchanged.
  return {{"data", market.data ? toJson(*market.data) : json()},
          {"fetchedAt", market.fetchedAt ? json(*market.fetchedAt) : json()},
          {"stale", market.stale}};
}

// A missing language defaults to "ar", and any value other than "en" or "tr" also becomes "ar";
// for example "fr" gives "ar".
std::string languageArg(const json& args) {
  const std::string language = args.contains("language") ? args.at("language").get<std::string>() : "ar";
  return language == "en" || language == "tr" ? language : "ar";
}

json screenJson(const money::MarketScreen& screen) {
  json cards = json::array();
  for (const auto& card : screen.cards) {
    json cities = json::object();
    // Each city's quote keeps all six fields, keyed by the city name.
    for (const auto& [city, quote] : card.cities) {
      cities[city] = {{"buy", quote.buy},   {"sell", quote.sell}, {"change", quote.change},
                      {"low", quote.low},   {"high", quote.high}, {"position", quote.position}};
    }
    cards.push_back({{"code", card.code}, {"name", card.name}, {"flag", card.flag}, {"cities", cities}});
  }
  return {{"cards", cards}, {"karats", screen.karats}};
}

// Always reads the Arabic row. It returns an empty Record when there is no row or no data, and the
// converters then work from that.
Record marketTable(HostContext& context, std::string_view type) {
  const auto market = money::marketDataOf(marketRow(context, type, "ar"), storeOf(context).clock().now());
  return market.data.value_or(Record());
}

json planJson(const money::RepricePlan& plan) {
  json items = json::array();
  for (const auto& item : plan.items) {
    json row{{"id", item.productId}, {"name", item.name}, {"oldPrice", item.oldPrice}, {"newPrice", item.newPrice}};
    // The wholesale prices appear only for items that have them, so the page must treat both keys
    // as optional.
    if (item.oldWholesale) row["oldWholesale"] = *item.oldWholesale;
    if (item.newWholesale) row["newWholesale"] = *item.newWholesale;
    items.push_back(std::move(row));
  }
  json skipped = json::array();
  for (const auto& s : plan.skipped) skipped.push_back({{"id", s.productId}, {"name", s.name}, {"currency", s.currency}});
  return {{"items", items}, {"skipped", skipped}};
}

// Reads the settings and rates at each call. Because nothing is cached between preview and apply,
// apply acts on whatever the rates are at that moment.
money::RepricePlan currentPlan(store::Store& store) {
  auto& storage = store.deviceStorage();
  return money::previewRepricing(store, money::multiCurrencyOf(store::readAppSettings(storage)),
                                 money::readRateTable(storage).rates);
}

}  // namespace

// Only these four commands change the settings the other devices share. The conversion and market
// commands only read, and repricing changes products, not settings.
bool changesSharedCurrencySettings(std::string_view command) {
  return command == "currency.setRate" || command == "currency.refreshRates" || command == "currency.setDisplay" ||
         command == "currency.addCustom";
}

void registerCurrencyCommands(CommandRegistry& registry) {
  registry.add({"currency.state", "", {}, [](const json&, CommandContext& context) {
                  return stateOf(storeOf(context.host).deviceStorage());
                }});
  registry.add({"currency.setRate", "settings", {{"code", ArgType::String}, {"value", ArgType::TypedNumber}},
                [](const json& args, CommandContext& context) {
                  auto& store = storeOf(context.host);
                  // Passes the raw value, either a number or typed text, to `setRate` as a Record,
                  // stamped with the store clock's time.
                  money::setRate(store.deviceStorage(), args.at("code").get<std::string>(),
                                 Record::parse(args.at("value").dump()), store.clock().now());
                  return stateOf(store.deviceStorage());
                }});
  registry.add({"currency.refreshRates", "settings", {}, [](const json&, CommandContext& context) {
                  auto& store = storeOf(context.host);
                  auto& storage = store.deviceStorage();
                  const Record settings = store::readAppSettings(storage);
                  const Record multi = settings.value("multiCurrency", Record::object());
                  // With no market row the refresh still runs, using an empty array as the market
                  // data.
                  const auto market = money::marketDataOf(marketRow(context.host, "currencies", "ar"), store.clock().now());
                  money::RefreshOptions options;
                  options.city = store::textOf(multi, "rateCity");
                  // Any stored side other than "buy", including a missing one, becomes "sell".
                  options.side = store::textOf(multi, "rateSide") == "buy" ? "buy" : "sell";
                  // Dividing by 100 stays on unless the stored value is exactly false; a missing
                  // or non-boolean value leaves it on.
                  options.divideBy100 = multi.value("divideBy100", true) != false;
                  money::refreshRatesFromMarket(storage, market.data.value_or(Record::array()), options,
                                                store.clock().now());
                  // `lastSyncedAt` is written even when no market data was read, because it
                  // records the attempt, not the data.
                  store::updateSetting(storage, {}, &store, "multiCurrency", "lastSyncedAt",
                                       Record(store::toIsoString(store.clock().now())));
                  json answer = stateOf(storage);
                  answer["ok"] = true;
                  return answer;
                }});
  registry.add({"currency.setDisplay", "settings", {{"symbol", ArgType::String}},
                [](const json& args, CommandContext& context) {
                  auto& storage = storeOf(context.host).deviceStorage();
                  money::setDisplaySymbol(storage, args.at("symbol").get<std::string>());
                  return stateOf(storage);
                }});
  registry.add({"currency.addCustom", "settings",
                {{"id", ArgType::String, false}, {"name", ArgType::String}, {"symbol", ArgType::String}},
                [](const json& args, CommandContext& context) {
                  auto& storage = storeOf(context.host).deviceStorage();
                  // The id is optional and becomes an empty string when it is absent; the custom
                  // flag is always true here.
                  money::addCustomCurrency(storage, {args.value("id", std::string{}), args.at("name").get<std::string>(),
                                                     args.at("symbol").get<std::string>(), true});
                  return stateOf(storage);
                }});
  // Open to every caller. It changes nothing and returns the converted amount rounded by the
  // settings' rule, the target symbol, and whether the two codes can be converted with the current
  // rates.
  registry.add({"currency.convert", "",
                {{"amount", ArgType::TypedNumber}, {"from", ArgType::String}, {"to", ArgType::String}},
                [](const json& args, CommandContext& context) {
                  auto& storage = storeOf(context.host).deviceStorage();
                  const std::string to = args.at("to").get<std::string>();
                  const auto settings = money::multiCurrencyOf(store::readAppSettings(storage));
                  // Reads the amount as a number or typed text under the money rule, with any sign
                  // allowed, so negative amounts convert too.
                  const double amount = store::readNumber(args, store::moneyRule("amount", "المبلغ", store::Sign::kAny));
                  const auto rates = money::readRateTable(storage).rates;
                  return json{{"amount", money::convertAndRound(amount, args.at("from").get<std::string>(), to, rates,
                                                                settings.rounding)},
                              {"symbol", money::symbolOf(to)},
                              {"convertible", money::areConvertible(args.at("from").get<std::string>(), to, rates)}};
                }});
  registry.add({"currency.market", "exchange_rates", {{"language", ArgType::String, false}},
                [](const json& args, CommandContext& context) {
                  const std::string language = languageArg(args);
                  // Takes one clock reading, so all three staleness decisions use the same
                  // instant.
                  const auto now = storeOf(context.host).clock().now();
                  json answer = json::object();
                  Record tables = Record::object();
                  for (const char* type : {"currencies", "gold", "energy"}) {
                    const auto market = money::marketDataOf(marketRow(context.host, type, language), now);
                    answer[type] = marketJson(market);
                    tables[type] = market.data.value_or(Record());
                  }
                  // The screen is built only from the currencies and gold tables. The energy data
                  // is returned raw under its own key.
                  answer["screen"] = screenJson(money::marketScreen(tables["currencies"], tables["gold"], language));
                  return answer;
                }});
  // The converters of the exchange-rate screen: an amount of a currency at
  // the city's buy or sell price, or grams of gold of a karat, as typed.
  registry.add({"currency.marketValue", "exchange_rates",
                {{"kind", ArgType::String},
                 {"city", ArgType::String},
                 {"amount", ArgType::TypedNumber},
                 {"code", ArgType::String, false},
                 {"side", ArgType::String, false},
                 {"karat", ArgType::String, false}},
                [](const json& args, CommandContext& context) {
                  const std::string kind = args.at("kind").get<std::string>();
                  const std::string city = args.at("city").get<std::string>();
                  // Gold converts grams of a karat (an empty karat when none is given) to pounds
                  // and dollars.
                  if (kind == "gold") {
                    const double grams = store::readNumber(args, money::kGoldGramsRule);
                    const auto value = money::goldValue(marketTable(context.host, "gold"), args.value("karat", ""), city, grams);
                    return json{{"pounds", value.pounds}, {"dollars", value.dollars}};
                  }
                  // Any kind other than "gold" or "currency" is refused as an invalid "kind"
                  // before the amount is read.
                  if (kind != "currency") store::refuseInvalidField("kind");
                  const double amount = store::readNumber(args, money::kMarketAmountRule);
                  // The side defaults to "buy" and the code to an empty string.
                  return json{{"pounds", money::currencyInPounds(marketTable(context.host, "currencies"),
                                                                 args.value("code", ""), city,
                                                                 args.value("side", "buy"), amount)}};
                }});
  // Repricing requires the inventory permission, not the settings one, because it changes
  // products.
  registry.add({"currency.repricePreview", "inventory", {}, [](const json&, CommandContext& context) {
                  return planJson(currentPlan(storeOf(context.host)));
                }});
  registry.add({"currency.repriceApply", "inventory", {}, [](const json&, CommandContext& context) {
                  auto& store = storeOf(context.host);
                  const auto plan = currentPlan(store);
                  // The skipped list comes from the same plan that was applied, so it matches the
                  // count.
                  try {
                    return json{{"count", money::applyRepricing(store, plan)}, {"skipped", planJson(plan)["skipped"]}};
                  } catch (const UserError&) {
                    // A `UserError` passes through unchanged so its message reaches the user. Any
                    // other exception is logged and replaced by one generic message, keeping its
                    // English text away from the page.
                    throw;
                  } catch (const std::exception& error) {
                    logLine("[Rates]", std::string("repricing failed: ") + error.what());
                    throw UserError("فشل تحديث الأسعار");
                  }
                }});
}

}  // namespace kaveno::host
