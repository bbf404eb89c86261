/*
 * Parses the REST query parameters of one request into SQL text fragments and a growing list of
 * positional parameters held by a QueryBuilder. Identifiers pass through column(), which accepts
 * only names in the TableShape and double-quotes them. Filter values, in lists and paging numbers
 * go through addParam and appear in the SQL only as $N; the fixed keywords of is are the one
 * exception. where() walks the query parameters and sends and/or groups into logical(), which
 * recurses and hands leaf terms to condition(), with splitTopLevel doing the comma splitting
 * everywhere. Parameter numbers and the condition count accumulate across calls on one builder, so
 * each statement needs its own builder.
 */
#include "cloud/rest_query.h"

#include <algorithm>

namespace kaveno::cloud {
namespace {

// Query keys that carry select, order, paging or other request options; where() skips them so they
// are never read as column filters.
const std::set<std::string> kReservedParams = {"select", "order", "limit", "offset", "on_conflict",
                                               "columns", "apikey"};

// Every parse refusal is a 400 with code PGRST100, which lets the tests tell size and syntax
// refusals apart from the unknown-column error 42703.
ApiError parseError(const std::string& message, const std::string& details = {}) {
  return ApiError(400, "PGRST100", message, details);
}

// Strips one pair of surrounding double quotes and drops each backslash inside them, keeping the
// character it escapes, so "a\"b" becomes a"b. A backslash that is the last inner character is
// kept, and text not wrapped in quotes comes back unchanged.
std::string unquote(const std::string& v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
    std::string out;
    for (size_t i = 1; i + 1 < v.size(); ++i) {
      if (v[i] == '\\' && i + 2 < v.size()) ++i;
      out.push_back(v[i]);
    }
    return out;
  }
  return v;
}

// The items of a select or order list, at most kMaxListItems of them.
std::vector<std::string> listItems(const std::string& list, const std::string& what) {
  // Commas inside parentheses or quotes do not split, so a,b(c,d) counts as two items.
  auto items = splitTopLevel(list);
  if (items.size() > kMaxListItems)
    throw parseError(what + " lists at most " + std::to_string(kMaxListItems) + " items",
                     std::to_string(items.size()) + " were given");
  return items;
}

// Builds PostgreSQL array literal text by double-quoting each item and backslash-escaping its
// quotes and backslashes, so an item holding a comma stays one element: the items 1 and 3,4 give
// {"1","3,4"}, and an empty list gives {}.
std::string arrayLiteral(const std::vector<std::string>& items) {
  std::string out = "{";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += '"';
    for (char ch : items[i]) {
      if (ch == '"' || ch == '\\') out += '\\';
      out += ch;
    }
    out += '"';
  }
  return out + "}";
}

}  // namespace

// Linear search over the column names loaded for the table.
bool TableShape::has(const std::string& column) const {
  return std::find(columns.begin(), columns.end(), column) != columns.end();
}

std::string TableShape::qualified() const { return quoteIdent(schema) + "." + quoteIdent(name); }

// Wraps the name in double quotes and doubles each embedded quote, so a"b becomes "a""b".
std::string quoteIdent(const std::string& name) {
  std::string out = "\"";
  for (char ch : name) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

// Splits at commas only outside parentheses and outside double-quoted runs. Quotes and backslash
// escapes stay in the parts for unquote to remove later. Empty text gives one empty part, and a
// trailing comma gives a trailing empty part.
std::vector<std::string> splitTopLevel(const std::string& text) {
  std::vector<std::string> parts;
  std::string current;
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (quoted) {
      current += ch;
      // Inside quotes a backslash copies the next character as well, so an escaped quote does not
      // end the quoted run.
      if (ch == '\\' && i + 1 < text.size()) current += text[++i];
      else if (ch == '"') quoted = false;
      continue;
    }
    if (ch == '"') quoted = true;
    else if (ch == '(') ++depth;
    else if (ch == ')') --depth;
    // The depth is checked after every character, so a closer before its opener fails at once even
    // if the totals balance later; for example, )( is refused.
    if (depth < 0) throw parseError("unbalanced parentheses", text);
    if (ch == ',' && depth == 0) {
      parts.push_back(current);
      current.clear();
    } else {
      current += ch;
    }
  }
  // An unclosed parenthesis or an unterminated quote at the end of the text is refused as well.
  if (depth != 0 || quoted) throw parseError("unbalanced parentheses or quotes", text);
  parts.push_back(current);
  return parts;
}

// Only names present in the table's column list pass. Anything else, including text with quotes or
// semicolons, ends in a 400 with 42703 before any SQL is built.
std::string QueryBuilder::column(const std::string& name) const {
  if (!table_.has(name))
    throw ApiError(400, "42703", "column " + table_.name + "." + name + " does not exist");
  return quoteIdent(name);
}

// Numbers parameters from 1 in the order of calls on this builder, so the third call returns $3.
std::string QueryBuilder::addParam(std::optional<std::string> value) {
  params_.push_back(std::move(value));
  return "$" + std::to_string(params_.size());
}

