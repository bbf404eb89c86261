#pragma once
// The SQL shape of the record tables, in one place so that the indexes and the
// queries that must use them are spelled the same way (SQLite only uses an
// expression index for the very expression it was built on).
//
// A table is `id` (the key) plus `doc`, the record as JSON text without its id.
// An index is built on json_extract over the record's fields, partial on the
// fields being present: a record without the field is not indexed, so unique
// indexes ignore records that lack the field.

#include <string>
#include <string_view>

#include "store/schema.h"

namespace kaveno::store {

std::string quoteIdentifier(std::string_view name);
std::string fieldExpression(std::string_view field);  // json_extract(doc,'$.field')
std::string indexSqlName(const TableDef& table, const IndexDef& index);

std::string createTableSql(const TableDef& table);
std::string createIndexSql(const TableDef& table, const IndexDef& index);

enum class RangeEdge { kNone, kInclusive, kExclusive };

struct IndexQueryShape {
  bool equality = false;         // WHERE fields = ? (not combined with bounds)
  RangeEdge lower = RangeEdge::kNone;
  RangeEdge upper = RangeEdge::kNone;
  bool reverse = false;
  bool countOnly = false;        // SELECT count(*) instead of the records
};

// SELECT id, doc over one index (or the key when `index` is null), ordered by
// the index and then the key, with `LIMIT ? OFFSET ?` as the last two
// parameters. Parameters: the equality values, then the lower bound's values,
// then the upper bound's.
std::string indexQuerySql(const TableDef& table, const IndexDef* index, const IndexQueryShape& shape);

}  // namespace kaveno::store
