#include "store/table_sql.h"

namespace kaveno::store {

namespace {

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

std::vector<std::string> expressions(const IndexDef& index) {
  std::vector<std::string> list;
  for (const std::string& field : index.fields) list.push_back(fieldExpression(field));
  return list;
}

std::string presentCondition(const IndexDef& index) {
  std::vector<std::string> parts;
  for (const std::string& expression : expressions(index)) parts.push_back(expression + " IS NOT NULL");
  return joined(parts, " AND ");
}

// "(a, b)" for a compound index, "a" for one field; the same for parameters.
std::string tuple(const std::vector<std::string>& items) {
  return items.size() == 1 ? items.front() : "(" + joined(items, ", ") + ")";
}

std::string placeholders(std::size_t count) {
  return tuple(std::vector<std::string>(count, "?"));
}

}  // namespace

std::string quoteIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string fieldExpression(std::string_view field) {
  // Field names are plain identifiers (checked when the schema is parsed).
  return "json_extract(doc,'$." + std::string(field) + "')";
}

std::string indexSqlName(const TableDef& table, const IndexDef& index) {
  return table.name + "." + index.name;
}

std::string createTableSql(const TableDef& table) {
  std::string key;
  switch (table.key) {
    case KeyKind::kAutoIncrement: key = "id INTEGER PRIMARY KEY AUTOINCREMENT"; break;
    case KeyKind::kInteger: key = "id INTEGER PRIMARY KEY"; break;
    case KeyKind::kText: key = "id TEXT PRIMARY KEY NOT NULL"; break;
  }
  // A text key is the table's own order (WITHOUT ROWID), so an index on
  // another field lists equal values by id as the other tables' indexes do.
  return "CREATE TABLE " + quoteIdentifier(table.name) + " (" + key + ", doc TEXT NOT NULL)" +
         (table.key == KeyKind::kText ? " WITHOUT ROWID" : "");
}

std::string createIndexSql(const TableDef& table, const IndexDef& index) {
  return std::string(index.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
         quoteIdentifier(indexSqlName(table, index)) + " ON " + quoteIdentifier(table.name) + " (" +
         joined(expressions(index), ", ") + ") WHERE " + presentCondition(index);
}

std::string indexQuerySql(const TableDef& table, const IndexDef* index, const IndexQueryShape& shape) {
  const std::vector<std::string> keyExpressions =
      index == nullptr ? std::vector<std::string>{"id"} : expressions(*index);
  std::vector<std::string> conditions;
  std::vector<std::string> order;
  if (shape.equality) {
    // Field by field, so each part is an equality the planner seeks on. An
    // equality already implies the field is present (the partial index's
    // condition), and within equal keys the index runs in id order.
    for (const std::string& expression : keyExpressions) conditions.push_back(expression + " = ?");
  } else {
    if (index != nullptr) conditions.push_back(presentCondition(*index));
    order = keyExpressions;
  }
  const std::string lhs = tuple(keyExpressions);
  const std::string rhs = placeholders(keyExpressions.size());
  if (shape.lower != RangeEdge::kNone) {
    conditions.push_back(lhs + (shape.lower == RangeEdge::kInclusive ? " >= " : " > ") + rhs);
  }
  if (shape.upper != RangeEdge::kNone) {
    conditions.push_back(lhs + (shape.upper == RangeEdge::kInclusive ? " <= " : " < ") + rhs);
  }
  std::string sql = shape.countOnly ? "SELECT count(*) FROM " : "SELECT id, doc FROM ";
  sql += quoteIdentifier(table.name);
  if (!conditions.empty()) sql += " WHERE " + joined(conditions, " AND ");
  if (shape.countOnly) return sql;
  if (index != nullptr || order.empty()) order.push_back("id");
  if (shape.reverse) {
    for (std::string& term : order) term += " DESC";
  }
  return sql + " ORDER BY " + joined(order, ", ") + " LIMIT ? OFFSET ?";
}

}  // namespace kaveno::store
