#include "stock/product_search.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "store/field_input.h"
#include "store/store.h"
#include "store/text.h"

namespace kaveno::stock {

using store::RecordId;

namespace {

// ---------------------------------------------------------------- normalising

constexpr char32_t kNotUtf8 = 0xFFFFFFFF;
constexpr char32_t kDropped = 0xFFFFFFFE;

// The character of UTF-8 at `at`, which moves past it; kNotUtf8, one byte
// consumed, where no well-formed character starts.
char32_t nextCharacter(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  std::size_t length = 0;
  char32_t c = 0;
  char32_t least = 0;  // smaller values written this long are overlong
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    ++at;
    return kNotUtf8;
  }
  if (length > text.size() - at) {
    ++at;
    return kNotUtf8;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return kNotUtf8;
    }
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++at;
    return kNotUtf8;
  }
  at += length;
  return c;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Spaces of every width, line breaks, and control characters: text pasted
// from elsewhere separates words with any of them.
bool isWhiteSpace(char32_t c) {
  return c <= 0x20 || c == 0x7F || (c >= 0x80 && c <= 0xA0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Marks that decide how text is shown or joined, never which word it is
// (the Arabic letter mark, zero-width joiners, direction marks and isolates,
// the byte-order mark).
bool isInvisibleMark(char32_t c) {
  return c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

char32_t folded(char32_t c) {
  switch (c) {
    case 0x0622:  // alef with madda above
    case 0x0623:  // alef with hamza above
    case 0x0625:  // alef with hamza below
    case 0x0671:  // alef wasla
      return 0x0627;
    case 0x0629:  // taa marbuta: written for haa and read alike
      return 0x0647;
    case 0x0649:  // alef maqsura: typed for yaa and back
      return 0x064A;
    case 0x0640:  // tatweel stretches a word without changing it
    case 0x0670:  // superscript alef
      return kDropped;
    default:
      break;
  }
  if (c >= 0x064B && c <= 0x065F) return kDropped;  // tanween, harakat, shadda, sukun and rarer marks
  if (c >= 0x0660 && c <= 0x0669) return U'0' + (c - 0x0660);
  if (c >= 0x06F0 && c <= 0x06F9) return U'0' + (c - 0x06F0);
  if (c >= U'A' && c <= U'Z') return c - U'A' + U'a';
  if (isInvisibleMark(c)) return kDropped;
  return c;
}

// ---------------------------------------------------------------- the index

// kaveno_search_text(x) for SQL; '' for NULL.
void searchTextOf(sqlite3_context* context, int, sqlite3_value** arguments) {
  try {
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL) {
      sqlite3_result_text(context, "", 0, SQLITE_STATIC);
      return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
    const auto bytes = static_cast<std::size_t>(sqlite3_value_bytes(arguments[0]));
    const std::string normalised = normaliseSearchText(std::string_view(text == nullptr ? "" : text, bytes));
    sqlite3_result_text64(context, normalised.data(), normalised.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (...) {
    sqlite3_result_error_nomem(context);  // the only thing normalising can throw
  }
}

// The fields of a product the index is built from. A write that changes none
// of them leaves the index alone: a sale rewrites the stock of each of its
// products, and must not pay for the index.
constexpr std::string_view kIndexedFields[] = {"name", "sku", "barcode", "barcodes",
                                               "barcodeConflict", "category", "categories"};

std::string fieldOf(const std::string& doc, std::string_view field) {
  return "json_extract(" + doc + ",'$." + std::string(field) + "')";
}

// All indexed fields of a document as one JSON array: one parse per document.
std::string indexedFieldsOf(const std::string& doc) {
  std::string sql = "json_extract(" + doc;
  for (const std::string_view field : kIndexedFields) sql += ",'$." + std::string(field) + "'";
  return sql + ")";
}

std::string nameOf(const std::string& doc) { return "kaveno_search_text(" + fieldOf(doc, "name") + ")"; }

// Rows (code): a product's normalised codes, none empty. The barcode is most
// often listed again among the barcodes; that copy is left out. Nothing here
// may need a temporary table (DISTINCT would): the triggers run inside every
// product write.
std::string codesOf(const std::string& doc) {
  return "SELECT code FROM (SELECT kaveno_search_text(value) AS code FROM (SELECT " + fieldOf(doc, "barcode") +
         " AS value UNION ALL SELECT value FROM json_each(" + doc + ",'$.barcodes') WHERE value IS NOT " +
         fieldOf(doc, "barcode") + " UNION ALL SELECT " + fieldOf(doc, "sku") + " UNION ALL SELECT " +
         fieldOf(doc, "barcodeConflict") + ")) WHERE code <> ''";
}

// Rows (category): a product's normalised categories, none empty; the main
// one is left out of the list that repeats it.
std::string categoriesOf(const std::string& doc) {
  return "SELECT category FROM (SELECT kaveno_search_text(value) AS category FROM (SELECT " +
         fieldOf(doc, "category") + " AS value UNION ALL SELECT value FROM json_each(" + doc +
         ",'$.categories') WHERE value IS NOT " + fieldOf(doc, "category") + ")) WHERE category <> ''";
}

// The index entries of the trigger's `new` row. Codes and categories are
// kept one per line: normalised text has no line breaks, so no query can
// match across two of them. A code given twice is one key.
std::string addEntriesSql() {
  const std::string doc = "new.doc";
  return "INSERT INTO productSearch (rowid, name, codes, categories) VALUES (new.id, " + nameOf(doc) +
         ", (SELECT ifnull(group_concat(code, char(10)), '') FROM (" + codesOf(doc) +
         ")), (SELECT ifnull(group_concat(category, char(10)), '') FROM (" + categoriesOf(doc) +
         "))); INSERT INTO productSearchKeys (isCode, key, productId) VALUES (0, " + nameOf(doc) +
         ", new.id); INSERT OR IGNORE INTO productSearchKeys (isCode, key, productId) SELECT 1, code, new.id FROM (" +
         codesOf(doc) + ");";
}

const std::string kRemoveEntriesSql =
    "DELETE FROM productSearch WHERE rowid = old.id; DELETE FROM productSearchKeys WHERE productId = old.id;";

// ---------------------------------------------------------------- searching

// Matches below this many are sorted by name; above it, the names are walked
// in order until the page is full, which costs about the page's share of the
// catalogue instead of every match (see bench/product_search_bench.cpp).
constexpr std::size_t kSortedMatchesAtMost = 1000;
constexpr std::size_t kTrigram = 3;

const std::string kMatchesSql = "SELECT rowid FROM productSearch WHERE productSearch MATCH ?1 ORDER BY rowid";
const std::string kMatchedNamesSql = "SELECT rowid, name FROM productSearch WHERE productSearch MATCH ?1";
const std::string kCodeHoldersSql =
    "SELECT productId FROM productSearchKeys WHERE isCode = 1 AND key = ?1 ORDER BY productId";
const std::string kNameOfSql = "SELECT key FROM productSearchKeys WHERE productId = ?1 AND isCode = 0";
const std::string kNamesCountSql =
    "SELECT count(*) FROM productSearchKeys WHERE isCode = 0 AND key >= ?1 AND key < ?2";
const std::string kNamesBetweenSql =
    "SELECT productId FROM productSearchKeys WHERE isCode = 0 AND key >= ?1 AND key < ?2 ORDER BY key, productId";
const std::string kNamesBeforeSql =
    "SELECT productId FROM productSearchKeys WHERE isCode = 0 AND key < ?1 ORDER BY key, productId";
const std::string kNamesFromSql =
    "SELECT productId FROM productSearchKeys WHERE isCode = 0 AND key >= ?1 ORDER BY key, productId";

constexpr store::TextRule kQueryRule{.field = "query", .label = "نص البحث", .maxCharacters = kQueryCharacters};

// The ids of one page, offered in result order.
class PageOfIds {
 public:
  PageOfIds(std::int64_t offset, std::int64_t limit) : toSkip_(offset), limit_(limit) {}

  // False once the page is full.
  bool offer(RecordId id) {
    if (toSkip_ > 0) {
      --toSkip_;
      return true;
    }
    ids_.push_back(id);
    return !full();
  }
  bool full() const { return static_cast<std::int64_t>(ids_.size()) >= limit_; }
  const std::vector<RecordId>& ids() const { return ids_; }

 private:
  std::int64_t toSkip_;
  std::int64_t limit_;
  std::vector<RecordId> ids_;
};

bool contains(const std::vector<RecordId>& sorted, RecordId id) {
  return std::binary_search(sorted.begin(), sorted.end(), id);
}

// The least text greater than every text that starts with `prefix`. Valid
// UTF-8 never ends in a byte above 0xBF, so the last byte can grow by one.
std::string pastPrefix(std::string prefix) {
  prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
  return prefix;
}

std::vector<RecordId> codeHolders(store::Store& store, const std::string& code) {
  std::vector<RecordId> ids;
  store.readSql("products", kCodeHoldersSql, {std::string_view(code)}, [&](const store::Store::SqlRow& row) {
    ids.push_back(row.integer(0));
    return true;
  });
  return ids;
}

// Offers the products of a walk over the names in order, those `keep`
// accepts, until the page is full.
template <class Keep>
void offerNames(store::Store& store, PageOfIds& page, const std::string& sql,
                std::initializer_list<store::Store::SqlValue> bounds, Keep keep) {
  if (page.full()) return;
  store.readSql("products", sql, bounds, [&](const store::Store::SqlRow& row) {
    const RecordId id = row.integer(0);
    return !keep(id) || page.offer(id);
  });
}

// One or two characters: names that start with them, after codes equal to
// them. Both come straight from the keys in order, so the page costs its own
// length however many products the prefix has.
std::int64_t searchShort(store::Store& store, const std::string& query, PageOfIds& page) {
  const std::vector<RecordId> exact = codeHolders(store, query);
  const std::string end = pastPrefix(query);
  std::int64_t startingWith = 0;
  store.readSql("products", kNamesCountSql, {std::string_view(query), std::string_view(end)},
                [&](const store::Store::SqlRow& row) {
                  startingWith = row.integer(0);
                  return false;
                });
  for (const RecordId id : exact) {
    store.readSql("products", kNameOfSql, {id}, [&](const store::Store::SqlRow& row) {
      if (row.text(0).starts_with(query)) --startingWith;  // counted among the codes already
      return false;
    });
  }
  for (const RecordId id : exact) {
    if (!page.offer(id)) break;
  }
  offerNames(store, page, kNamesBetweenSql, {std::string_view(query), std::string_view(end)},
             [&](RecordId id) { return !contains(exact, id); });
  return static_cast<std::int64_t>(exact.size()) + startingWith;
}

// The full-text expression: every word of three or more characters as a
// phrase, all of them required. A shorter word joins the next long word
// ("1 لتر"), or the last phrase when it ends the query, since trigrams
// cannot find it alone.
std::string matchExpression(const std::string& query) {
  std::vector<std::string> phrases;
  std::string pending;
  std::size_t start = 0;
  while (start <= query.size()) {
    const std::size_t end = std::min(query.find(' ', start), query.size());
    const std::string_view word = std::string_view(query).substr(start, end - start);
    pending += pending.empty() ? std::string(word) : " " + std::string(word);
    if (store::characterCount(word) >= kTrigram) phrases.push_back(std::exchange(pending, {}));
    start = end + 1;
  }
  if (!pending.empty()) {
    if (phrases.empty() || store::characterCount(pending) >= kTrigram) {
      phrases.push_back(pending);
    } else {
      phrases.back() += " " + pending;
    }
  }
  std::string expression;
  for (const std::string& phrase : phrases) {
    if (!expression.empty()) expression += " AND ";
    expression += '"';
    for (const char c : phrase) expression += c == '"' ? std::string("\"\"") : std::string(1, c);
    expression += '"';
  }
  return expression;
}

std::int64_t searchFullText(store::Store& store, const std::string& query, PageOfIds& page) {
  const std::string match = matchExpression(query);
  std::vector<RecordId> matches;
  store.readSql("products", kMatchesSql, {std::string_view(match)}, [&](const store::Store::SqlRow& row) {
    matches.push_back(row.integer(0));
    return true;
  });
  if (matches.empty()) return 0;
  std::vector<RecordId> exact;
  for (const RecordId id : codeHolders(store, query)) {
    if (contains(matches, id)) exact.push_back(id);
  }

  if (matches.size() <= kSortedMatchesAtMost) {
    using Hit = std::tuple<int, std::string, RecordId>;  // group, name, id
    std::vector<Hit> hits;
    hits.reserve(matches.size());
    store.readSql("products", kMatchedNamesSql, {std::string_view(match)}, [&](const store::Store::SqlRow& row) {
      const RecordId id = row.integer(0);
      const std::string_view name = row.text(1);
      hits.emplace_back(contains(exact, id) ? 0 : name.starts_with(query) ? 1 : 2, std::string(name), id);
      return true;
    });
    std::sort(hits.begin(), hits.end());
    for (const Hit& hit : hits) {
      if (!page.offer(std::get<2>(hit))) break;
    }
  } else {
    for (const RecordId id : exact) {
      if (!page.offer(id)) break;
    }
    // Names starting with the query first, then the names before and after
    // them: each walk is in name order.
    const auto keep = [&](RecordId id) { return contains(matches, id) && !contains(exact, id); };
    const std::string end = pastPrefix(query);
    offerNames(store, page, kNamesBetweenSql, {std::string_view(query), std::string_view(end)}, keep);
    offerNames(store, page, kNamesBeforeSql, {std::string_view(query)}, keep);
    offerNames(store, page, kNamesFromSql, {std::string_view(end)}, keep);
  }
  return static_cast<std::int64_t>(matches.size());
}

}  // namespace

std::string normaliseSearchText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool spaceDue = false;
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = nextCharacter(text, at);
    if (c == kNotUtf8) continue;
    if (isWhiteSpace(c)) {
      spaceDue = !out.empty();
      continue;
    }
    const char32_t kept = folded(c);
    if (kept == kDropped) continue;
    if (spaceDue) out += ' ';
    spaceDue = false;
    appendUtf8(out, kept);
  }
  return out;
}

ProductPage searchProducts(store::Store& store, const ProductQuery& query) {
  const std::string typed = store::checkText(query.text, kQueryRule);
  if (query.offset < 0) store::refuseInvalidField("offset");
  if (query.limit < 1) store::refuseInvalidField("limit");
  const std::int64_t limit = std::min(query.limit, kMostProductsPerPage);
  const std::string normalised = normaliseSearchText(typed);

  // One snapshot, so the total and the page agree.
  return store.readTransaction({"products"}, [&] {
    ProductPage result;
    if (normalised.empty()) {
      result.total = store.count("products");
      result.products = store.all("products", {.limit = limit, .offset = query.offset, .reverse = true});
      return result;
    }
    PageOfIds page(query.offset, limit);
    result.total = store::characterCount(normalised) < kTrigram ? searchShort(store, normalised, page)
                                                                : searchFullText(store, normalised, page);
    for (const RecordId id : page.ids()) {
      if (auto product = store.get("products", id)) result.products.push_back(std::move(*product));
    }
    return result;
  });
}

void addSearchTextFunction(sqlite3* db) {
  const int rc = sqlite3_create_function_v2(db, "kaveno_search_text", 1,
                                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                            searchTextOf, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw std::runtime_error(std::string("kaveno_search_text: ") + sqlite3_errstr(rc));
}

std::vector<std::string> productSearchIndexSql() {
  std::string changed = "old.id IS NOT new.id OR " + indexedFieldsOf("old.doc") + " IS NOT " + indexedFieldsOf("new.doc");
  return {
      // Case-sensitive trigrams: the normalisation has already decided which
      // letters are the same.
      "CREATE VIRTUAL TABLE IF NOT EXISTS productSearch USING fts5(name, codes, categories, "
      "tokenize = 'trigram case_sensitive 1')",
      // Each product's name (always one, empty or not, so a walk over the
      // names meets every product) and each of its codes, in text order.
      "CREATE TABLE IF NOT EXISTS productSearchKeys (isCode INTEGER NOT NULL, key TEXT NOT NULL, "
      "productId INTEGER NOT NULL, PRIMARY KEY (isCode, key, productId)) WITHOUT ROWID",
      "CREATE INDEX IF NOT EXISTS \"productSearchKeys.productId\" ON productSearchKeys (productId)",
      "CREATE TRIGGER IF NOT EXISTS \"products.searchOnInsert\" AFTER INSERT ON products BEGIN " + addEntriesSql() +
          " END",
      // A product missing from the index is indexed at its next write (the
      // upgrade's fill relies on it).
      "CREATE TRIGGER IF NOT EXISTS \"products.searchOnUpdate\" AFTER UPDATE ON products WHEN " + changed +
          " OR NOT EXISTS (SELECT 1 FROM productSearchKeys WHERE productId = new.id) BEGIN " + kRemoveEntriesSql +
          " " + addEntriesSql() + " END",
      "CREATE TRIGGER IF NOT EXISTS \"products.searchOnDelete\" AFTER DELETE ON products BEGIN " +
          kRemoveEntriesSql + " END",
  };
}

std::string productSearchFillSql() {
  // Rewriting a product unchanged runs the update trigger, which indexes it
  // because it is missing: the index has one definition, the triggers'.
  return "UPDATE products SET doc = doc WHERE NOT EXISTS "
         "(SELECT 1 FROM productSearchKeys WHERE productSearchKeys.productId = products.id)";
}

}  // namespace kaveno::stock
