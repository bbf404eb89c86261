#include "stock/product_search.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "store/field_input.h"
#include "store/product_search_index.h"
#include "store/store.h"
#include "store/text.h"

namespace kaveno::stock {

using store::RecordId;

namespace {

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

ProductPage searchProducts(store::Store& store, const ProductQuery& query) {
  const std::string typed = store::checkText(query.text, kQueryRule);
  if (query.offset < 0) store::refuseInvalidField("offset");
  if (query.limit < 1) store::refuseInvalidField("limit");
  const std::int64_t limit = std::min(query.limit, kMostProductsPerPage);
  const std::string normalised = store::normaliseSearchText(typed);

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

}  // namespace kaveno::stock
