#pragma once
// Product search: one normalisation of the ways a name is typed, a search
// index beside `products`, and pages of results.
//
// The index (from schema version 65, store/schema.h) holds, per product, its
// normalised name, codes (barcode, barcodes, sku and the code a clashing
// barcode was renamed from, sync/pull.cpp) and categories in a full-text
// table with the trigram tokenizer, and its normalised name and codes as keys
// in text order. Triggers on `products` rewrite a product's entries inside
// the very statement that writes the product, so every writer is covered —
// the form, a pull or realtime change from the cloud, a migration, an import,
// a restore, another program on the same file — and a rolled-back write
// leaves the index as it was. The triggers normalise through the SQL function
// kaveno_search_text, which every store connection carries.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/record.h"

struct sqlite3;

namespace kaveno::store {
class Store;
}

namespace kaveno::stock {

// Folds the spellings of one word onto one: the alef forms أ إ آ ٱ to ا, taa
// marbuta ة to ه, alef maqsura ى to ي; Arabic diacritics (U+064B–U+065F,
// U+0670), tatweel and invisible direction and joining marks dropped;
// Arabic-Indic and Persian digits to ASCII; ASCII letters in lower case; runs
// of white space (control characters included) to one space, none at either
// end. Bytes that are not UTF-8 are dropped. Names, codes and queries all go
// through it, in the index and in the search alike.
std::string normaliseSearchText(std::string_view text);

inline constexpr std::int64_t kProductPageSize = 50;   // a page when none is asked for
inline constexpr std::int64_t kMostProductsPerPage = 100;
inline constexpr std::size_t kQueryCharacters = 200;

struct ProductQuery {
  std::string text;  // as typed; empty: every product
  std::int64_t offset = 0;
  std::int64_t limit = kProductPageSize;  // capped at kMostProductsPerPage
};

struct ProductPage {
  std::vector<store::Record> products;
  std::int64_t total = 0;  // every product the query finds, for the pager
};

// One page of the products the query finds, in this order:
//   1. products with a code equal to the query, by id;
//   2. products whose name starts with the query, by name, then id;
//   3. the others, by name, then id.
// A query of three or more characters finds the products whose name, codes
// or categories contain each of its words (a word shorter than three
// characters travels with its neighbour: "1 لتر"). Trigrams cannot serve a
// query of one or two characters: it finds names that start with it and
// codes equal to it. Without a query: every product, newest first. Names are
// compared after normalisation, byte by byte.
// Refuses a query longer than kQueryCharacters, a negative offset and a limit
// below 1 (UserError naming the field).
ProductPage searchProducts(store::Store& store, const ProductQuery& query);

// --- Kept by the store (store/store_open.cpp).

// Adds kaveno_search_text(x) (normaliseSearchText of x's text; '' for NULL)
// to a connection. Throws std::runtime_error when SQLite refuses.
void addSearchTextFunction(sqlite3* db);

// The statements that create the index and its triggers when absent.
std::vector<std::string> productSearchIndexSql();

// The statement that indexes every stored product the index lacks (the
// upgrade to kProductSearchVersion runs it once).
std::string productSearchFillSql();

}  // namespace kaveno::stock
