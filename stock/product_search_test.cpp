#include "stock/product_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "money/currency.h"
#include "stock/catalogue.h"
#include "stock/stock_change.h"
#include "store/change_capture.h"
#include "store/product_search_index.h"
#include "store/store.h"
#include "store/store_test_fixture.h"
#include "store/user_error.h"
#include "sync/cloud_client.h"
#include "sync/pull.h"

namespace kaveno::stock {
namespace {

using nlohmann::json;
using store::Record;
using store::RecordId;
using store::testing::ScratchFolder;

TEST(SearchNormalisation, FoldsTheSpellingsOfOneWordOntoOne) {
  struct Case {
    const char* typed;
    const char* normalised;
  } cases[] = {
      {"أحمد", "احمد"},
      {"إبريق", "ابريق"},
      {"آلة", "اله"},
      {"ٱلله", "الله"},
      {"مدرسة", "مدرسه"},
      {"حلوى", "حلوي"},
      {"مُحَمَّدٌ", "محمد"},
      {"هٰذا", "هذا"},
      {"كــــبير", "كبير"},
      {"٠١٢٣٤٥٦٧٨٩", "0123456789"},
      {"۰۱۲۳۴۵۶۷۸۹", "0123456789"},
      {"OIL-0001 Nescafé GOLD", "oil-0001 nescafé gold"},
      {"  زيت \t\n  زيتون  ", "زيت زيتون"},
      {"زيت\u00A0\u2009زيتون", "زيت زيتون"},
      {"زيت \u064E زيتون", "زيت زيتون"},   // a mark alone between spaces leaves one space
      {"\u200Fزيت\u200C", "زيت"},           // direction and joining marks
      {"مسؤول شاطئ", "مسؤول شاطئ"},        // hamza on waw and yaa stays
      {"İstanbul", "İstanbul"},              // only ASCII letters change case
      {"ab\xFF\xC3(c", "ab(c"},              // bytes that are not UTF-8
      {"\xE2\x80", ""},                      // a character cut short
      {"a\x01" "b", "a b"},                  // control characters separate words
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(store::normaliseSearchText(c.typed), c.normalised) << c.typed;
}

class ProductSearchTest : public ::testing::Test {
 protected:
  void SetUp() override { store_ = store::Store::open(folder_.file("shop.db")); }

  RecordId add(Record product) { return store_->add("products", std::move(product)); }

  ProductPage search(const std::string& text, std::int64_t offset = 0, std::int64_t limit = 100) {
    return searchProducts(*store_, ProductQuery{.text = text, .offset = offset, .limit = limit});
  }
  // The names of every product found, which the total must count.
  std::vector<std::string> names(const std::string& text) {
    const ProductPage page = search(text);
    std::vector<std::string> found;
    for (const Record& product : page.products) found.push_back(product.value("name", ""));
    EXPECT_EQ(page.total, static_cast<std::int64_t>(found.size())) << text;
    return found;
  }
  std::vector<RecordId> ids(const ProductPage& page) {
    std::vector<RecordId> found;
    for (const Record& product : page.products) found.push_back(product.at("id").get<RecordId>());
    return found;
  }

  ScratchFolder folder_;
  std::unique_ptr<store::Store> store_;
};

TEST_F(ProductSearchTest, FindsAProductByTheWaysItsNameCodesAndCategoriesAreTyped) {
  add({{"name", "زيت زيتون بكر"},
       {"barcode", "6281000000017"},
       {"barcodes", {"6281000000017", "5000000000042"}},
       {"sku", "OIL-0001"},
       {"category", "زيوت"},
       {"categories", {"زيوت", "مواد غذائية"}}});
  add({{"name", "دفتر مَدرسة الأطفال"}, {"barcode", 4006381333931}});  // a code stored as a number
  add({{"name", "حلوى بالفستق"}, {"barcode", "A1"}});
  add({{"name", "آلة حاسبة"}, {"barcode", "7__dup4"}, {"barcodeConflict", "777"}});
  add({{"name", "إبريق شاي"}, {"categories", {"أدوات منزلية"}}});
  add({{"name", "Nescafé Gold"}});

  struct Case {
    const char* query;
    std::vector<std::string> found;
  } cases[] = {
      {"مدرسة", {"دفتر مَدرسة الأطفال"}},
      {"مدرسه", {"دفتر مَدرسة الأطفال"}},
      {"الاطفال", {"دفتر مَدرسة الأطفال"}},
      {"حلوي", {"حلوى بالفستق"}},
      {"ألة حاسبه", {"آلة حاسبة"}},
      {"ابريق", {"إبريق شاي"}},
      {"زيتون زيت", {"زيت زيتون بكر"}},   // every word, in any order
      {"زيت 1", {}},                      // a short word must appear beside its neighbour
      {"NESCAF", {"Nescafé Gold"}},
      {"٦٢٨١٠٠٠٠٠٠٠١٧", {"زيت زيتون بكر"}},
      {"0000042", {"زيت زيتون بكر"}},      // part of the second barcode
      {"oil-0001", {"زيت زيتون بكر"}},
      {"4006381333931", {"دفتر مَدرسة الأطفال"}},
      {"777", {"آلة حاسبة"}},             // the code a clashing barcode was renamed from
      {"مواد غذائيه", {"زيت زيتون بكر"}},
      {"منزلية", {"إبريق شاي"}},
      {"a1", {"حلوى بالفستق"}},           // two characters: a code equal to them
      {"حل", {"حلوى بالفستق"}},           // two characters: names that start with them
      {"ا", {"إبريق شاي", "آلة حاسبة"}},  // by name once normalised: ابريق before اله
      {"يت", {}},                         // two characters inside a name find nothing
      {"قهوة", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(names(c.query), c.found);
  }
}

// Every query below finds products of all three groups; the order is worked
// out here from the rule and compared with pages of every size the pager
// could ask for.
TEST_F(ProductSearchTest, PagesFollowOneOrderCodesThenNamesStartingWithTheQueryThenTheRestByName) {
  std::vector<std::tuple<std::string, std::string, RecordId>> products;  // name, code, id
  const auto product = [&](const std::string& name, const std::string& code) {
    products.emplace_back(name, code, add({{"name", name}, {"barcode", code}}));
  };
  store_->transaction({"products"}, [&] {
    // 1,200 "علبة رقم n" find "رقم" (more than are sorted: the walk over the
    // names serves them) and 111 find "رقم 11" (sorted).
    for (int n = 1200; n >= 1; --n) product("علبة رقم " + std::to_string(n), "C" + std::to_string(n));
    product("علبة رقم 11", "D1");    // same name: the older id first
    product("رقم 11 خاص", "D2");     // starts with both queries
    product("ظرف", "رقم 11");        // a code equal to the second query
    product("رقم خاص", "D3");
    product("بطاقة", "رقم");         // a code equal to the first query
    product("عسل", "ع");             // a code equal to the one-letter query, and a name starting with it
  });

  struct Case {
    std::string query;
    bool byTrigrams;  // else by prefix: one or two characters
  } cases[] = {{"رقم", true}, {"رقم 11", true}, {"ع", false}};
  for (const Case& c : cases) {
    const std::string& query = c.query;
    SCOPED_TRACE(query);
    std::vector<std::tuple<int, std::string, RecordId>> expected;
    for (const auto& [name, code, id] : products) {
      const bool found = c.byTrigrams ? name.find(query) != std::string::npos || code.find(query) != std::string::npos
                                      : name.starts_with(query) || code == query;
      if (!found) continue;
      expected.emplace_back(code == query ? 0 : name.starts_with(query) ? 1 : 2, store::normaliseSearchText(name), id);
    }
    std::sort(expected.begin(), expected.end());
    std::vector<RecordId> order;
    for (const auto& entry : expected) order.push_back(std::get<2>(entry));
    ASSERT_GT(order.size(), 3u);

    for (const std::int64_t limit : {1, 7, 100}) {
      std::vector<RecordId> paged;
      for (std::int64_t offset = 0; offset < static_cast<std::int64_t>(order.size()); offset += limit) {
        const ProductPage page = search(query, offset, limit);
        EXPECT_EQ(page.total, static_cast<std::int64_t>(order.size()));
        ASSERT_EQ(page.products.size(), std::min<std::size_t>(limit, order.size() - offset));
        for (const RecordId id : ids(page)) paged.push_back(id);
      }
      EXPECT_EQ(paged, order) << "limit " << limit;
    }
    EXPECT_TRUE(search(query, static_cast<std::int64_t>(order.size())).products.empty());
  }
}

TEST_F(ProductSearchTest, WithoutAQueryEveryProductNewestFirst) {
  std::vector<RecordId> added;
  for (int n = 0; n < 5; ++n) added.push_back(add({{"name", "صنف " + std::to_string(n)}}));
  const ProductPage page = search("  ", 1, 2);
  EXPECT_EQ(page.total, 5);
  EXPECT_EQ(ids(page), (std::vector<RecordId>{added[3], added[2]}));
}

TEST_F(ProductSearchTest, RefusesALongQueryANegativeOffsetAndAnEmptyPageAndCapsTheLimit) {
  for (int n = 0; n < 120; ++n) add({{"name", "صنف " + std::to_string(n)}});
  struct Case {
    ProductQuery query;
    const char* field;
  } cases[] = {{{.text = std::string(kQueryCharacters + 1, 'a')}, "query"},
               {{.text = "صنف", .offset = -1}, "offset"},
               {{.text = "صنف", .limit = 0}, "limit"}};
  for (const Case& c : cases) {
    try {
      searchProducts(*store_, c.query);
      ADD_FAILURE() << c.field << " accepted";
    } catch (const UserError& error) {
      EXPECT_EQ(error.field(), c.field);
    }
  }
  EXPECT_EQ(search("صنف", 0, 1'000'000).products.size(), static_cast<std::size_t>(kMostProductsPerPage));
  EXPECT_EQ(search("", 0, 1'000'000).products.size(), static_cast<std::size_t>(kMostProductsPerPage));
}

// Answers the pull's one page of products, then an empty one.
class CloudPage final : public sync::HttpTransport {
 public:
  explicit CloudPage(json rows) : rows_(std::move(rows)) {}
  sync::HttpResponse send(const sync::HttpRequest&) override {
    sync::HttpResponse response;
    response.status = 200;
    response.body = std::exchange(rows_, json::array()).dump();
    return response;
  }

 private:
  json rows_;
};

TEST_F(ProductSearchTest, TheIndexFollowsEveryWriterOfAProduct) {
  ProductFormContext context;
  context.today = "2026-12-16";
  context.rates = money::defaultRates();
  const auto form = [](const char* name, const char* barcode) {
    return Record{{"name", name}, {"price", "100"}, {"stock", "4"}, {"unit", "قطعة"}, {"barcode", barcode}};
  };

  // The form: a new product, then an edit of its name and code.
  const RecordId tea =
      saveProduct(*store_, form("شاي أخضر", "111222"), std::nullopt, context, "سعاد")["id"].get<RecordId>();
  EXPECT_EQ(names("اخضر"), std::vector<std::string>{"شاي أخضر"});
  saveProduct(*store_, form("شاي أحمر", "333444"), tea, context, "سعاد");
  EXPECT_EQ(names("احمر"), std::vector<std::string>{"شاي أحمر"});
  EXPECT_TRUE(names("اخضر").empty());
  EXPECT_TRUE(names("111222").empty());
  EXPECT_EQ(names("333444"), std::vector<std::string>{"شاي أحمر"});

  // A sale's stock change leaves the entries as they were.
  StockChange sale;
  sale.productId = tea;
  sale.type = "sale";
  sale.change = -1;
  changeStock(*store_, sale);
  EXPECT_EQ(names("احمر"), std::vector<std::string>{"شاي أحمر"});

  // A write that rolls back leaves the index as it was.
  EXPECT_THROW(store_->transaction({"products"},
                                   [&] {
                                     store_->update("products", tea, Record{{"name", "قهوة"}});
                                     throw std::runtime_error("cancelled");
                                   }),
               std::runtime_error);
  EXPECT_TRUE(names("قهوة").empty());
  EXPECT_EQ(names("احمر"), std::vector<std::string>{"شاي أحمر"});

  // From the cloud: a realtime change, then a page of a pull that renames it
  // and brings another product.
  sync::applyCloudRow(*store_, "products",
                      json{{"local_id", 2'000'000'001}, {"data", {{"name", "سكر ناعم"}, {"sku", "SUG-1"}}}});
  EXPECT_EQ(names("سكر"), std::vector<std::string>{"سكر ناعم"});
  CloudPage answer(json::array(
      {json{{"local_id", 2'000'000'001}, {"synced_at", "2026-12-16T10:00:00Z"}, {"data", {{"name", "سكر خشن"}, {"sku", "SUG-1"}}}},
       json{{"local_id", 2'000'000'002}, {"synced_at", "2026-12-16T10:00:01Z"}, {"data", {{"name", "ملح طعام"}}}}}));
  sync::CloudClient cloud(sync::CloudConfig{"https://abcdefgh.supabase.co", "pk", ""}, [] { return std::string("t"); },
                          answer);
  sync::PullContext pull{*store_, cloud, "tenant-1"};
  EXPECT_EQ(sync::pullTable(pull, "products").applied, 2);
  EXPECT_EQ(names("sug-1"), std::vector<std::string>{"سكر خشن"});
  EXPECT_TRUE(names("ناعم").empty());
  EXPECT_EQ(names("ملح"), std::vector<std::string>{"ملح طعام"});

  // Deleted here, and by a tombstone from the cloud.
  store_->remove("products", tea);
  EXPECT_TRUE(names("احمر").empty());
  EXPECT_TRUE(names("333444").empty());
  sync::applyCloudRow(*store_, "products",
                      json{{"local_id", 2'000'000'002}, {"deleted_at", "2026-12-16T11:00:00Z"}, {"data", json::object()}});
  EXPECT_TRUE(names("ملح").empty());
  EXPECT_EQ(search("سكر").total, 1);
}

TEST(ProductSearchUpgrade, AnUpgradedDatabaseFindsTheProductsStoredBeforeIt) {
  ScratchFolder folder;
  {
    auto old = store::Store::open(folder.file("shop.db"), store::StoreOptions{.schemaVersion = 64});
    store::SyncHooksPause pause(*old);
    old->add("products", Record{{"name", "قهوة عربية"}, {"barcode", "900"}, {"categories", {"مشروبات"}}});
    old->add("products", Record{{"name", "هيل مطحون"}, {"sku", "CARD-2"}});
    old->add("products", Record{{"sku", "NONAME"}});
  }
  auto store = store::Store::open(folder.file("shop.db"));
  const auto found = [&](const std::string& text) {
    const ProductPage page = searchProducts(*store, {.text = text});
    std::vector<std::string> names;
    for (const Record& product : page.products) names.push_back(product.value("name", "-"));
    EXPECT_EQ(page.total, static_cast<std::int64_t>(names.size())) << text;
    return names;
  };
  EXPECT_EQ(found("قهوه"), std::vector<std::string>{"قهوة عربية"});
  EXPECT_EQ(found("مشروبات"), std::vector<std::string>{"قهوة عربية"});
  EXPECT_EQ(found("card-2"), std::vector<std::string>{"هيل مطحون"});
  EXPECT_EQ(found("noname"), std::vector<std::string>{"-"});
  EXPECT_EQ(found("900"), std::vector<std::string>{"قهوة عربية"});

  // The triggers came with the index: a later write is found too.
  store->add("products", Record{{"name", "قهوة تركية"}});
  EXPECT_EQ(found("قهوة"), (std::vector<std::string>{"قهوة تركية", "قهوة عربية"}));
}

}  // namespace
}  // namespace kaveno::stock
