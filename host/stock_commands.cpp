/*
 * Registers the catalogue, stock, purchase-lookup and stock-report commands on the command
 * registry. Each handler reaches the store through storeOf(context.host) and converts between
 * store Records and nlohmann JSON by round-tripping through their text dumps. Argument checks
 * (positive ids, existing products, typed numbers) run before any stock or product function is
 * called. Mutating commands pass the caller's name along so it is recorded with the change.
 * Product pages also carry per-branch balances filtered by the caller's rights.
 */
#include "host/stock_commands.h"

#include <algorithm>
#include <ctime>
#include <string>

#include "host/host_context.h"
#include "host/product_pictures.h"
#include "money/currency.h"
#include "stock/catalogue.h"
#include "stock/product_search.h"
#include "stock/stock_change.h"
#include "stock/stock_report.h"
#include "store/app_settings.h"
#include "store/field_input.h"
#include "store/session_context.h"
#include "store/store.h"
#include "store/text.h"
#include "store/user_error.h"

namespace kaveno::host {

using nlohmann::json;
using store::Record;
using store::RecordId;

namespace {

// Both conversions serialize to text and parse again, so each costs a full dump and parse of the
// value.
json toJson(const Record& value) { return json::parse(value.dump()); }
Record toRecord(const json& value) { return Record::parse(value.dump()); }

json listJson(const std::vector<Record>& records) {
  json list = json::array();
  for (const auto& record : records) list.push_back(toJson(record));
  return list;
}

// Formats the time as a local YYYY-MM-DD date; the 10 characters plus the terminator fit the
// 16-byte buffer.
std::string localDate(std::chrono::system_clock::time_point now) {
  const std::time_t time = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&time, &local);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
  return buffer;
}

// Gathers what saving a product needs besides the form: the multi-currency setting, the stored
// exchange rates and today's date from the store's clock, which keeps the date controllable
// through that clock.
stock::ProductFormContext formContext(store::Store& store) {
  auto& storage = store.deviceStorage();
  stock::ProductFormContext context;
  context.multiCurrency = money::multiCurrencyOf(store::readAppSettings(storage));
  context.rates = money::readRateTable(storage).rates;
  context.today = localDate(store.clock().now());
  return context;
}

// New products take the shop's default type, else its kind of store.
std::string defaultProductType(const Record& settings) {
  // A missing general section reads as an empty object, so both keys come out empty and the answer
  // is "general"; with an empty defaultProductType and a storeType of "pharmacy", the answer is
  // "pharmacy".
  const Record general = settings.value("general", Record::object());
  for (const char* key : {"defaultProductType", "storeType"}) {
    const std::string type = store::textOf(general, key);
    if (!type.empty()) return type;
  }
  return "general";
}

// Callers discard the returned record and use this only as an existence check before changing
// stock.
Record productOrRefuse(store::Store& store, RecordId id) {
  auto product = store.get("products", id);
  if (!product) throw UserError("المنتج غير موجود");
  return *product;
}

RecordId idArg(const json& args, const char* name) {
  const auto id = args.at(name).get<RecordId>();
  // Zero and negative ids are refused with the argument's name.
  if (id <= 0) store::refuseInvalidField(name);
  return id;
}

// Balances per branch, shown only when the shop has more than one active
// branch, and only for the branches this caller may see.
json branchBalancesOf(store::Store& store, const Record& product, const Caller& caller) {
  const auto branches = store::switchableBranches(store);
  // One branch or none gives an empty list, which the test sees as no balances on a single-branch
  // shop; a missing default branch does the same.
  if (branches.size() < 2) return json::array();
  const auto defaultBranch = store::defaultBranchId(store);
  if (!defaultBranch) return json::array();
  const auto movements = store.where("inventoryMovements", "productId", product["id"]);
  const double stockNow = product.value("stock", 0.0);
  // Per-branch quantities are worked out from the product's current stock and its movements, with
  // the default branch passed in as the reference point.
  const auto balances = stock::branchBalances(stockNow, movements, *defaultBranch);
  // A device with no branch of its own counts as the default branch. Non-administrators see only
  // that branch, and a branch with no computed balance shows 0.
  const auto own = store::deviceBranch(store.deviceStorage()).value_or(*defaultBranch);
  json list = json::array();
  for (const auto& branch : branches) {
    const RecordId id = branch["id"].get<RecordId>();
    if (!caller.isAdmin && id != own) continue;
    const auto found = balances.find(id);
    list.push_back({{"branchId", id}, {"name", store::textOf(branch, "name")},
                    {"quantity", found == balances.end() ? 0.0 : found->second}});
  }
  return list;
}

json reportJson(const stock::StockReport& report) {
  json rows = json::array();
  for (const auto& row : report.rows) {
    rows.push_back({{"id", row.id},
                    {"name", row.name},
                    {"barcode", row.barcode},
                    {"sku", row.sku},
                    {"stock", row.stock},
                    {"unit", row.unit},
                    {"costValue", row.costValue},
                    {"saleValue", row.saleValue},
                    {"unitsSold", row.unitsSold},
                    {"status", row.status}});
  }
  // estimatedProfit is sale value minus cost value, for example 1500 - 1000 = 500. "all" counts
  // every row, and countsLog is always an empty array.
  return {{"rows", rows},
          {"cards",
           {{"costValue", report.costValue},
            {"saleValue", report.saleValue},
            {"estimatedProfit", report.saleValue - report.costValue},
            {"out", report.out},
            {"low", report.low}}},
          {"counts",
           {{"all", report.rows.size()}, {"out", report.out}, {"low", report.low}, {"good", report.good}}},
          {"countsLog", json::array()}};
}

}  // namespace

