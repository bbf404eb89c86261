/*
 * Checks QueryBuilder against a fixed products table. The tests cover filters turning into
 * parameterised where text, the refusal of unknown columns, operators and malformed lists, and the
 * select, order and paging output. They also test each size limit from the header at its maximum
 * and one step past it. Each query gets its own QueryBuilder because parameter numbers and the
 * condition count accumulate on one builder.
 */
#include "cloud/rest_query.h"

#include <gtest/gtest.h>

namespace kaveno::cloud {
namespace {

// Six columns with primary key id; any other name must be refused by column().
TableShape products() {
  return {"public", "products", {"id", "tenant_id", "local_id", "data", "synced_at", "deleted_at"}, {"id"}};
}

// A GET request that carries only the given query pairs, in the given order.
HttpRequest withQuery(std::vector<std::pair<std::string, std::string>> query) {
  HttpRequest r;
  r.method = "GET";
  r.query = std::move(query);
  return r;
}

// Each case gives the query pairs, the expected where text and the parameter list in $N order.
TEST(RestQuery, FiltersBecomeParameterisedConditions) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> query;
    std::string where;
    PgParams params;
  } cases[] = {
      {{{"local_id", "eq.5"}}, R"( where "local_id" = $1)", {"5"}},
      {{{"local_id", "neq.5"}, {"synced_at", "gte.2024-01-01"}},
       R"( where "local_id" <> $1 and "synced_at" >= $2)", {"5", "2024-01-01"}},
      {{{"deleted_at", "is.null"}}, R"( where "deleted_at" is null)", {}},
      {{{"local_id", "not.is.null"}}, R"( where not ("local_id" is null))", {}},
      {{{"local_id", "in.(1,2,\"3,4\")"}}, R"( where "local_id" = any($1))", {R"({"1","2","3,4"})"}},
      // The pull cursor exactly as the client sends it.
      {{{"or", "(synced_at.gt.2024-01-01T00:00:00+00:00,and(synced_at.eq.2024-01-01T00:00:00+00:00,local_id.gt.7))"}},
       R"( where ("synced_at" > $1 or ("synced_at" = $2 and "local_id" > $3)) and "synced_at" >= $4)",
       {"2024-01-01T00:00:00+00:00", "2024-01-01T00:00:00+00:00", "7", "2024-01-01T00:00:00+00:00"}},
      // Only the exact cursor shape gets the extra bound.
      {{{"or", "(local_id.gt.1,and(local_id.eq.2,synced_at.gt.3))"}},
       R"( where ("local_id" > $1 or ("local_id" = $2 and "synced_at" > $3)))", {"1", "2", "3"}},
      {{{"select", "local_id"}, {"order", "local_id.asc"}, {"limit", "3"}}, "", {}},
      {{{"and", "(local_id.lt.3,not.or(local_id.eq.1,local_id.eq.2))"}},
       R"( where ("local_id" < $1 and not ("local_id" = $2 or "local_id" = $3)))", {"3", "1", "2"}},
      {{{"data", "eq.it's \"quoted\"; drop table x"}}, R"( where "data" = $1)", {"it's \"quoted\"; drop table x"}},
  };
  auto table = products();
  for (const auto& c : cases) {
    // A fresh builder per case makes the parameters restart at $1.
    QueryBuilder q(table);
    EXPECT_EQ(q.where(withQuery(c.query)), c.where) << c.where;
    EXPECT_EQ(q.params(), c.params) << c.where;
  }
}

// Each query must raise ApiError from one of the four builder calls, and the block stops at the
// first throw. For example, local_id=5 fails in where with missing operator, and limit=-1 fails in
// limitOffset.
TEST(RestQuery, RefusesUnknownColumnsOperatorsAndBrokenLists) {
  std::vector<std::pair<std::string, std::string>> bad[] = {
      {{"nope", "eq.1"}},
      {{"local_id\"; drop table products; --", "eq.1"}},
      {{"local_id", "between.1"}},
      {{"local_id", "5"}},
      {{"or", "(local_id.eq.1"}},
      {{"or", "(nope.eq.1)"}},
      {{"local_id", "in.1,2"}},
      {{"deleted_at", "is.maybe"}},
      {{"limit", "-1"}},
      {{"order", "local_id.sideways"}},
      {{"select", "local_id,secret"}},
  };
  auto table = products();
  for (const auto& query : bad) {
    QueryBuilder q(table);
    auto request = withQuery(query);
    EXPECT_THROW(
        {
          q.where(request);
          q.selectList(request);
          q.orderBy(request);
          q.limitOffset(request);
        },
        ApiError)
        << query[0].first << "=" << query[0].second;
  }
}

