// Figures of product search and the stock report beside their floors:
//  - searchProducts (first pages of 50, records and total included) among
//    100,000 products with Arabic names, p50 and p99 per kind of query —
//    spelling variants of alef, taa marbuta and alef maqsura, prefixes of one
//    or two characters, codes, queries that find nothing (target: p99 under
//    5 ms) — beside a bare FTS5 query over the same index (its first 50
//    rows, no order, no total) and a LIKE scan over the same normalised names
//    with its count (what a pager needs without the index);
//  - what the index costs a writer: adding products and changing a
//    product's stock with the index (schema 65) and without it (schema 64);
//  - the stock report over 100,000 products and 1,000,000 movements (100,000
//    sales of 10 lines, each line with its movement) beside its floor, the
//    same reading in bare SQL (the products' fields and the units sold kept
//    beside the sales), and beside what it cost to sum every sale line
//    instead (target: under 1 s);
//  - what keeping the units sold costs: a sale written with the triggers
//    (schema 66) and without them (schema 65), and the recount the upgrade
//    runs over the 100,000 sales.
// Times vary with the machine; this program prints them and asserts nothing.
// --report-only leaves out the search and the product writers.

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "stock/product_search.h"
#include "store/product_search_index.h"
#include "stock/stock_report.h"
#include "store/change_capture.h"
#include "store/id_band.h"
#include "store/product_units_sold.h"
#include "store/random_source.h"
#include "store/store.h"

namespace {

using kaveno::store::Record;
using kaveno::store::RecordId;
using kaveno::store::Store;
using Clock = std::chrono::steady_clock;

// Builds a store in a scratch folder, fills it with 100,000 generated grocery products, then
// prints timings. searchProducts runs beside two SQLite floors read through a separate read-only
// connection (Floors). Fresh stores at two schema versions time product writes, and sale writes
// with and without the units-sold triggers. The stock report runs beside its bare SQL, a sum over
// sale lines and a full record read. main fixes the order: catalogue, search, writers, then sales
// and movements added to the catalogue store just before the report. Fixed seeds make each run
// build the same data.
constexpr int kProducts = 100'000;
constexpr int kSales = 100'000;
constexpr int kLinesPerSale = 10;
// Each query runs once per round, in shuffled order, so every query gets 100 searchProducts
// samples.
constexpr int kRounds = 100;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }
double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Spread {
  double p50;
  double p99;
};

// Sorts a copy and reads index q * (n - 1), truncated: with 100 samples p50 is sorted[49] and p99
// is sorted[98].
Spread spread(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) { return samples[static_cast<std::size_t>(q * (samples.size() - 1))]; };
  return {at(0.50), at(0.99)};
}

// Feeds reserveIdBand the same number every time, so the band it reserves does not depend on a
// random draw.
class FixedBand final : public kaveno::store::RandomSource {
 public:
  std::uint32_t nextU32() override { return 2; }
};

// mkdtemp replaces the XXXXXX in place and creates the folder; the path is built from the returned
// pointer while pattern still holds it.
std::filesystem::path scratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kaveno-search-bench-XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

// Opens a store at the given schema version (the current one by default) and reserves an id band
// before any record is added.
std::unique_ptr<Store> openStore(const std::filesystem::path& file, int version = kaveno::store::kSchemaVersion) {
  auto store = Store::open(file, kaveno::store::StoreOptions{.schemaVersion = version});
  FixedBand band;
  kaveno::store::reserveIdBand(*store, band);
  return store;
}

// ---------------------------------------------------------------- a catalogue

struct Kind {
  // A base product name and the category it belongs to.
  const char* name;
  const char* category;
};

