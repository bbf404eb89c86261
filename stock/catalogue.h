#pragma once
// The catalogue: products with their codes and prices, categories, and the
// product form's validation, record building and save. The form sends its raw
// texts (a JSON object, see buildProductRecord); the core parses, checks and
// writes them, so every screen that saves a product gets the same rules.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "money/currency.h"
#include "store/record.h"

namespace kaveno::store {
class Store;
}

namespace kaveno::stock {

using store::Record;
using store::RecordId;

// "id-{id}" without a barcode, else the trimmed barcode. Names the product in
// the interface's addresses.
std::string productKey(const Record& product);

// "id-{n}" finds by id; else the product whose barcode equals the key; else
// the first one carrying it among its codes, or as the code it clashed on.
std::optional<Record> findProductByKey(store::Store& store, std::string_view key);

// barcode followed by barcodes, trimmed, empty ones dropped.
std::vector<std::string> codesOf(const Record& product);

struct BarcodeConflict {
  std::string code;
  RecordId productId = 0;
  std::string productName;
};
// The first other product that carries one of `codes`.
std::optional<BarcodeConflict> findBarcodeConflict(store::Store& store, const std::vector<std::string>& codes,
                                                   std::optional<RecordId> ownId);

// Digits only, 8, 12, 13 or 14 of them, with the right check digit.
bool isValidGtin(std::string_view text);

// "{prefix}-{code}-{n}" or "{prefix}-{n}", n one above the largest in use,
// at least four digits ("ELE-PHO-0001").
std::string generateSku(std::string_view productType, std::string_view categoryCode,
                        const std::vector<std::string>& existingSkus);

// What the form's values are checked and converted with.
struct ProductFormContext {
  money::MultiCurrency multiCurrency;
  money::Rates rates;
  std::string today;                 // "YYYY-MM-DD", local date
  std::optional<Record> existing;    // the product being edited
};

// Refuses the form at its first failing field: a UserError with the field's
// name and code ("required", "invalid_number", "too_large", "negative", …).
void checkProductForm(const Record& form, const ProductFormContext& context);

// The product record the form describes (without id). An edited product keeps
// its stored stock; the entered one is applied by saveProduct.
Record buildProductRecord(const Record& form, const ProductFormContext& context);

// Validates, refuses a code another product carries ("الباركود {code} مستخدم
// في «{name}»"), then writes the product, its stock movement (an adjustment
// of the difference for an edit, the initial stock of a new product) and its
// variants in ONE transaction under the save time limit: the save is whole
// or absent. Throws UserError with the message the form shows.
Record saveProduct(store::Store& store, const Record& form, std::optional<RecordId> existingId,
                   const ProductFormContext& context, const std::string& userName);

// Adds a category named `name` (colour "#10b981") unless it exists or is
// "عام"; returns the category (the stored one when it existed).
Record addCategory(store::Store& store, std::string_view name);

}  // namespace kaveno::stock