// One builder serves all three calls. where is never called, so the limit and offset parameters
// become $1 and $2.
TEST(RestQuery, SelectOrderAndPaging) {
  auto table = products();
  QueryBuilder q(table);
  auto request = withQuery({{"select", "local_id,payload:data"}, {"order", "synced_at.asc,local_id.desc.nullslast"},
                            {"limit", "1000"}, {"offset", "20"}});
  EXPECT_EQ(q.selectList(request), R"("local_id","data" as "payload")");
  EXPECT_EQ(q.orderBy(request), R"( order by "synced_at" asc, "local_id" desc nulls last)");
  EXPECT_EQ(q.limitOffset(request), " limit $1::bigint offset $2::bigint");
  EXPECT_EQ(q.params(), (PgParams{"1000", "20"}));
}

TEST(RestQuery, QueriesLargerThanAnyTheProgramSendsAreRefused) {
  // Joins n copies of item with the separator, so item 1, n 3 and separator , give 1,1,1.
  auto repeated = [](const std::string& item, size_t n, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += (i ? separator : "") + item;
    return out;
  };
  // or=(local_id.eq.1,or(local_id.eq.1,...)) with `levels` and/or levels.
  auto nested = [](int levels) {
    std::string inner = "local_id.eq.1";
    // Each pass wraps the previous text in one more or(...), so nested(n) reaches depth n in
    // logical; nested(2) is (local_id.eq.1,or(local_id.eq.1)).
    for (int i = 1; i < levels; ++i) inner = "local_id.eq.1,or(" + inner + ")";
    return "(" + inner + ")";
  };
  auto conditions = [](int n) {
    // n separate local_id=gt.0 pairs, each one a condition counted on the same builder.
    return std::vector<std::pair<std::string, std::string>>(static_cast<size_t>(n), {"local_id", "gt.0"});
  };
  using Query = std::vector<std::pair<std::string, std::string>>;
  // Each case pairs a query exactly at a limit with one a single step past it. For the filter
  // length, eq. plus kMaxFilterText - 3 x's makes a value exactly kMaxFilterText characters long.
  struct Case {
    std::string name;
    Query atTheLimit;
    Query overIt;
  } cases[] = {
      {"select items", {{"select", repeated("data", kMaxListItems, ",")}},
       {{"select", repeated("data", kMaxListItems + 1, ",")}}},
      {"select stars", {{"select", repeated("*", kMaxListItems, ",")}},
       {{"select", repeated("*", kMaxListItems + 1, ",")}}},
      {"order items", {{"order", repeated("local_id.asc", kMaxListItems, ",")}},
       {{"order", repeated("local_id.asc", kMaxListItems + 1, ",")}}},
      {"conditions", conditions(kMaxConditions), conditions(kMaxConditions + 1)},
      {"and/or levels", {{"or", nested(kMaxFilterNesting)}}, {{"or", nested(kMaxFilterNesting + 1)}}},
      {"in values", {{"local_id", "in.(" + repeated("1", kMaxInItems, ",") + ")"}},
       {{"local_id", "in.(" + repeated("1", kMaxInItems + 1, ",") + ")"}}},
      {"filter length", {{"data", "eq." + std::string(kMaxFilterText - 3, 'x')}},
       {{"data", "eq." + std::string(kMaxFilterText - 2, 'x')}}},
  };
  auto table = products();
  // limitOffset is left out because none of these limits concerns paging.
  auto build = [&](const Query& query) {
    QueryBuilder q(table);
    auto request = withQuery(query);
    q.where(request);
    q.selectList(request);
    q.orderBy(request);
  };
  for (const auto& c : cases) {
    EXPECT_NO_THROW(build(c.atTheLimit)) << c.name;
    // Past each limit the refusal must be the 400 PGRST100 parse error, not another ApiError such
    // as the 42703 column error.
    try {
      build(c.overIt);
      ADD_FAILURE() << c.name << " over the limit was taken";
    } catch (const ApiError& e) {
      EXPECT_EQ(e.status, 400) << c.name;
      EXPECT_EQ(e.code, "PGRST100") << c.name;
    }
  }
}

}  // namespace
}  // namespace kaveno::cloud