// Written as shops write them: hamza on the alef or not, taa marbuta, alef
// maqsura, now and then a diacritic.
const Kind kKinds[] = {
    {"زيت زيتون", "مواد غذائية"},    {"زيت ذرة", "مواد غذائية"},      {"أرز بسمتي", "مواد غذائية"},
    {"أرز مصري", "مواد غذائية"},     {"سكر ناعم", "مواد غذائية"},      {"قهوة عربية", "مشروبات"},
    {"قهوة تركية", "مشروبات"},       {"شاي أخضر", "مشروبات"},          {"حلوى بالسمسم", "حلويات"},
    {"مُربّى مشمش", "حلويات"},        {"معكرونة", "مواد غذائية"},       {"عدس أحمر", "مواد غذائية"},
    {"حمص حب", "مواد غذائية"},       {"طحينة", "مواد غذائية"},         {"حليب بودرة", "ألبان وأجبان"},
    {"جبنة بيضاء", "ألبان وأجبان"},  {"لبنة", "ألبان وأجبان"},         {"زبدة", "ألبان وأجبان"},
    {"عسل طبيعي", "مواد غذائية"},    {"تونة", "معلبات"},               {"سردين", "معلبات"},
    {"صابون", "منظفات"},             {"شامبو", "منظفات"},              {"معجون أسنان", "منظفات"},
    {"مناديل", "منظفات"},            {"إسفنج جلي", "منظفات"},          {"منظف أرضيات", "منظفات"},
    {"كلور", "منظفات"},              {"مسحوق غسيل", "منظفات"},         {"بسكويت", "حلويات"},
    {"كعك", "حلويات"},               {"شوكولاتة", "حلويات"},           {"عصير برتقال", "مشروبات"},
    {"مياه معدنية", "مشروبات"},      {"بهارات مشكلة", "بهارات"},       {"كمون", "بهارات"},
    {"فلفل أسود", "بهارات"},         {"قرفة", "بهارات"},               {"زعتر", "بهارات"},
    {"آيس كريم", "حلويات"},          {"ذرة حلوة", "معلبات"},           {"فاصولياء", "معلبات"},
    {"بازلاء", "معلبات"},            {"صلصة طماطم", "معلبات"},         {"كاتشب", "معلبات"},
    {"مايونيز", "معلبات"},           {"خل", "مواد غذائية"},            {"دقيق", "مواد غذائية"},
    {"نشاء", "مواد غذائية"},         {"فول مدمس", "معلبات"},           {"بيض", "ألبان وأجبان"},
    {"دجاج مجمد", "لحوم"},           {"لحم مفروم", "لحوم"},            {"سمك فيليه", "لحوم"},
    {"مكسرات مشكلة", "مكسرات"},      {"لوز", "مكسرات"},                {"فستق حلبي", "مكسرات"},
    {"تمر", "مكسرات"},               {"زبيب", "مكسرات"},               {"مشروب طاقة", "مشروبات"},
};
// Optional middle word of a name, added to about six names in ten.
const char* const kQualities[] = {"ممتاز", "فاخر", "اقتصادي", "عضوي", "بلدي", "خفيف", "كامل الدسم",
                                  "قليل الدسم", "بالنكهة الأصلية", "حار", "مدخن", "طازج", "مجفف", "عائلي"};
// Every name carries one brand, then one size from the list below.
const char* const kBrands[] = {"العافية", "الوادي", "النخيل", "الربيع", "الشام",  "حلب",   "الأمل",
                               "النور",   "السلام", "الفجر",  "المراعي", "الروابي", "الصافي", "الذهبي",
                               "الملكي",  "الريف",  "الجبل",  "البحر",   "الأصيل", "الهدى",  "الضيعة",
                               "إدلب",    "درعا",   "الساحل", "المها"};
const char* const kSizes[] = {"50 غ",  "100 غ",  "200 غ",  "250 غ", "400 غ", "500 غ", "750 غ", "1 كغ", "2 كغ",
                              "5 كغ",  "1 لتر",  "1.5 لتر", "2 لتر", "4 لتر", "6 قطع", "12 قطعة", "24 قطعة"};

// Modulo pick: each call takes one number from the generator, so the data depends on the order of
// calls as well as the seed.
template <class T, std::size_t N>
const T& pick(std::mt19937& random, const T (&list)[N]) {
  return list[random() % N];
}

// Barcodes and skus by product index, used later to build code queries.
struct Catalogue {
  std::vector<std::string> barcodes;
  std::vector<std::string> skus;
};

