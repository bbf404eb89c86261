/*
 * Validates a product form, turns it into a stored product and saves it, and finds products by
 * barcode or by an id key. saveProduct loads the stored product into the context, runs
 * checkProductForm, builds a preview with buildProductRecord to look for barcodes held by other
 * products, then writes inside a transaction that rebuilds the record, merges it over the stored
 * row, records a stock adjustment or an initial stock movement, and replaces the variants. The
 * stock audit is written only after that transaction returns. GTIN check-digit validation, SKU
 * numbering and category creation sit alongside.
 */
#include "stock/catalogue.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "stock/stock_change.h"
#include "store/clock.h"
#include "store/db_timeout.h"
#include "store/field_input.h"
#include "store/log.h"
#include "store/store.h"
#include "store/store_errors.h"
#include "store/text.h"
#include "store/user_error.h"

namespace kaveno::stock {

namespace {

// Given to a product whose form names no category; addCategory returns it without storing a row.
constexpr std::string_view kDefaultCategory = "عام";
constexpr std::size_t kMaxNameLength = 200;
// Most barcodes kept from extraBarcodes; further entries are ignored, not refused.
constexpr std::size_t kMaxCodes = 50;
// A longer variants array is refused before any old variant is deleted.
constexpr std::size_t kMaxVariants = 500;

// The fields the form owns: an edit replaces them all and drops the ones the
// form left empty; every other field of the stored product stays.
constexpr std::string_view kFormFields[] = {
    "name",           "sku",           "barcode",         "barcodes",          "brand",
    "description",    "category",      "categories",      "status",            "productType",
    "metadata",       "price",         "wholesalePrice",  "priceCurrency",     "priceAnchor",
    "wholesaleCurrency", "wholesaleAnchor", "purchasePrice", "purchaseCurrency", "alternativePrices",
    "minStockAlert",  "unit",          "isWeighed",       "minQty",            "units",
    "image",          "images",        "expiryDate",      "expiryAlertDays"};

// Missing or non-string values read as empty, which callers treat as not given.
std::string plainText(const Record& form, const char* key) {
  const auto found = form.find(key);
  return found != form.end() && found->is_string() ? store::trimmed(found->get_ref<const std::string&>()) : std::string{};
}

// The form's fields and their bounds.
constexpr store::NumberRule kPriceRule = store::moneyRule("price", "السعر", store::Sign::kZeroOrMore);
constexpr store::NumberRule kWholesaleRule = store::moneyRule("wholesalePrice", "سعر الجملة", store::Sign::kZeroOrMore);
constexpr store::NumberRule kPurchaseRule = store::moneyRule("purchasePrice", "سعر الشراء", store::Sign::kZeroOrMore);
// An edited product may keep whatever it holds, an oversold negative figure
// included; a new or changed figure may not be negative (checked below).
constexpr store::NumberRule kStockRule = store::quantityRule("stock", "المخزون", store::Sign::kAny);
constexpr store::NumberRule kAlertRule = store::quantityRule("minStockAlert", "حد التنبيه", store::Sign::kZeroOrMore);
constexpr store::NumberRule kMinQtyRule = store::quantityRule("minQty", "أقل كمية للبيع", store::Sign::kZeroOrMore);
constexpr store::NumberRule kFactorRule = store::quantityRule("factor", "معامل الوحدة");
constexpr store::NumberRule kAlertDaysRule = store::quantityRule("expiryAlertDays", "أيام التنبيه قبل انتهاء الصلاحية",
                                                                store::Sign::kZeroOrMore);
// Only name and unit are required; the other text fields may be empty and are then left out of the
// record.
constexpr store::TextRule kNameRule{.field = "name", .label = "اسم المنتج", .maxCharacters = kMaxNameLength, .required = true};
constexpr store::TextRule kUnitRule{.field = "unit", .label = "وحدة القياس", .maxCharacters = 40, .required = true};
constexpr store::TextRule kSkuRule{.field = "sku", .label = "رمز المنتج", .maxCharacters = 64};
constexpr store::TextRule kBrandRule{.field = "brand", .label = "العلامة التجارية", .maxCharacters = kMaxNameLength};
constexpr store::TextRule kDescriptionRule{.field = "description", .label = "الوصف", .maxCharacters = 2000};
// Applied to the single barcode field through checkText, so an over-long code is refused even when
// extraBarcodes take its place.
constexpr store::TextRule kCodeRule{.field = "barcode", .label = "الباركود", .maxCharacters = 128};

// No value for a new product; for an edit, the stored stock, a missing or non-numeric figure read
// as 0.
std::optional<double> storedStock(const ProductFormContext& context) {
  if (!context.existing) return std::nullopt;
  const auto found = context.existing->find("stock");
  return found != context.existing->end() && found->is_number() ? std::optional(found->get<double>()) : 0.0;
}

// Parsed with Sign::kAny, so a negative figure passes here and is judged in checkProductForm.
double enteredStock(const Record& form) { return store::readNumber(form, kStockRule); }

// True only for an edit whose entered figure is within 0.0005 of the stored one: stored -3 and
// entered -3 count as unchanged, so an oversold product can be saved as it is. A new product never
// matches.
bool isUnchangedStock(double entered, const ProductFormContext& context) {
  const auto stored = storedStock(context);
  return stored && std::fabs(entered - *stored) < 0.0005;
}

// Keeps trimmed, non-empty strings in first-seen order without duplicates, stopping at limit: ["
// A", "A", "", 5] gives ["A"]. A missing or non-array field gives an empty list.
std::vector<std::string> textList(const Record& form, const char* key, std::size_t limit) {
  std::vector<std::string> list;
  const auto found = form.find(key);
  if (found == form.end() || !found->is_array()) return list;
  for (const auto& entry : *found) {
    if (!entry.is_string()) continue;
    std::string text = store::trimmed(entry.get_ref<const std::string&>());
    if (!text.empty() && std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
    if (list.size() >= limit) break;
  }
  return list;
}

double numberOr(const Record& record, const char* key, double fallback) {
  const auto found = record.find(key);
  return found != record.end() && found->is_number() ? found->get<double>() : fallback;
}

// The price of one kind as stored: converted into the base currency in
// multi-currency mode, with the entered amount kept as its anchor.
void setPrice(Record& record, double entered, const std::string& currency, const char* priceKey,
              const char* anchorKey, const char* currencyKey, const ProductFormContext& context) {
  // Single-currency mode stores the figure as entered and writes no anchor or currency field.
  if (!context.multiCurrency.enabled) {
    record[priceKey] = entered;
    return;
  }
  const std::string base = context.multiCurrency.baseCurrency;
  // An empty currency means the configured default product currency.
  const std::string chosen = currency.empty() ? context.multiCurrency.defaultProductCurrency : currency;
  // The base currency needs no rate; any other must be convertible with the given rates, and the
  // error points at the currency field.
  if (chosen != base && !money::areConvertible(chosen, base, context.rates)) {
    throw UserError("لا يوجد سعر صرف صالح للعملة {code}", {{"code", chosen}}, "no_rate", currencyKey);
  }
  // The stored price is in the base currency, rounded by the configured rule, while the anchor and
  // currency fields keep the amount and currency as typed.
  record[priceKey] = money::convertAndRound(entered, chosen, base, context.rates, context.multiCurrency.rounding);
  record[anchorKey] = entered;
  record[currencyKey] = chosen;
}

bool isKnownCurrency(const std::string& code) {
  const auto codes = money::conversionCodes();
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

// The barcode when there is one, else "id-" and the id, e.g. "id-42"; findProductByKey accepts
// both forms. A product with neither gives "id-0".
std::string productKey(const Record& product) {
  const std::string barcode = store::trimmed(store::barcodeText(product.value("barcode", Record())));
  if (!barcode.empty()) return barcode;
  return "id-" + std::to_string(product.value("id", std::int64_t{0}));
}

// Primary barcode first, then the barcodes list, trimmed and with empties dropped; duplicates are
// kept, and a built record holds its primary code in both places.
std::vector<std::string> codesOf(const Record& product) {
  std::vector<std::string> codes;
  const auto add = [&](const Record& value) {
    std::string code = store::trimmed(store::barcodeText(value));
    if (!code.empty()) codes.push_back(std::move(code));
  };
  if (const auto barcode = product.find("barcode"); barcode != product.end()) add(*barcode);
  if (const auto list = product.find("barcodes"); list != product.end() && list->is_array()) {
    for (const auto& code : *list) add(code);
  }
  return codes;
}

std::optional<Record> findProductByKey(store::Store& store, std::string_view key) {
  const std::string wanted = store::trimmed(key);
  if (wanted.empty()) return std::nullopt;
  // An id key never falls back to barcode search: anything but 1 to 18 digits after the prefix
  // finds nothing, and 18 digits keep std::stoll within range.
  if (wanted.rfind("id-", 0) == 0) {
    const std::string digits = wanted.substr(3);
    if (digits.empty() || digits.size() > 18 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) {
      return std::nullopt;
    }
    return store.get("products", static_cast<RecordId>(std::stoll(digits)));
  }
  // An exact match on the primary barcode field is tried before scanning.
  if (auto exact = store.first("products", "barcode", Record(wanted))) return exact;
  std::optional<Record> clashed;
  // The scan returns the first product holding the key among its codes; a product whose
  // barcodeConflict field equals the key is only the fallback, the first such being kept while the
  // scan goes on.
  for (auto& product : store.all("products")) {
    const auto codes = codesOf(product);
    if (std::find(codes.begin(), codes.end(), wanted) != codes.end()) return product;
    if (!clashed && store::textOf(product, "barcodeConflict") == wanted) clashed = product;
  }
  return clashed;
}

// Scans all products, skipping the one being edited, and returns the first other product sharing
// any of codes, with the shared code and that product's name. Codes repeated within the list
// itself are not checked.
std::optional<BarcodeConflict> findBarcodeConflict(store::Store& store, const std::vector<std::string>& codes,
                                                   std::optional<RecordId> ownId) {
  if (codes.empty()) return std::nullopt;
  for (const auto& product : store.all("products")) {
    const RecordId id = product.value("id", RecordId{0});
    if (ownId && id == *ownId) continue;
    const auto theirs = codesOf(product);
    for (const auto& code : codes) {
      if (std::find(theirs.begin(), theirs.end(), code) != theirs.end()) {
        return BarcodeConflict{code, id, store::textOf(product, "name")};
      }
    }
  }
  return std::nullopt;
}

bool isValidGtin(std::string_view text) {
  const std::string code = store::trimmed(text);
  // Digits only, in the GTIN-8, -12, -13 and -14 lengths.
  if (code.empty() || !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  if (code.size() != 8 && code.size() != 12 && code.size() != 13 && code.size() != 14) return false;
  int sum = 0;
  int weight = 3;
  // Walks leftwards from the digit before the check digit with weights 3, 1, 3 and so on; for
  // 12345670 the sum is 7*3+6+5*3+4+3*3+2+1*3 = 60, so the check digit must be (10 - 0) % 10 = 0.
  for (std::size_t i = code.size() - 1; i-- > 0;) {
    sum += (code[i] - '0') * weight;
    weight = weight == 3 ? 1 : 3;
  }
  return (10 - sum % 10) % 10 == code.back() - '0';
}

std::string generateSku(std::string_view productType, std::string_view categoryCode,
                        const std::vector<std::string>& existingSkus) {
  static const std::pair<std::string_view, std::string_view> kPrefixes[] = {
      {"general", "GEN"},      {"grocery", "GRO"},  {"electronics", "ELE"}, {"clothing", "CLO"},  {"auto_parts", "AUT"},
      {"construction", "CON"}, {"jewelry", "JWL"},  {"cosmetics", "COS"},   {"books", "BOK"}};
  // An unknown or empty product type falls back to GEN.
  std::string prefix = "GEN";
  for (const auto& [type, code] : kPrefixes) {
    if (type == productType) prefix = code;
  }
  std::string code;
  // Keeps the first four ASCII letters or digits of the category code, upper-cased; every other
  // character is dropped.
  for (char c : categoryCode) {
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if ((upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9')) code += upper;
    if (code.size() == 4) break;
  }
  const std::string base = code.empty() ? prefix : prefix + "-" + code;
  long long largest = 0;
  for (const auto& sku : existingSkus) {
    const std::string text = store::trimmed(sku);
    // Only SKUs shaped base, dash, digits count: with base GRO-DAIR, GRO-DAIR-0007 gives 7 while
    // GRO-DAIRY-1 and GRO-DAIR-X are skipped. At most 15 digits keeps std::stoll in range.
    if (text.size() <= base.size() + 1 || text.compare(0, base.size(), base) != 0 || text[base.size()] != '-') continue;
    const std::string digits = text.substr(base.size() + 1);
    if (digits.size() > 15 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    largest = std::max(largest, std::stoll(digits));
  }
  // One past the largest, padded to four digits: type grocery, category dairy-01 and existing
  // GRO-DAIR-0007 give GRO-DAIR-0008; with no match the SKU ends in 0001. Longer numbers keep all
  // their digits.
  std::string number = std::to_string(largest + 1);
  if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
  return base + "-" + number;
}

// Checks the fields in a fixed order; the read helpers are called for their checks and their
// values discarded, since buildProductRecord reads the form again.
void checkProductForm(const Record& form, const ProductFormContext& context) {
  store::readText(form, kNameRule);
  const double stock = enteredStock(form);
  store::readNumber(form, kPriceRule);
  // A negative stock is refused unless it is an edit keeping the stored figure unchanged.
  if (stock < 0 && !isUnchangedStock(stock, context)) {
    throw UserError("المخزون لا يمكن أن يكون سالباً", "negative", "stock");
  }
  store::readText(form, kUnitRule);
  store::readOptionalNumber(form, kWholesaleRule);
  store::readOptionalNumber(form, kPurchaseRule);
  store::readOptionalNumber(form, kAlertRule);
  store::readOptionalNumber(form, kMinQtyRule);
  for (const auto& rule : {kSkuRule, kBrandRule, kDescriptionRule}) store::readText(form, rule);
  const std::string expiry = plainText(form, "expiryDate");
  // Compared as text; for fixed-width YYYY-MM-DD strings text order is date order. Today itself is
  // accepted.
  if (!expiry.empty() && expiry < context.today) {
    throw UserError("تاريخ الصلاحية يجب أن يكون في المستقبل", "invalid_date", "expiryDate");
  }
  // Alert days are checked only with an expiry date, the only case in which they are stored.
  if (!expiry.empty()) store::readOptionalNumber(form, kAlertDaysRule);
}

// Holds only form-owned fields and no id; saveProduct uses it as a preview for the barcode check,
// and writeProduct builds it again inside the transaction.
Record buildProductRecord(const Record& form, const ProductFormContext& context) {
  Record record = Record::object();
  record["name"] = store::readText(form, kNameRule);
  if (const std::string sku = store::readText(form, kSkuRule); !sku.empty()) record["sku"] = sku;

  // A non-empty extraBarcodes list wins over the single barcode field: its first entry becomes the
  // primary barcode and the whole list the barcodes.
  const auto extra = textList(form, "extraBarcodes", kMaxCodes);
  const std::string entered = store::checkText(store::barcodeText(form.value("barcode", Record())), kCodeRule);
  if (!extra.empty()) {
    record["barcode"] = extra.front();
    record["barcodes"] = extra;
  } else if (!entered.empty()) {
    record["barcode"] = entered;
    record["barcodes"] = Record::array({entered});
  }

  if (const std::string brand = store::readText(form, kBrandRule); !brand.empty()) record["brand"] = brand;
  if (const std::string description = store::readText(form, kDescriptionRule); !description.empty()) {
    record["description"] = description;
  }
  // At most 20; the first is also stored as the single category field.
  auto categories = textList(form, "categories", 20);
  if (categories.empty()) categories.emplace_back(kDefaultCategory);
  record["category"] = categories.front();
  record["categories"] = categories;

  std::string status = plainText(form, "status");
  // Any other status, blank or unknown included, is stored as active.
  if (status != "hidden" && status != "discontinued") status = "active";
  record["status"] = status;
  const std::string type = plainText(form, "productType");
  record["productType"] = type.empty() ? "general" : type;
  if (const auto metadata = form.find("metadata"); metadata != form.end() && metadata->is_object()) {
    Record kept = Record::object();
    for (const auto& [key, value] : metadata->items()) {
      // Null and blank entries are dropped and strings trimmed; other values such as numbers and
      // nested objects are kept unchanged, and an empty result leaves metadata out.
      if (value.is_null() || (value.is_string() && store::trimmed(value.get_ref<const std::string&>()).empty())) continue;
      kept[key] = value.is_string() ? Record(store::trimmed(value.get_ref<const std::string&>())) : value;
    }
    if (!kept.empty()) record["metadata"] = kept;
  }

  // The retail price is required; wholesale is converted only when given. Purchase price is stored
  // with no conversion, its currency falling back to SYP when missing or not among the conversion
  // codes.
  setPrice(record, store::readNumber(form, kPriceRule), plainText(form, "priceCurrency"), "price", "priceAnchor",
           "priceCurrency", context);
  if (const auto wholesale = store::readOptionalNumber(form, kWholesaleRule)) {
    setPrice(record, *wholesale, plainText(form, "wholesaleCurrency"), "wholesalePrice", "wholesaleAnchor",
             "wholesaleCurrency", context);
  }
  if (const auto purchase = store::readOptionalNumber(form, kPurchaseRule)) record["purchasePrice"] = *purchase;
  const std::string purchaseCurrency = plainText(form, "purchaseCurrency");
  record["purchaseCurrency"] = isKnownCurrency(purchaseCurrency) ? purchaseCurrency : "SYP";

  Record alternatives = Record::array();
  if (const auto rows = form.find("alternativePrices"); rows != form.end() && rows->is_array()) {
    for (const auto& row : *rows) {
      if (!row.is_object()) continue;
      const auto altPrice = store::readOptionalNumber(row, kPriceRule);
      const auto altWholesale = store::readOptionalNumber(row, kWholesaleRule);
      const bool hasPrice = altPrice.has_value();
      const bool hasWholesale = altWholesale.has_value();
      // Rows with neither price are skipped; alternative figures are stored as entered, with USD
      // as the default currency.
      if (!hasPrice && !hasWholesale) continue;
      const std::string currency = plainText(row, "currency");
      Record alternative{{"currency", currency.empty() ? "USD" : currency}};
      if (hasPrice) alternative["price"] = *altPrice;
      if (hasWholesale) alternative["wholesalePrice"] = *altWholesale;
      alternatives.push_back(std::move(alternative));
    }
  }
  if (!alternatives.empty()) record["alternativePrices"] = alternatives;

  // An edit keeps the stored stock here; a changed figure goes through changeStock in writeProduct
  // so it leaves a movement behind.
  record["stock"] = context.existing ? numberOr(*context.existing, "stock", 0) : enteredStock(form);
  record["minStockAlert"] = store::readOptionalNumber(form, kAlertRule).value_or(10.0);
  record["unit"] = store::readText(form, kUnitRule);

  // Only a JSON true counts, and the flag is stored only when set; an edit that clears it drops
  // the field through the kFormFields merge.
  const bool weighed = form.value("isWeighed", false) == true;
  if (weighed) record["isWeighed"] = true;
  // A minimum quantity of 0 is treated as none and left out.
  if (const auto minQty = store::readOptionalNumber(form, kMinQtyRule); minQty && *minQty > 0) record["minQty"] = *minQty;
  if (const auto units = form.find("units"); units != form.end() && units->is_object()) {
    Record kept = Record::object();
    // Only the medium and large sizes are read, each only when enabled is true and a factor is
    // given.
    for (const char* size : {"medium", "large"}) {
      const auto unit = units->find(size);
      if (unit == units->end() || !unit->is_object() || unit->value("enabled", false) != true) continue;
      const auto factor = store::readOptionalNumber(*unit, kFactorRule);
      if (!factor) continue;
      if (*factor < 0.01) throw UserError("معامل الوحدة يجب أن يكون 0.01 على الأقل");
      kept[size] = {{"name", plainText(*unit, "name")}, {"factor", *factor}};
    }
    if (!kept.empty()) record["units"] = kept;
  }

  // Up to 12 images; the first doubles as the main image.
  const auto images = textList(form, "images", 12);
  if (!images.empty()) {
    record["image"] = images.front();
    record["images"] = images;
  }
  if (const std::string expiry = plainText(form, "expiryDate"); !expiry.empty()) {
    record["expiryDate"] = expiry;
    record["expiryAlertDays"] = store::readOptionalNumber(form, kAlertDaysRule).value_or(30.0);
  }
  return record;
}

namespace {

// Without a variants array the existing variants stay; an array, even an empty one, deletes all of
// the product's variants and adds its objects as new rows, ids removed so the store assigns fresh
// ones and productId forced to this product.
void replaceVariants(store::Store& store, RecordId productId, const Record& form) {
  const auto variants = form.find("variants");
  if (variants == form.end() || !variants->is_array()) return;
  if (variants->size() > kMaxVariants) throw UserError("عدد المتغيّرات أكبر من المسموح");
  for (const auto& old : store.where("productVariants", "productId", Record(productId))) {
    store.remove("productVariants", old["id"].get<RecordId>());
  }
  for (const auto& variant : *variants) {
    if (!variant.is_object()) continue;
    Record copy = variant;
    copy.erase("id");
    copy["productId"] = productId;
    store.add("productVariants", std::move(copy));
  }
}

Record writeProduct(store::Store& store, const Record& form, std::optional<RecordId> existingId,
                    const ProductFormContext& context, const std::string& userName,
                    std::optional<StockChangeResult>& adjustment) {
  return store.transaction({"products", "inventoryMovements", "productVariants"}, [&] {
    Record record = buildProductRecord(form, context);
    RecordId id = 0;
    if (existingId) {
      // Starts from the stored row and removes every form field first, so a field the form left
      // empty disappears while fields the form never touches stay.
      Record stored = *context.existing;
      for (const auto field : kFormFields) stored.erase(std::string(field));
      for (const auto& [key, value] : record.items()) stored[key] = value;
      stored["id"] = *existingId;
      store.put("products", stored);
      id = *existingId;
      const double entered = enteredStock(form);
      // A changed figure is booked as an adjustment counted to the entered value, under the system
      // actor when no user name is given; the result is handed out so the audit can be written
      // after the transaction.
      if (!isUnchangedStock(entered, context)) {
        adjustment = changeStock(store, {.productId = id,
                                         .type = "adjustment",
                                         .employee = userName.empty() ? sync::kSystemActor : userName,
                                         .notes = "تعديل يدوي للمخزون",
                                         .countedTo = entered});
      }
    } else {
      id = store.add("products", record);
      // A new product takes its stock from the form; a starting movement from 0 is added only for
      // a positive figure.
      const double stock = numberOr(record, "stock", 0);
      if (stock > 0) {
        // The initial stock travels to the cloud with the product row itself.
        store.add("inventoryMovements", Record{{"date", store::toIsoString(store.clock().now())},
                                               {"productId", id},
                                               {"type", "adjustment"},
                                               {"quantityChange", stock},
                                               {"previousQuantity", 0},
                                               {"currentQuantity", stock},
                                               {"employeeName", sync::kSystemActor},
                                               {"notes", "رصيد أولي"},
                                               {"serverApplied", true}});
      }
    }
    replaceVariants(store, id, form);
    return *store.get("products", id);
  });
}

}  // namespace

Record saveProduct(store::Store& store, const Record& form, std::optional<RecordId> existingId,
                   const ProductFormContext& givenContext, const std::string& userName) {
  // A copy, so the loaded product goes into this context without altering the caller's.
  ProductFormContext context = givenContext;
  if (existingId) {
    context.existing = store.get("products", *existingId);
    if (!context.existing) throw UserError("المنتج غير موجود");
  }
  checkProductForm(form, context);
  const Record preview = buildProductRecord(form, context);
  // Checked before the write so the message names the clashing product; a ConstraintError raised
  // during the write is reported as a duplicate barcode as well.
  if (const auto conflict = findBarcodeConflict(store, codesOf(preview), existingId)) {
    throw UserError("الباركود {code} مستخدم في «{name}»", {{"code", conflict->code}, {"name", conflict->productName}},
                    "duplicate_code", "barcode");
  }
  std::optional<StockChangeResult> adjustment;
  Record saved;
  try {
    saved = store::withDbTimeout(store, [&] { return writeProduct(store, form, existingId, context, userName, adjustment); });
  } catch (const UserError&) {
    throw;
  } catch (const store::DbTimeoutError&) {
    throw;  // the command bridge gives every command its message
  } catch (const store::ConstraintError&) {
    throw UserError("هذا الباركود مستخدم في صنف آخر — لكل صنف باركود واحد لا يتكرّر");
  } catch (const std::exception& error) {
    logLine("[Inventory]", std::string("product not saved: ") + error.what());
    throw UserError("تعذّر حفظ المنتج، حاول مرة أخرى");
  }
  // Runs only after the transaction has returned and only when the stock figure was changed.
  if (adjustment) writeStockAudit(store, *adjustment);
  return saved;
}

Record addCategory(store::Store& store, std::string_view name) {
  const std::string wanted = store::trimmed(name);
  if (wanted.empty()) throw UserError("اسم الصنف مطلوب");
  // size counts bytes, not characters.
  if (wanted.size() > kMaxNameLength) throw UserError("اسم الصنف طويل جداً");
  // The default category is returned with no id and no stored row.
  if (wanted == kDefaultCategory) return Record{{"name", wanted}};
  return store.transaction({"categories"}, [&] {
    // An existing category with exactly this name is returned, so a repeated call adds no
    // duplicate; a new one gets a fixed colour.
    if (auto existing = store.first("categories", "name", Record(wanted))) return *existing;
    const RecordId id = store.add("categories", Record{{"name", wanted}, {"color", "#10b981"}});
    return *store.get("categories", id);
  });
}

}  // namespace kaveno::stock