std::string QueryBuilder::condition(const std::string& columnName, const std::string& operatorAndValue) {
  // The counter lives on the builder and is bumped before any parsing. Conditions nested in and/or
  // groups and those from separate query keys therefore all count toward kMaxConditions.
  if (++conditions_ > kMaxConditions)
    throw parseError("a query takes at most " + std::to_string(kMaxConditions) + " filter conditions");
  std::string col = column(columnName);
  std::string rest = operatorAndValue;
  bool negate = false;
  // A leading not. wraps the finished condition, so not.is.null gives not ("col" is null).
  if (rest.rfind("not.", 0) == 0) {
    negate = true;
    rest = rest.substr(4);
  }
  // The operator ends at the first dot, so the value may contain dots: gte.2024.1 gives the
  // operator gte and the value 2024.1.
  auto dot = rest.find('.');
  if (dot == std::string::npos) throw parseError("missing operator", operatorAndValue);
  std::string op = rest.substr(0, dot);
  std::string value = rest.substr(dot + 1);
  std::string sql;
  static const std::map<std::string, std::string> kCompare = {
      {"eq", "="}, {"neq", "<>"}, {"gt", ">"}, {"gte", ">="}, {"lt", "<"}, {"lte", "<="},
      {"like", "like"}, {"ilike", "ilike"}};
  if (auto it = kCompare.find(op); it != kCompare.end()) {
    std::string v = unquote(value);
    // * is the wildcard of the query language, so like.ab* sends the parameter ab%.
    if (op == "like" || op == "ilike") std::replace(v.begin(), v.end(), '*', '%');
    sql = col + " " + it->second + " " + addParam(v);
  } else if (op == "is") {
    static const std::map<std::string, std::string> kIs = {
        {"null", "null"}, {"true", "true"}, {"false", "false"}, {"unknown", "unknown"}};
    // The is value is matched against a fixed set and written as a keyword, so it adds no
    // parameter.
    auto it2 = kIs.find(value);
    if (it2 == kIs.end()) throw parseError("is accepts null, true, false or unknown", value);
    sql = col + " is " + it2->second;
  } else if (op == "in") {
    if (value.size() < 2 || value.front() != '(' || value.back() != ')')
      throw parseError("in expects a parenthesised list", value);
    std::vector<std::string> items;
    auto inner = value.substr(1, value.size() - 2);
    // An empty list in.() yields no items and the empty array {}, which matches no row.
    if (!inner.empty())
      for (auto& item : splitTopLevel(inner)) items.push_back(unquote(item));
    if (items.size() > kMaxInItems)
      throw parseError("in takes at most " + std::to_string(kMaxInItems) + " values",
                       std::to_string(items.size()) + " were given");
    // All in values travel as one array parameter compared with = any: in.(1,2,"3,4") gives =
    // any($1) with $1 set to {"1","2","3,4"}.
    sql = col + " = any(" + addParam(arrayLiteral(items)) + ")";
  } else {
    throw parseError("unknown operator " + op);
  }
  return negate ? "not (" + sql + ")" : sql;
}

std::string QueryBuilder::logical(const std::string& op, const std::string& inner, bool negate, int depth) {
  // where() starts at depth 1 and each nested and(...) or or(...) adds one, so kMaxFilterNesting
  // levels are accepted in total.
  if (depth > kMaxFilterNesting)
    throw parseError("and/or nest at most " + std::to_string(kMaxFilterNesting) + " levels deep");
  std::vector<std::string> terms;
  for (const auto& raw : splitTopLevel(inner)) {
    std::string item = raw;
    bool itemNot = false;
    if (item.rfind("not.", 0) == 0) {
      itemNot = true;
      item = item.substr(4);
    }
    // A nested group is recognised by its prefix and its closing parenthesis. Its body is the text
    // between the first ( and the final ), passed down with the group's own not.
    if ((item.rfind("and(", 0) == 0 || item.rfind("or(", 0) == 0) && item.back() == ')') {
      auto open = item.find('(');
      terms.push_back(
          logical(item.substr(0, open), item.substr(open + 1, item.size() - open - 2), itemNot, depth + 1));
      continue;
    }
    // A leaf term has the form column.operator.value. It is split at the first dot and goes
    // through condition, which also counts it toward the limit.
    auto dot = item.find('.');
    if (dot == std::string::npos) throw parseError("malformed logical term", item);
    std::string cond = condition(item.substr(0, dot), item.substr(dot + 1));
    terms.push_back(itemNot ? "not (" + cond + ")" : cond);
  }
  std::string joined;
  // Terms are joined with or in an or group and with and in any other group.
  for (size_t i = 0; i < terms.size(); ++i) joined += (i ? (op == "or" ? " or " : " and ") : "") + terms[i];
  std::string sql = std::string(negate ? "not " : "") + "(" + joined + ")";
  // Only unnegated or groups, at any depth, are tried for the cursor shape; any other shape makes
  // cursorBound return empty text.
  if (!negate && op == "or") sql += cursorBound(inner);
  return sql;
}

