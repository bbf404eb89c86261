/*
 * These tests check the catalogue's save path on a fresh store for each test. They cover the
 * initial and edit stock movements, the audit entry, barcode clashes and key lookup, and field
 * validation by error code and field. They also cover multi-currency record building, SKU
 * numbering and GTIN check digits. Saves go through saveProduct with a fixed context, so any
 * refusal surfaces as a UserError.
 */
#include "stock/catalogue.h"

#include <gtest/gtest.h>

#include "store/store.h"
#include "store/store_test_fixture.h"
#include "store/user_error.h"

namespace kaveno::stock {
namespace {

using store::testing::ScratchFolder;

// Builds the raw form texts with a default unit. Entries in `extra` overwrite the defaults, so
// {"unit", ""} replaces the unit and makes the unit check fail.
Record form(const char* name, Record price, Record stock, Record extra = Record::object()) {
  Record values{{"name", name}, {"price", price}, {"stock", stock}, {"unit", "قطعة"}};
  for (const auto& [key, value] : extra.items()) values[key] = value;
  return values;
}

class CatalogueTest : public ::testing::Test {
 protected:
  // A new database file per test keeps counts such as count("products") starting at zero.
  void SetUp() override { store_ = store::Store::open(folder_.file("shop.db")); }

  // With today fixed at "2026-12-16", the expiry "2026-12-15" is yesterday and refused, while
  // "2026-12-16" passes. Multi-currency stays at its default.
  ProductFormContext context() const {
    ProductFormContext c;
    c.today = "2026-12-16";
    c.rates = money::defaultRates();
    return c;
  }
  Record save(const Record& values, std::optional<RecordId> id = std::nullopt) {
    return saveProduct(*store_, values, id, context(), "سعاد");
  }
  std::vector<Record> movements(RecordId id) { return store_->where("inventoryMovements", "productId", Record(id)); }
  // Returns the UserError message, or "saved" on success, so one equality covers both outcomes.
  std::string refusal(const Record& values, std::optional<RecordId> id = std::nullopt) {
    try {
      save(values, id);
    } catch (const UserError& error) {
      return error.what();
    }
    return "saved";
  }

