#pragma once
// The units sold of every product, kept beside `sales` (from schema version
// 66, store/schema.h) so that the stock report reads one row per product
// instead of every line of every sale.
//
// A product's units sold are the quantities of all sale lines that name it,
// whatever the sale's status: a line counts when it is an object in the
// sale's `items` array, its `productId` is a JSON integer and its `quantity`
// a JSON number (a line without a number sells nothing). The sum is kept
// exactly to the thousandth, a quantity's precision (store/field_input.h): a
// running sum of doubles would drift with every edit and delete, and would
// not come back to 0 when every sale of a product is gone. A quantity that is
// not a whole number of thousandths (none the program writes) goes to a
// remainder kept as a double.
//
// Triggers on `sales` add a sale's lines when it is written, subtract them
// when it is deleted, and do both when an edit changes its items, inside the
// very statement that writes the sale: every writer is covered — the sale
// path, a pull or realtime change from the cloud, a migration, a restore,
// another program on the same file — and a rolled-back write leaves the sums
// as they were. No SQL function of the program's own is needed, so any
// program that writes the file keeps them.

#include <string>
#include <string_view>
#include <vector>

namespace kaveno::store {

// The statements that create the table and its triggers when absent.
std::vector<std::string> productUnitsSoldSql();

// Statements that recount every product's units sold from the stored sales
// (the upgrade to kProductUnitsSoldVersion runs them once). They replace
// whatever the table held, so running them again changes nothing.
std::string productUnitsSoldFillSql();

// The table, for a read that joins it (as `alias` on its `productId`).
inline constexpr std::string_view kProductUnitsSoldTable = "productUnitsSold";

// The SQL value of the units sold in a row of the table named `alias`: a
// REAL, NULL when the join found no row (nothing sold).
std::string unitsSoldOf(std::string_view alias);

}  // namespace kaveno::store
