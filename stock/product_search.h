#pragma once
// Product search: pages of the products a typed text finds, read from the
// search index kept beside `products` (store/product_search_index.h).

#include <cstdint>
#include <string>
#include <vector>

#include "store/record.h"

namespace kaveno::store {
class Store;
}

namespace kaveno::stock {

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

}  // namespace kaveno::stock
