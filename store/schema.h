#pragma once
// The tables of the local database at every schema version from 23 (the oldest
// a shop can still open) to 66, written as the history of what each version
// added or changed. One table definition is a short text listing its key and
// indexes: "++id,name,&barcode,[productId+branchId]".
//   ++id      key `id`, numbered by the table's counter
//   id        key `id` supplied by the writer (an integer, or text for settings)
//   name      plain index on one field
//   &name     unique index (records without the field are not indexed)
//   [a+b]     compound index on an ordered pair; &[a+b] unique compound

#include <string>
#include <string_view>
#include <vector>

namespace kaveno::store {

inline constexpr int kSchemaVersion = 66;
inline constexpr int kOldestSchemaVersion = 23;

// From this version the products' search index stands beside the record
// tables: SQL that triggers on `products` keep current for every writer
// (store/product_search_index.h). The upgrade to it fills the index from the
// products already stored.
inline constexpr int kProductSearchVersion = 65;

// From this version the units sold of every product stand beside the record
// tables, kept by SQL triggers on `sales` for every writer
// (store/product_units_sold.h). The upgrade to it counts the sales already
// stored.
inline constexpr int kProductUnitsSoldVersion = 66;

enum class KeyKind {
  kAutoIncrement,  // "++id"
  kInteger,        // "id" on an integer table: the writer gives every id
  kText,           // "id" on `settings`
};

struct IndexDef {
  std::string name;                 // "barcode", "[productId+branchId]"
  std::vector<std::string> fields;  // one field, or two for a compound index
  bool unique = false;
  bool operator==(const IndexDef&) const = default;
};

struct TableDef {
  std::string name;
  KeyKind key = KeyKind::kAutoIncrement;
  std::vector<IndexDef> indexes;

  const IndexDef* findIndex(std::string_view indexName) const;
  bool operator==(const TableDef&) const = default;
};

// Throws std::invalid_argument on a malformed definition.
TableDef parseTableDef(std::string_view table, std::string_view definition);

// The tables that exist at `version`, in the order they were introduced.
// Throws std::out_of_range outside [kOldestSchemaVersion, kSchemaVersion].
const std::vector<TableDef>& schemaAt(int version);

// One step of the history: the tables a version adds or redefines, and the
// ones it removes.
struct SchemaStep {
  int version;
  std::vector<TableDef> redefined;
  std::vector<std::string> removed;
};
const SchemaStep& schemaStep(int version);

}  // namespace kaveno::store
