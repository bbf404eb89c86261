#include "store/product_units_sold.h"

#include "store/field_input.h"

namespace kaveno::store {

namespace {

static_assert(kQuantityDecimals == 3, "the table counts thousandths; rename its column with the precision");
constexpr long long kScale = 1000;
constexpr long long kQuantityBound = static_cast<long long>(kQuantityLimit);

// `quantity` is a whole number of thousandths: its double is the one a
// three-decimal number reads as. Beyond the quantities the program accepts
// the sum might leave SQLite's integers, so such a line goes to the
// remainder. (Comparisons rather than abs(): abs() of the smallest integer
// is an error, and an error here would refuse the sale.)
const std::string kOnGrid = "quantity > -" + std::to_string(kQuantityBound) + " AND quantity < " +
                            std::to_string(kQuantityBound) + " AND round(quantity * " + std::to_string(kScale) +
                            ") / " + std::to_string(kScale) + " = quantity";

// Rows (productId, thousandths, rest): the lines of the sale document `doc`
// that count, their quantities negated when `sign` is "-". `from` names the
// table the document comes from, if it is not a trigger's row.
std::string linesOf(const std::string& doc, const std::string& sign, const std::string& from = "") {
  // A line's fields are read from the document (parsed once per statement)
  // by the line's path: reading them from the line's own text would have
  // SQLite write that text out and parse it again for every line.
  const auto field = [&](const char* name) { return doc + ", line.fullkey || '." + name + "'"; };
  // The subquery picks the quantity out of the line once. OFFSET keeps
  // SQLite from flattening it into the outer query, which would copy the
  // json_extract into every use of the quantity below.
  return "SELECT productId, " + sign + "CASE WHEN " + kOnGrid + " THEN CAST(round(quantity * " +
         std::to_string(kScale) + ") AS INTEGER) ELSE 0 END, " + sign + "CASE WHEN " + kOnGrid +
         " THEN 0.0 ELSE quantity END FROM (SELECT json_extract(" + field("productId") +
         ") AS productId, json_extract(" + field("quantity") + ") AS quantity FROM " + from + "json_each(" + doc +
         ", '$.items') AS line WHERE json_type(" + doc + ", '$.items') = 'array' AND CASE WHEN line.type = 'object' "
         "THEN json_type(" + field("productId") + ") = 'integer' AND json_type(" + field("quantity") +
         ") IN ('integer', 'real') END LIMIT -1 OFFSET 0) WHERE true";
}

// Adds the rows of `lines` to the products' sums. (The WHERE of `lines`
// keeps SQLite from reading ON CONFLICT as a join's ON.)
std::string addSql(const std::string& lines) {
  return "INSERT INTO productUnitsSold (productId, thousandths, rest) " + lines +
         " ON CONFLICT (productId) DO UPDATE SET thousandths = thousandths + excluded.thousandths, "
         "rest = rest + excluded.rest;";
}

}  // namespace

std::vector<std::string> productUnitsSoldSql() {
  return {
      "CREATE TABLE IF NOT EXISTS productUnitsSold (productId INTEGER PRIMARY KEY, "
      "thousandths INTEGER NOT NULL, rest REAL NOT NULL)",
      "CREATE TRIGGER IF NOT EXISTS \"sales.unitsSoldOnInsert\" AFTER INSERT ON sales BEGIN " +
          addSql(linesOf("new.doc", "")) + " END",
      // Only an edit of the items changes the sums (a sale counts whatever
      // its status): a sale marked returned or synced costs no recount. The
      // items are compared as JSON, so a text that spells an array is not
      // taken for one.
      "CREATE TRIGGER IF NOT EXISTS \"sales.unitsSoldOnUpdate\" AFTER UPDATE ON sales WHEN "
      "old.doc -> '$.items' IS NOT new.doc -> '$.items' BEGIN " +
          addSql(linesOf("old.doc", "-")) + " " + addSql(linesOf("new.doc", "")) + " END",
      "CREATE TRIGGER IF NOT EXISTS \"sales.unitsSoldOnDelete\" AFTER DELETE ON sales BEGIN " +
          addSql(linesOf("old.doc", "-")) + " END",
  };
}

std::string productUnitsSoldFillSql() {
  return "DELETE FROM productUnitsSold; " + addSql(linesOf("sales.doc", "", "sales, "));
}

std::string unitsSoldOf(std::string_view alias) {
  const std::string row(alias);
  return "(" + row + ".thousandths / " + std::to_string(kScale) + ".0 + " + row + ".rest)";
}

}  // namespace kaveno::store
