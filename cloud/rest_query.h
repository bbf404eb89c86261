#pragma once
// Turns the REST query language (select, horizontal filters with or/and
// nesting, order, limit, offset) into parameterised SQL. Column names are
// checked against the table's known columns and always quoted; values only
// ever travel as parameters. A query larger than any the program sends
// (kMaxListItems, kMaxFilterText, kMaxConditions, kMaxFilterNesting,
// kMaxInItems) is refused before PostgreSQL sees it.

#include "cloud/http_message.h"
#include "cloud/pg.h"

#include <set>
#include <string>
#include <vector>

namespace kaveno::cloud {

inline constexpr size_t kMaxListItems = 64;          // select and order items
inline constexpr size_t kMaxFilterText = 16 * 1024;  // one filter's value
inline constexpr int kMaxConditions = 100;           // filter conditions of one query, nested ones included
inline constexpr int kMaxFilterNesting = 8;          // and/or inside one another
inline constexpr size_t kMaxInItems = 1000;          // values of one in.(...)

struct TableShape {
  std::string schema;
  std::string name;
  std::vector<std::string> columns;
  std::vector<std::string> primaryKey;
  bool has(const std::string& column) const;
  std::string qualified() const;  // "schema"."name"
};

std::string quoteIdent(const std::string& name);

class QueryBuilder {
 public:
  explicit QueryBuilder(const TableShape& table) : table_(table) {}

  // `where …` or empty, from every filter parameter of the request.
  std::string where(const HttpRequest& request);
  std::string selectList(const HttpRequest& request) const;
  std::string orderBy(const HttpRequest& request) const;
  std::string limitOffset(const HttpRequest& request);
  std::string addParam(std::optional<std::string> value);
  PgParams& params() { return params_; }
  const TableShape& table() const { return table_; }

  std::string column(const std::string& name) const;  // validated and quoted

 private:
  std::string condition(const std::string& columnName, const std::string& operatorAndValue);
  std::string logical(const std::string& op, const std::string& inner, bool negate, int depth);
  std::string cursorBound(const std::string& inner);

  const TableShape& table_;
  PgParams params_;
  int conditions_ = 0;
};

// Splits "a,b(c,d),\"e,f\"" at top-level commas.
std::vector<std::string> splitTopLevel(const std::string& text);

}  // namespace kaveno::cloud