// The second field of each entry is the permission a caller needs; the tests show a caller with
// only "pos" getting Forbidden on inventory commands.
void registerStockCommands(CommandRegistry& registry) {
  // One page of the products a search finds (stock/product_search.h), never
  // the whole catalogue; without a query, every product newest first.
  registry.add({"products.list", "inventory",
                {{"query", ArgType::String, false}, {"offset", ArgType::Integer, false}, {"limit", ArgType::Integer, false}},
                [](const json& args, CommandContext& context) {
                  // A whole number beyond the signed range reads as negative
                  // and is refused with the field's name.
                  stock::ProductQuery query;
                  // A null argument is treated like an absent one, leaving the ProductQuery
                  // default in place.
                  if (const auto text = args.find("query"); text != args.end() && !text->is_null()) {
                    query.text = text->get<std::string>();
                  }
                  if (const auto offset = args.find("offset"); offset != args.end() && !offset->is_null()) {
                    query.offset = offset->get<std::int64_t>();
                  }
                  if (const auto limit = args.find("limit"); limit != args.end() && !limit->is_null()) {
                    query.limit = limit->get<std::int64_t>();
                  }
                  // total counts every product the search matches, not just the returned page;
                  // three matches paged two at a time give total 3 on both pages.
                  const stock::ProductPage page = stock::searchProducts(storeOf(context.host), query);
                  return json{{"products", listJson(page.products)}, {"total", page.total}};
                }});

  registry.add({"products.formDefaults", "inventory", {}, [](const json&, CommandContext& context) {
                  auto& store = storeOf(context.host);
                  const Record settings = store::readAppSettings(store.deviceStorage());
                  const auto multi = money::multiCurrencyOf(settings);
                  return json{{"productType", defaultProductType(settings)},
                              {"multiCurrency", multi.enabled},
                              {"baseCurrency", multi.baseCurrency},
                              {"defaultProductCurrency", multi.enabled ? multi.defaultProductCurrency : "SYP"},
                              {"categories", listJson(store.all("categories"))},
                              {"pictureService", pictureServiceReady(context.host)}};
                }});

  registry.add({"products.get", "inventory", {{"key", ArgType::String}}, [](const json& args, CommandContext& context) {
                  auto& store = storeOf(context.host);
                  // The key is whatever findProductByKey accepts; the tests look products up by
                  // their barcode.
                  const auto product = stock::findProductByKey(store, args.at("key").get<std::string>());
                  if (!product) throw UserError("المنتج غير موجود");
                  auto movements = store.where("inventoryMovements", "productId", (*product)["id"]);
                  // The list is reversed so the newest movement comes first; the tests check that
                  // the first entry is the latest count.
                  std::reverse(movements.begin(), movements.end());
                  return json{{"product", toJson(*product)},
                              {"key", stock::productKey(*product)},
                              {"movements", listJson(movements)},
                              {"branchBalances", branchBalancesOf(store, *product, context.caller)},
                              {"variants", listJson(store.where("productVariants", "productId", (*product)["id"]))}};
                }});

  registry.add({"products.save", "inventory", {{"form", ArgType::Object}, {"id", ArgType::Integer, false}},
                [](const json& args, CommandContext& context) {
                  auto& store = storeOf(context.host);
                  std::optional<RecordId> id;
                  // A missing or null id saves a new product; an id that is present must be
                  // positive.
                  if (args.contains("id") && !args.at("id").is_null()) id = idArg(args, "id");
                  // The form context is rebuilt on every save, so rate or setting changes apply at
                  // once.
                  const Record saved = stock::saveProduct(store, toRecord(args.at("form")), id, formContext(store),
                                                          context.caller.name);
                  return json{{"product", toJson(saved)}, {"key", stock::productKey(saved)}};
                }});

  registry.add({"products.generateSku", "inventory",
                {{"productType", ArgType::String, false}, {"category", ArgType::String, false}},
                [](const json& args, CommandContext& context) {
                  auto& store = storeOf(context.host);
                  std::string code;
                  // A category name that is empty or not found leaves the code empty, and the SKU
                  // is generated without it.
                  if (const std::string category = args.value("category", std::string{}); !category.empty()) {
                    if (const auto found = store.first("categories", "name", Record(category))) {
                      code = store::textOf(*found, "code");
                    }
                  }
                  std::vector<std::string> skus;
                  // Every product is loaded so that all existing SKUs can be passed to
                  // generateSku.
                  for (const auto& product : store.all("products")) skus.push_back(store::textOf(product, "sku"));
                  return json{{"sku", stock::generateSku(args.value("productType", std::string("general")), code, skus)}};
                }});

  registry.add({"products.checkGtin", "inventory", {{"code", ArgType::String}},
                [](const json& args, CommandContext&) {
                  return json{{"valid", stock::isValidGtin(args.at("code").get<std::string>())}};
                }});

  registry.add({"categories.add", "inventory", {{"name", ArgType::String}}, [](const json& args, CommandContext& context) {
                  return json{{"category", toJson(stock::addCategory(storeOf(context.host), args.at("name").get<std::string>()))}};
                }});

  registry.add({"stock.quickCount", "inventory", {{"productId", ArgType::Integer}, {"counted", ArgType::TypedNumber}},
                [](const json& args, CommandContext& context) {
                  auto& store = storeOf(context.host);
                  const RecordId id = idArg(args, "productId");
                  // The id is checked for being positive and for existing before the counted value
                  // is parsed with kCountedRule; the answer is the resulting stock.
                  productOrRefuse(store, id);
                  const double counted = store::numberFromValue(args.at("counted"), stock::kCountedRule);
                  return json{{"stock", stock::quickCount(store, id, counted, context.caller.name)}};
                }});

  registry.add({"stock.damage", "inventory",
                {{"productId", ArgType::Integer}, {"quantity", ArgType::TypedNumber}, {"reason", ArgType::String, false}},
                [](const json& args, CommandContext& context) {
                  auto& store = storeOf(context.host);
                  const RecordId id = idArg(args, "productId");
                  productOrRefuse(store, id);
                  // The reason is optional and defaults to an empty string; the quantity is parsed
                  // with kDamageRule.
                  return json{{"stock", stock::recordDamage(store, id, store::numberFromValue(args.at("quantity"), stock::kDamageRule),
                                                            args.value("reason", std::string{}), context.caller.name)}};
                }});

  // Whether a purchase is on this device, for links printed on purchase
  // documents (?invoice=n).
  registry.add({"purchases.exists", "purchases", {{"id", ArgType::Integer}}, [](const json& args, CommandContext& context) {
                  const auto id = args.at("id").get<RecordId>();
                  // A non-positive id answers false instead of being refused.
                  return json(id > 0 && storeOf(context.host).get("purchases", id).has_value());
                }});

  registry.add({"reports.stock", "reports", {}, [](const json&, CommandContext& context) {
                  return reportJson(stock::stockReport(storeOf(context.host)));
                }});
}

}  // namespace kaveno::host