  ScratchFolder folder_;
  std::unique_ptr<store::Store> store_;
};

// A stock of 0 writes no movement, while a stock of 5 writes a single adjustment from 0 to 5.
TEST_F(CatalogueTest, ANewProductWithStockGetsItsInitialMovementAlreadyAppliedInTheCloud) {
  const Record none = save(form("شاي", "100", "0"));
  EXPECT_TRUE(movements(none["id"].get<RecordId>()).empty());

  const Record product = save(form("قهوة", "250", "5"));
  const auto list = movements(product["id"].get<RecordId>());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["type"], "adjustment");
  EXPECT_EQ(list[0]["quantityChange"], 5);
  EXPECT_EQ(list[0]["previousQuantity"], 0);
  EXPECT_EQ(list[0]["currentQuantity"], 5);
  EXPECT_EQ(list[0]["notes"], "رصيد أولي");
  EXPECT_EQ(list[0]["employeeName"], "النظام");
  EXPECT_EQ(list[0]["serverApplied"], true);
  EXPECT_EQ(product["categories"], Record::array({"عام"}));
  EXPECT_EQ(product["status"], "active");
}

TEST_F(CatalogueTest, AnEditKeepsTheStoredStockAndRecordsTheDifferenceOnce) {
  const RecordId id = save(form("قهوة", "250", "7"))["id"].get<RecordId>();
  // Clearing the audit logs leaves only the entry the edit writes.
  store_->clear("auditLogs");
  const Record edited = save(form("قهوة", "260", "4"), id);
  EXPECT_EQ(edited["stock"], 4);
  EXPECT_EQ(edited["price"], 260);
  const auto list = movements(id);
  ASSERT_EQ(list.size(), 2u);
  // The edit records 4 − 7 = −3 against the stored 7.
  EXPECT_EQ(list[1]["quantityChange"], -3);
  EXPECT_EQ(list[1]["previousQuantity"], 7);
  EXPECT_EQ(list[1]["notes"], "تعديل يدوي للمخزون");
  const auto audits = store_->all("auditLogs");
  ASSERT_EQ(audits.size(), 1u);
  // rfind at position 0 returning 0 means the details start with "[low] ".
  EXPECT_EQ(audits[0]["details"].get<std::string>().rfind("[low] ", 0), 0u);

  // A weighed product keeps three decimals; an oversold one can be edited
  // without touching its negative stock.
  const RecordId weighed = save(form("جبنة", "90", "2.5", {{"isWeighed", true}, {"unit", "كجم"}}))["id"].get<RecordId>();
  EXPECT_EQ((*store_->get("products", weighed))["stock"], 2.5);
  // The stored stock is set to −2 directly. Saving −2 matches it, so there is no refusal and no
  // new movement, while −3 is refused as negative.
  store_->update("products", id, Record{{"stock", -2}});
  EXPECT_EQ(refusal(form("قهوة", "270", "-2"), id), "saved");
  EXPECT_EQ(movements(id).size(), 2u);
  EXPECT_EQ(refusal(form("قهوة", "270", "-3"), id), "المخزون لا يمكن أن يكون سالباً");
}

TEST_F(CatalogueTest, ACodeOfAnotherProductIsRefusedNamingIt) {
  const Record first = save(form("حليب", "50", "0", {{"extraBarcodes", {"A", "B"}}}));
  EXPECT_EQ(first["barcode"], "A");
  EXPECT_EQ(first["barcodes"], Record::array({"A", "B"}));
  EXPECT_EQ(refusal(form("لبن", "60", "0", {{"barcode", "B"}})), "الباركود B مستخدم في «حليب»");
  EXPECT_EQ(store_->count("products"), 1);

  EXPECT_EQ(findProductByKey(*store_, "B")->at("name"), "حليب");
  EXPECT_EQ(findProductByKey(*store_, "id-" + std::to_string(first["id"].get<RecordId>()))->at("name"), "حليب");
  // This product holds a renamed barcode plus the code it clashed on, so the key "Z" reaches it
  // through the conflict fallback.
  store_->add("products", Record{{"name", "مكرر"}, {"barcode", "Z__dup9"}, {"barcodeConflict", "Z"}});
  EXPECT_EQ(findProductByKey(*store_, "Z")->at("name"), "مكرر");
  // "id-x" carries no number, so no product is found.
  EXPECT_FALSE(findProductByKey(*store_, "id-x").has_value());
}

TEST_F(CatalogueTest, TheFirstFailingFieldIsRefusedByCodeAndNothingIsWritten) {
  struct Case {
    Record values;
    const char* code;
    const char* field;
  } cases[] = {
      {form("", "10", "1"), "required", "name"},
      {form(std::string(201, 'x').c_str(), "10", "1"), "too_long", "name"},
      {form("x", "-1", "1"), "negative", "price"},
      {form("x", "10", "-1"), "negative", "stock"},
      {form("x", "10", "1", {{"unit", ""}}), "required", "unit"},
      {form("x", "abc", "1"), "invalid_number", "price"},
      {form("x", "", "1"), "required", "price"},
      {form("x", "1e23", "1"), "invalid_number", "price"},
      {form("x", 1e23, "1"), "too_large", "price"},
      {form("x", "10", 1e30), "too_large", "stock"},
      {form("x", "10", "1", {{"wholesalePrice", "x"}}), "invalid_number", "wholesalePrice"},
      {form("x", "10", "1", {{"purchasePrice", "-3"}}), "negative", "purchasePrice"},
      {form("x", "10", "z"), "invalid_number", "stock"},
      {form("x", "10", "1", {{"minStockAlert", "-4"}}), "negative", "minStockAlert"},
      {form("x", "10", "1", {{"expiryDate", "2026-12-15"}}), "invalid_date", "expiryDate"},
  };
  // Every case must throw. Reaching ADD_FAILURE means the form was saved.
  for (const auto& c : cases) {
    try {
      save(c.values);
      ADD_FAILURE() << c.values.dump() << " saved";
    } catch (const UserError& error) {
      EXPECT_EQ(error.code(), c.code) << c.values.dump() << ": " << error.what();
      EXPECT_EQ(error.field(), c.field) << c.values.dump();
    }
  }
  // The refused forms left neither products nor movements behind.
  EXPECT_EQ(store_->count("products"), 0);
  EXPECT_EQ(store_->count("inventoryMovements"), 0);
  // The Arabic-Indic texts parse as 1500 and 2.5, and an expiry equal to today is accepted.
  EXPECT_EQ(refusal(form("x", "١٬٥٠٠", "٢٫٥", {{"expiryDate", "2026-12-16"}})), "saved");  // today, Arabic digits
  EXPECT_EQ(store_->all("products").at(0)["price"], 1500);
  EXPECT_EQ(store_->all("products").at(0)["stock"], 2.5);
}

TEST_F(CatalogueTest, MultiCurrencyPricesAreStoredInTheBaseCurrencyWithTheirAnchor) {
  ProductFormContext c = context();
  c.multiCurrency.enabled = true;
  const Record record = buildProductRecord(form("هاتف", "10", "1", {{"priceCurrency", "USD"}}), c);
  // With multi-currency enabled, 10 USD is stored as 1400 in the base currency under defaultRates,
  // and 10 is kept as the anchor.
  EXPECT_EQ(record["price"], 1400);
  EXPECT_EQ(record["priceAnchor"], 10);
  EXPECT_EQ(record["priceCurrency"], "USD");
  EXPECT_FALSE(buildProductRecord(form("هاتف", "10", "1"), context()).contains("priceAnchor"));
}

TEST(SkuTest, NumbersFollowTheLargestInUse) {
  struct Case {
    const char* type;
    const char* code;
    std::vector<std::string> existing;
    const char* expected;
  } cases[] = {
      {"general", "", {"GEN-0009", " GEN-0010 ", "GEN-12X"}, "GEN-0011"},
      {"electronics", "pho!", {}, "ELE-PHO-0001"},
      {"unknown", "abcdef", {"GEN-ABCD-0041"}, "GEN-ABCD-0042"},
  };
  // " GEN-0010 " counts after trimming and "GEN-12X" does not, so 11 follows, padded to four
  // digits. "pho!" loses its punctuation and is upper-cased, an unknown type falls back to GEN,
  // and "abcdef" is cut to "ABCD".
  for (const auto& c : cases) EXPECT_EQ(generateSku(c.type, c.code, c.existing), c.expected);
}

TEST(GtinTest, ChecksTheCheckDigit) {
  struct Case {
    const char* code;
    bool valid;
  } cases[] = {{"6291041500213", true}, {"6291041500214", false}, {"96385074", true},   {"036000291452", true},
               {"10614141000415", true}, {"12345", false},         {"62910415002a3", false}, {" 6291041500213 ", true}};
  // Codes of 8, 12, 13 and 14 digits pass. A changed last digit, a short code or a letter fails,
  // and surrounding spaces are accepted.
  for (const auto& c : cases) EXPECT_EQ(isValidGtin(c.code), c.valid) << c.code;
}

}  // namespace
}  // namespace kaveno::stock
