#pragma once
// The products' search index: one normalisation of the ways a name is typed,
// and the SQL that keeps an index of every product beside `products` (from
// schema version 65, store/schema.h).
//
// The index holds, per product, its normalised name, codes (barcode,
// barcodes, sku and the code a clashing barcode was renamed from,
// sync/pull.cpp) and categories in a full-text table with the trigram
// tokenizer, and its normalised name and codes as keys in text order.
// Triggers on `products` rewrite a product's entries inside the very
// statement that writes the product, so every writer is covered — the form,
// a pull or realtime change from the cloud, a migration, an import, a
// restore, another program on the same file — and a rolled-back write leaves
// the index as it was. The triggers normalise through the SQL function
// kaveno_search_text, which every store connection carries. Searching it is
// stock/product_search.h's.

#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace kaveno::store {

// Folds the spellings of one word onto one: the alef forms أ إ آ ٱ to ا, taa
// marbuta ة to ه, alef maqsura ى to ي; Arabic diacritics (U+064B–U+065F,
// U+0670), tatweel and invisible direction and joining marks dropped;
// Arabic-Indic and Persian digits to ASCII; ASCII letters in lower case; runs
// of white space (control characters included) to one space, none at either
// end. Bytes that are not UTF-8 are dropped. Names, codes and queries all go
// through it, in the index and in the search alike.
std::string normaliseSearchText(std::string_view text);

// Adds kaveno_search_text(x) (normaliseSearchText of x's text; '' for NULL)
// to a connection. Throws std::runtime_error when SQLite refuses.
void addSearchTextFunction(sqlite3* db);

// The statements that create the index and its triggers when absent.
std::vector<std::string> productSearchIndexSql();

// The statement that indexes every stored product the index lacks (the
// upgrade to kProductSearchVersion runs it once).
std::string productSearchFillSql();

}  // namespace kaveno::store