// The pull cursor or=(A.gt.T,and(A.eq.T,B.gt.N)) means "after (T, N)". As
// written it cannot bound an index scan, so every page would scan the
// tenant's rows from the start; the redundant A >= T changes nothing in the
// result and lets the (tenant_id, synced_at, local_id) index start at T.
std::string QueryBuilder::cursorBound(const std::string& inner) {
  // The cursor shape needs exactly two top-level parts.
  auto parts = splitTopLevel(inner);
  if (parts.size() != 2) return "";
  auto first = parts[0];
  auto dot = first.find(".gt.");
  // The first part must be a plain column.gt.value term, not a group.
  if (dot == std::string::npos || first.find('(') != std::string::npos) return "";
  std::string columnName = first.substr(0, dot);
  std::string value = first.substr(dot + 4);
  // Both branches must use the same column and the same value text, so the second part has to
  // begin with exactly and(column.eq.value,.
  if (parts[1].rfind("and(" + columnName + ".eq." + value + ",", 0) != 0) return "";
  // The bound reuses the cursor value as a new parameter, numbered after those of the group it
  // follows, e.g. $4 after $1 to $3.
  return " and " + column(columnName) + " >= " + addParam(unquote(value));
}

std::string QueryBuilder::where(const HttpRequest& request) {
  std::vector<std::string> terms;
  for (const auto& [key, value] : request.query) {
    if (kReservedParams.count(key)) continue;
    // The length is checked on the raw value before any splitting, so an oversized filter costs no
    // parsing.
    if (value.size() > kMaxFilterText)
      throw parseError("a filter is at most " + std::to_string(kMaxFilterText) + " characters long", key);
    std::string k = key;
    bool negate = false;
    // A not. prefix on the key negates only an and/or group; other filters carry their not. in the
    // value.
    if (k.rfind("not.", 0) == 0) {
      negate = true;
      k = k.substr(4);
    }
    if (k == "or" || k == "and") {
      if (value.size() < 2 || value.front() != '(' || value.back() != ')')
        throw parseError("logical filter expects a parenthesised list", value);
      terms.push_back(logical(k, value.substr(1, value.size() - 2), negate, 1));
    } else {
      terms.push_back(condition(key, value));
    }
  }
  // No filter parameters give empty text, so callers can always append the result.
  if (terms.empty()) return "";
  std::string sql = " where ";
  for (size_t i = 0; i < terms.size(); ++i) sql += (i ? " and " : "") + terms[i];
  return sql;
}

std::string QueryBuilder::selectList(const HttpRequest& request) const {
  auto select = request.queryValue("select");
  // A missing, empty or * select list selects every column.
  if (!select || *select == "*" || select->empty()) return "*";
  std::string out;
  for (auto item : listItems(*select, "select")) {
    // Spaces are removed inside each item before checking, so local_id, data reads as two columns.
    item.erase(std::remove(item.begin(), item.end(), ' '), item.end());
    if (item == "*") {
      out += std::string(out.empty() ? "" : ",") + "*";
      continue;
    }
    std::string alias;
    // alias:column renames the output, so payload:data gives "data" as "payload". The alias is
    // quoted but not checked against the table.
    if (auto colon = item.find(':'); colon != std::string::npos) {
      alias = item.substr(0, colon);
      item = item.substr(colon + 1);
    }
    out += std::string(out.empty() ? "" : ",") + column(item);
    if (!alias.empty()) out += " as " + quoteIdent(alias);
  }
  return out;
}

std::string QueryBuilder::orderBy(const HttpRequest& request) const {
  auto order = request.queryValue("order");
  if (!order || order->empty()) return "";
  std::string out = " order by ";
  bool first = true;
  for (const auto& item : listItems(*order, "order")) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Splits an item at every dot: the first piece is the column and each further piece is a
    // modifier, so local_id.desc.nullslast gives "local_id" desc nulls last.
    for (size_t dot; (dot = item.find('.', start)) != std::string::npos; start = dot + 1)
      parts.push_back(item.substr(start, dot - start));
    parts.push_back(item.substr(start));
    std::string term = column(parts[0]);
    for (size_t i = 1; i < parts.size(); ++i) {
      if (parts[i] == "asc") term += " asc";
      else if (parts[i] == "desc") term += " desc";
      else if (parts[i] == "nullsfirst") term += " nulls first";
      else if (parts[i] == "nullslast") term += " nulls last";
      else throw parseError("unknown order modifier " + parts[i]);
    }
    out += (first ? "" : ", ") + term;
    first = false;
  }
  return out;
}

std::string QueryBuilder::limitOffset(const HttpRequest& request) {
  std::string out;
  auto number = [](const std::string& v) {
    // Only 1 to 12 decimal digits pass, so negative, signed or empty numbers are refused and every
    // accepted value fits a bigint.
    if (v.empty() || v.size() > 12 || !std::all_of(v.begin(), v.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }))
      throw parseError("limit and offset must be non-negative integers", v);
    return v;
  };
  // Limit and offset travel as parameters cast to bigint rather than being pasted into the SQL.
  if (auto limit = request.queryValue("limit")) out += " limit " + addParam(number(*limit)) + "::bigint";
  if (auto offset = request.queryValue("offset")) out += " offset " + addParam(number(*offset)) + "::bigint";
  return out;
}

}  // namespace kaveno::cloud
