#include "store/product_search_index.h"

#include <sqlite3.h>

#include <stdexcept>

namespace kaveno::store {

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

}  // namespace kaveno::store