// Builds a name from kind, optional quality, brand and size, then a 13-digit barcode starting 621.
// The sku is GRO- plus the index in five digits: i = 42 gives GRO-00042. Prices and stock cycle
// with i: i = 705 gives price 1505, wholesale 1305, stock 1005. Every twentieth product (i % 20 ==
// 0) is hidden, 5,000 of the 100,000.
Record productRecord(std::mt19937& random, int i, Catalogue& catalogue, std::set<std::string>& taken) {
  const Kind& kind = pick(random, kKinds);
  std::string name = kind.name;
  if (random() % 10 < 6) name += std::string(" ") + pick(random, kQualities);
  name += std::string(" ") + pick(random, kBrands) + " " + pick(random, kSizes);
  std::string barcode;
  do {
    barcode = "621";
    // Ten random digits follow the prefix; a barcode already in taken is drawn again, so each
    // barcode belongs to one product.
    for (int d = 0; d < 10; ++d) barcode += static_cast<char>('0' + random() % 10);
  } while (!taken.insert(barcode).second);
  char sku[16];
  std::snprintf(sku, sizeof sku, "GRO-%05d", i);
  catalogue.barcodes.push_back(barcode);
  catalogue.skus.emplace_back(sku);
  return Record{{"name", name},
                {"barcode", barcode},
                {"barcodes", Record::array({barcode})},
                {"sku", sku},
                {"category", kind.category},
                {"categories", Record::array({kind.category})},
                {"price", 1500 + i % 700},
                {"wholesalePrice", 1100 + i % 500},
                {"stock", 1'000 + i % 50},
                {"minStockAlert", 10},
                {"unit", "قطعة"},
                {"status", i % 20 == 0 ? "hidden" : "active"},
                {"productType", "grocery"}};
}

// Adds the catalogue in transactions of 10,000, without queue entries, as a
// first download would; returns the time per product.
double fillCatalogue(Store& store, Catalogue& catalogue, std::vector<RecordId>& ids) {
  // The pause lasts until the function returns, covering every batch.
  kaveno::store::SyncHooksPause pause(store);
  std::mt19937 random(17);
  std::set<std::string> taken;
  const auto start = Clock::now();
  // Ten transactions of 10,000; ids grow in insertion order, so ids[i] and catalogue.barcodes[i]
  // describe the same product.
  for (int batch = 0; batch < kProducts; batch += 10'000) {
    store.transaction({"products"}, [&] {
      for (int i = batch; i < batch + 10'000; ++i) ids.push_back(store.add("products", productRecord(random, i, catalogue, taken)));
    });
  }
  // The time per product includes the index maintenance the store does on each add.
  return micros(Clock::now() - start) / kProducts;
}

// ---------------------------------------------------------------- search

struct QueryKind {
  std::string title;
  std::vector<std::string> queries;
  bool trigrams = true;  // the floors take queries of three characters or more
};

// Codes are 20 whole barcodes, 10 lower-cased skus and 5 six-digit slices, drawn with seed 5.
// Prefix queries set trigrams to false; every other kind keeps the default true.
std::vector<QueryKind> queryKinds(const Catalogue& catalogue) {
  std::mt19937 random(5);
  QueryKind codes{"codes (whole barcodes, skus, 6 digits of a barcode)", {}};
  for (int i = 0; i < 20; ++i) codes.queries.push_back(catalogue.barcodes[random() % catalogue.barcodes.size()]);
  for (int i = 0; i < 10; ++i) {
    std::string sku = catalogue.skus[random() % catalogue.skus.size()];
    // tolower is given an unsigned char, the range it accepts; only ASCII letters change, so
    // GRO-00042 becomes gro-00042.
    std::transform(sku.begin(), sku.end(), sku.begin(), [](unsigned char c) { return std::tolower(c); });
    codes.queries.push_back(sku);
  }
  // substr(4, 6) takes characters 4 to 9 of the 13, all inside the random part, never the 621
  // prefix.
  for (int i = 0; i < 5; ++i) codes.queries.push_back(catalogue.barcodes[random() % catalogue.barcodes.size()].substr(4, 6));
  return {
      {"spelling variants (alef forms, taa marbuta, alef maqsura, diacritics)",
       {"قهوة", "قهوه", "أرز", "ارز", "حلوى", "حلوي", "إسفنج", "اسفنج", "آيس كريم", "ايس كريم", "مُربّى", "مربي",
        "العافية", "العافيه", "زيت زيتون", "بالنكهة الأصلية", "طحينه الأصيل", "قليل الدسم المراعي"}},
      {"prefixes of one or two characters", {"ز", "زي", "ق", "قه", "م", "حل", "أ", "إس", "ع", "شا"}, false},
      codes,
      {"queries that find nothing", {"كمبيوتر محمول", "طابعة ليزر", "xyzzy", "٩٩٩٩٩٩٩٩٩٩٩٩٩"}},
  };
}

// The floors, on a read-only connection of their own.
class Floors {
 public:
  // fts_ asks the FTS5 table for the first 50 rowids of a phrase, with no ORDER BY and no total.
  // like_ counts the non-code keys containing the text; a leading % keeps SQLite from using an
  // index, so every key is read.
  explicit Floors(const std::filesystem::path& file) {
    sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_exec(db_, "PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);  // as the store's
    sqlite3_prepare_v2(db_, "SELECT rowid FROM productSearch WHERE productSearch MATCH ?1 LIMIT 50", -1, &fts_, nullptr);
    sqlite3_prepare_v2(db_, "SELECT count(*) FROM productSearchKeys WHERE isCode = 0 AND key LIKE ?1", -1, &like_,
                       nullptr);
  }
  ~Floors() {
    sqlite3_finalize(fts_);
    sqlite3_finalize(like_);
    sqlite3_close(db_);
  }

  // The first 50 rows of the phrase, in the index's own order.
  double fullText(const std::string& normalised) {
    // Double quotes make FTS5 read the whole text, spaces included, as one phrase.
    const std::string phrase = "\"" + normalised + "\"";
    const auto start = Clock::now();
    // Binding, and the copy SQLITE_TRANSIENT makes, fall inside the timed span.
    sqlite3_bind_text(fts_, 1, phrase.data(), static_cast<int>(phrase.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(fts_) == SQLITE_ROW) rows_ += sqlite3_column_int64(fts_, 0) > 0;
    // Reset lets the statement be bound and stepped again on the next call.
    sqlite3_reset(fts_);
    return micros(Clock::now() - start);
  }

  // Every normalised name read and compared, and counted.
  double likeScan(const std::string& normalised) {
    // "%text%" matches the text anywhere in a key.
    const std::string pattern = "%" + normalised + "%";
    const auto start = Clock::now();
    sqlite3_bind_text(like_, 1, pattern.data(), static_cast<int>(pattern.size()), SQLITE_TRANSIENT);
    // count(*) always yields one row, so one step reads the whole result.
    if (sqlite3_step(like_) == SQLITE_ROW) rows_ += sqlite3_column_int64(like_, 0);
    sqlite3_reset(like_);
    return micros(Clock::now() - start);
  }

  // Accumulated results of both floors, printed at the end as the floor rows read.
  std::int64_t rows() const { return rows_; }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* fts_ = nullptr;
  sqlite3_stmt* like_ = nullptr;
  std::int64_t rows_ = 0;
};

// For each kind, 100 rounds of shuffled queries, each timed through searchProducts and then
// normalised for the floors. FTS runs every round for trigram kinds, LIKE only in the first 5
// rounds: the 18 spelling queries give 1,800 search and FTS samples and 90 LIKE samples.
void searchFigures(Store& store, const std::filesystem::path& file, const Catalogue& catalogue) {
  const std::vector<QueryKind> kinds = queryKinds(catalogue);
  Floors floors(file);
  std::vector<double> all;
  std::printf("search among %d products, first pages of 50 (records and total included), %d rounds:\n", kProducts,
              kRounds);
  std::printf("  %-72s %20s %20s %22s\n", "", "searchProducts", "bare FTS5 (floor)", "LIKE scan + count");
  for (const QueryKind& kind : kinds) {
    std::vector<double> samples, fts, like;
    std::map<std::string, std::vector<double>> byQuery;
    std::int64_t found = 0;
    // Seed 3 for every kind, so each kind's shuffles follow the same sequence.
    std::mt19937 random(3);
    std::vector<std::string> order = kind.queries;
    for (int round = 0; round < kRounds; ++round) {
      std::shuffle(order.begin(), order.end(), random);
      for (const std::string& query : order) {
        const auto start = Clock::now();
        const auto page = kaveno::stock::searchProducts(store, {.text = query, .limit = 50});
        samples.push_back(micros(Clock::now() - start));
        byQuery[query].push_back(samples.back());
        // page.total is the full match count, not just the 50 returned.
        found += page.total;
        // The floors get the same normalised text the index holds.
        const std::string normalised = kaveno::store::normaliseSearchText(query);
        if (kind.trigrams) fts.push_back(floors.fullText(normalised));
        if (round < 5) like.push_back(floors.likeScan(normalised));
      }
    }
    all.insert(all.end(), samples.begin(), samples.end());
    const Spread s = spread(samples);
    const Spread l = spread(like);
    // Stays a dash for kinds without FTS samples, the prefix queries.
    char floor[64] = "—";
    if (!fts.empty()) {
      const Spread f = spread(fts);
      std::snprintf(floor, sizeof floor, "%7.0f / %7.0f µs", f.p50, f.p99);
    }
    std::printf("  %-72s %7.0f / %7.0f µs %20s %8.0f / %8.0f µs\n", kind.title.c_str(), s.p50, s.p99, floor, l.p50,
                l.p99);
    std::string slowest;
    double slowestP99 = 0;
    // The slowest query by its own p99; a query drawn twice among the codes shares one entry here.
    for (const auto& [query, times] : byQuery) {
      if (const double p99 = spread(times).p99; p99 > slowestP99) slowest = query, slowestP99 = p99;
    }
    std::printf("      (%zu queries, %.0f products found per query on average; slowest \"%s\", p99 %.0f µs)\n",
                kind.queries.size(), static_cast<double>(found) / static_cast<double>(samples.size()), slowest.c_str(),
                slowestP99);
  }
  // All kinds pooled into one spread.
  const Spread s = spread(all);
  std::printf("  every search: p50 %.0f µs, p99 %.0f µs  (target: p99 under 5,000 µs)   [p50 / p99]\n", s.p50, s.p99);

  // Deeper pages of a query that finds many products.
  std::vector<double> deep;
  // 20 rounds of three offsets with pages of 50: offset / 50 + 1 gives pages 2, 5 and 21; 60
  // samples.
  for (int round = 0; round < 20; ++round) {
    for (const std::int64_t offset : {50, 200, 1000}) {
      const auto start = Clock::now();
      kaveno::stock::searchProducts(store, {.text = "العافيه", .offset = offset, .limit = 50});
      deep.push_back(micros(Clock::now() - start));
    }
  }
  const Spread d = spread(deep);
  std::printf("  pages 2, 5 and 21 of \"العافيه\": p50 %.0f µs, p99 %.0f µs\n", d.p50, d.p99);
  std::printf("  (floor rows read: %lld)\n", static_cast<long long>(floors.rows()));
}

// ---------------------------------------------------------------- writers

// Adding products and changing a product's stock (what each line of a sale
// does), with the index (schema 65) and without it (schema 64): one by one,
// each its own durable transaction, and 1,000 to a transaction (a page of a
// pull), where the work shows instead of the disk's flush.
void writerFigures(const std::filesystem::path& folder) {
  std::printf("what the index costs a writer:\n");
  // The current schema first, then the version just before the index; each pass gets a new file,
  // so the two share no data.
  for (const int version : {kaveno::store::kSchemaVersion, kaveno::store::kProductSearchVersion - 1}) {
    auto store = openStore(folder / ("writers-" + std::to_string(version) + ".db"), version);
    // The same seed for both versions, so both stores get identical products.
    std::mt19937 random(23);
    std::set<std::string> taken;
    Catalogue catalogue;
    std::vector<double> adds, stock;
    std::vector<RecordId> ids;
    // 1,000 single adds; each record is built before its timer starts, and the checkpoint after
    // every 200th runs outside the timing.
    for (int i = 0; i < 1'000; ++i) {
      Record product = productRecord(random, i, catalogue, taken);
      const auto start = Clock::now();
      ids.push_back(store->add("products", std::move(product)));
      adds.push_back(micros(Clock::now() - start));
      if (i % 200 == 199) store->checkpoint();
    }
    for (int i = 0; i < 1'000; ++i) {
      const auto start = Clock::now();
      // Changes only the stock of a product drawn from those added so far.
      store->update("products", ids[random() % ids.size()], Record{{"stock", 500 + i}});
      stock.push_back(micros(Clock::now() - start));
      if (i % 200 == 199) store->checkpoint();
    }
    std::vector<Record> batch;
    // 20,000 more records built before the timer; their indices start at 1,000 so skus continue.
    for (int i = 1'000; i < 21'000; ++i) batch.push_back(productRecord(random, i, catalogue, taken));
    auto start = Clock::now();
    // Twenty transactions of 1,000; the figure is the total divided by 20,000.
    for (std::size_t at = 0; at < batch.size(); at += 1'000) {
      store->transaction({"products"}, [&] {
        for (std::size_t i = at; i < at + 1'000; ++i) ids.push_back(store->add("products", batch[i]));
      });
    }
    const double bulkAdd = micros(Clock::now() - start) / static_cast<double>(batch.size());
    store->checkpoint();
    start = Clock::now();
    // Twenty transactions of 1,000 stock changes each, divided by 20,000 below.
    for (int round = 0; round < 20; ++round) {
      store->transaction({"products"}, [&] {
        for (int i = 0; i < 1'000; ++i) store->update("products", ids[random() % ids.size()], Record{{"stock", round * 1'000 + i}});
      });
    }
    const double bulkStock = micros(Clock::now() - start) / 20'000;
    std::printf("  schema %d %-22s one by one: add %5.0f µs, stock %5.0f µs (p50);  1,000 a transaction: add %5.0f µs, "
                "stock %4.0f µs a product\n",
                version, version >= kaveno::store::kProductSearchVersion ? "(with the index):" : "(without it, floor):",
                spread(adds).p50, spread(stock).p50, bulkAdd, bulkStock);
  }
}

// ---------------------------------------------------------------- stock report

void addSalesAndMovements(Store& store, const std::vector<RecordId>& products) {
  // Twenty transactions of 5,000 sales. Each sale has 10 lines on random catalogue products with
  // quantity 1 to 3, followed by one movement per line, giving 100,000 sales and 1,000,000
  // movements.
  kaveno::store::SyncHooksPause pause(store);
  std::mt19937 random(29);
  for (int batch = 0; batch < kSales; batch += 5'000) {
    store.transaction({"sales", "inventoryMovements"}, [&] {
      for (int s = batch; s < batch + 5'000; ++s) {
        Record items = Record::array();
        std::vector<RecordId> lines;
        for (int l = 0; l < kLinesPerSale; ++l) {
          // A product may appear on more than one line of a sale.
          const RecordId product = products[random() % products.size()];
          lines.push_back(product);
          items.push_back(Record{{"productId", product},
                                 {"productName", "منتج"},
                                 {"quantity", 1 + static_cast<int>(random() % 3)},
                                 {"price", 1500},
                                 {"unitName", "قطعة"}});
        }
        // The sale is added before its movements because they carry its id as referenceId.
        const RecordId sale = store.add("sales", Record{{"date", "2026-05-01T09:30:00.000Z"},
                                                         {"invoiceCode", "INV-" + std::to_string(s)},
                                                         {"total", 15'000},
                                                         {"paymentMethod", "cash"},
                                                         {"items", items},
                                                         {"status", "completed"}});
        for (std::size_t l = 0; l < lines.size(); ++l) {
          store.add("inventoryMovements", Record{{"productId", lines[l]},
                                                 {"type", "sale"},
                                                 {"quantityChange", -items[l]["quantity"].get<int>()},
                                                 {"date", "2026-05-01T09:30:00.000Z"},
                                                 {"referenceId", sale},
                                                 {"employeeName", "المدير"}});
        }
      }
    });
  }
}

// The report's reading in bare SQL: the fields of every active product and
// its units sold from the table beside the sales, summed here.
const std::string kReportFloorSql =
    "SELECT ifnull(doc ->> '$.wholesalePrice', 0) * ifnull(doc ->> '$.stock', 0), "
    "ifnull(doc ->> '$.price', 0) * ifnull(doc ->> '$.stock', 0), ifnull(doc ->> '$.stock', 0) <= 0, "
    "doc ->> '$.name', doc ->> '$.barcode', doc ->> '$.sku', doc ->> '$.unit', doc ->> '$.minStockAlert', " +
    kaveno::store::unitsSoldOf("sold") +
    " FROM products LEFT JOIN productUnitsSold AS sold ON sold.productId = products.id "
    "WHERE ifnull(doc ->> '$.status', 'active') IN ('active', '')";
// What the figures cost without that table: every sale line's quantity
// summed per product.
const char* const kUnitsSoldFromSalesSql = R"(
SELECT json_extract(line.value, '$.productId'), sum(json_extract(line.value, '$.quantity'))
FROM sales, json_each(sales.doc, '$.items') AS line GROUP BY 1)";

double median(std::vector<double> samples) { return spread(std::move(samples)).p50; }

// Five rounds each time stockReport and then the floor query; the first three also sum every sale
// line. A read-write connection of its own is needed for BEGIN IMMEDIATE and the recount below.
void reportFigures(Store& store, const std::filesystem::path& file) {
  std::vector<double> report, floor, fromSales, fill;
  double units = 0;
  std::size_t rows = 0;
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_exec(db, "PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);
  sqlite3_stmt* floorRead = nullptr;
  sqlite3_stmt* sold = nullptr;
  sqlite3_prepare_v2(db, kReportFloorSql.c_str(), -1, &floorRead, nullptr);
  sqlite3_prepare_v2(db, kUnitsSoldFromSalesSql, -1, &sold, nullptr);
  double floorUnits = 0;
  double salesUnits = 0;
  std::int64_t floorRows = 0;
  for (int round = 0; round < 5; ++round) {
    auto start = Clock::now();
    const kaveno::stock::StockReport built = kaveno::stock::stockReport(store);
    report.push_back(millis(Clock::now() - start));
    // rows and units are replaced each round; the printed values come from the last one.
    rows = built.rows.size();
    units = 0;
    for (const auto& row : built.rows) units += row.unitsSold;

    start = Clock::now();
    floorRows = 0;
    floorUnits = 0;
    while (sqlite3_step(floorRead) == SQLITE_ROW) {
      ++floorRows;
      // Column 8 is the units-sold expression, the ninth column after the eight product fields.
      floorUnits += sqlite3_column_double(floorRead, 8);
    }
    sqlite3_reset(floorRead);
    floor.push_back(millis(Clock::now() - start));

    if (round < 3) {
      start = Clock::now();
      salesUnits = 0;
      while (sqlite3_step(sold) == SQLITE_ROW) salesUnits += sqlite3_column_double(sold, 1);
      sqlite3_reset(sold);
      fromSales.push_back(millis(Clock::now() - start));
    }
  }
  // The upgrade's recount over every sale, rolled back.
  for (int round = 0; round < 3; ++round) {
    // BEGIN IMMEDIATE takes the write lock before the timer starts; the ROLLBACK below discards
    // the recount, so each round starts from the same table and the data is unchanged.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    const auto start = Clock::now();
    const int rc = sqlite3_exec(db, kaveno::store::productUnitsSoldFillSql().c_str(), nullptr, nullptr, nullptr);
    fill.push_back(millis(Clock::now() - start));
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    // A failed recount is printed, and its time still counts.
    if (rc != SQLITE_OK) std::printf("  (recount failed: %s)\n", sqlite3_errmsg(db));
  }
  sqlite3_finalize(floorRead);
  sqlite3_finalize(sold);
  // Closed before the record read, so only the store's own connection is used below.
  sqlite3_close(db);
  // What reading the products as records costs, as the report once did.
  std::vector<double> readProducts;
  for (int round = 0; round < 3; ++round) {
    const auto start = Clock::now();
    // The result is discarded; the time covers building every product as a record.
    store.all("products");
    readProducts.push_back(millis(Clock::now() - start));
  }
  const Spread r = spread(report);
  std::printf("stock report over %d products, %d sales of %d lines and %lld movements, 5 runs:\n", kProducts, kSales,
              kLinesPerSale, static_cast<long long>(store.count("inventoryMovements")));
  std::printf("  stockReport:              median %6.0f ms, slowest %6.0f ms  (target: under 1,000 ms)\n", r.p50,
              report.empty() ? 0.0 : *std::max_element(report.begin(), report.end()));
  std::printf("  bare SQL floor (the same reading): median %6.0f ms\n", median(floor));
  std::printf("  without the units sold kept: summing every sale line alone %.0f ms, reading every product as a record %.0f ms "
              "(medians)\n",
              median(fromSales), median(readProducts));
  std::printf("  the upgrade's recount of the units sold over %d sales: median %.0f ms\n", kSales, median(fill));
  // The floor keeps active, empty or missing status, so the hidden products drop out: 95,000 rows
  // with productRecord's every twentieth hidden. The sum over sale lines counts hidden products
  // too.
  std::printf("  active products %zu / %lld, units sold %.0f / %.0f (report / floor); %.0f summed over every sale line "
              "(hidden products' sales too)\n",
              rows, static_cast<long long>(floorRows), units, floorUnits, salesUnits);
}

// A sale of 10 lines written with the triggers that keep the units sold
// (schema 66) and without them (schema 65): one by one, each its own durable
// transaction, and 1,000 to a transaction, where the work shows instead of
// the disk's flush.
void saleWriterFigures(const std::filesystem::path& folder) {
  std::printf("what keeping the units sold costs a sale:\n");
  // The version with the triggers first, then the one before; each pass gets a new file.
  for (const int version : {kaveno::store::kProductUnitsSoldVersion, kaveno::store::kProductUnitsSoldVersion - 1}) {
    auto store = openStore(folder / ("sales-" + std::to_string(version) + ".db"), version);
    // Held for the whole pass, so these sales leave no queue entries.
    kaveno::store::SyncHooksPause pause(*store);
    std::mt19937 random(31);
    const auto saleRecord = [&](int s) {
      Record items = Record::array();
      for (int l = 0; l < kLinesPerSale; ++l) {
        // Product ids 1 to 2,000 are used as they are; this store holds no products.
        items.push_back(Record{{"productId", 1 + static_cast<RecordId>(random() % 2'000)},
                               {"productName", "منتج"},
                               {"quantity", 1 + static_cast<int>(random() % 3)},
                               {"price", 1500},
                               {"unitName", "قطعة"}});
      }
      return Record{{"date", "2026-05-01T09:30:00.000Z"}, {"invoiceCode", "INV-" + std::to_string(s)},
                    {"total", 15'000}, {"paymentMethod", "cash"}, {"items", items}, {"status", "completed"}};
    };
    std::vector<double> one;
    // 500 single sales timed one by one; the checkpoint after every 100th is outside the timing.
    for (int s = 0; s < 500; ++s) {
      Record sale = saleRecord(s);
      const auto start = Clock::now();
      store->add("sales", std::move(sale));
      one.push_back(micros(Clock::now() - start));
      if (s % 100 == 99) store->checkpoint();
    }
    std::vector<Record> batch;
    // 20,000 sales built up front, then added in twenty transactions of 1,000; the figure is per
    // sale.
    for (int s = 500; s < 20'500; ++s) batch.push_back(saleRecord(s));
    const auto start = Clock::now();
    for (std::size_t at = 0; at < batch.size(); at += 1'000) {
      store->transaction({"sales"}, [&] {
        for (std::size_t i = at; i < at + 1'000; ++i) store->add("sales", batch[i]);
      });
    }
    const double bulk = micros(Clock::now() - start) / static_cast<double>(batch.size());
    std::printf("  schema %d %-26s one by one: %5.0f µs (p50);  1,000 a transaction: %4.0f µs a sale\n", version,
                version >= kaveno::store::kProductUnitsSoldVersion ? "(units sold kept):" : "(without, floor):",
                spread(one).p50, bulk);
  }
}

}  // namespace

// Only the first argument is read, and any other value runs everything. --search-only skips the
// writers and the report; --report-only still times the sale writers.
int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const bool searchOnly = argc > 1 && std::string(argv[1]) == "--search-only";
  const bool reportOnly = argc > 1 && std::string(argv[1]) == "--report-only";
  const std::filesystem::path folder = scratchFolder();
  std::printf("== product search and stock report (%s)\n", folder.c_str());
  {
    const std::filesystem::path file = folder / "catalogue.db";
    auto store = openStore(file);
    Catalogue catalogue;
    std::vector<RecordId> ids;
    const auto start = Clock::now();
    // perProduct covers the adds alone, while the printed total also includes the inner setup.
    const double perProduct = fillCatalogue(*store, catalogue, ids);
    std::printf("catalogue of %d products written in %.1f s (%.0f µs a product, its index entries included)\n",
                kProducts, std::chrono::duration<double>(Clock::now() - start).count(), perProduct);
    // Checkpointed before any timing starts.
    store->checkpoint();
    if (!reportOnly) searchFigures(*store, file, catalogue);
    if (!searchOnly) {
      if (!reportOnly) writerFigures(folder);
      saleWriterFigures(folder);
      const auto filled = Clock::now();
      // Sales and movements are added only after the search, so the search figures come from a
      // store without them.
      addSalesAndMovements(*store, ids);
      store->checkpoint();
      std::printf("sales and movements written in %.1f s\n", std::chrono::duration<double>(Clock::now() - filled).count());
      reportFigures(*store, file);
    }
  }
  // Runs after the block has closed the store; errors while removing the folder are ignored.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
