#pragma once
// "تقرير المخزن": what the shop holds now, what it is worth at cost and at
// sale, how much of each product sold, and which products ran out or low.

#include <string>
#include <vector>

#include "store/record.h"

namespace kaveno::store {
class Store;
}

namespace kaveno::stock {

struct StockReportRow {
  store::RecordId id = 0;
  std::string name, barcode, sku, unit;
  double stock = 0;
  double costValue = 0;  // wholesalePrice (0 when absent) × stock
  double saleValue = 0;  // price × stock
  double unitsSold = 0;  // Σ quantities of every sale line of the product, exact to the thousandth
                         // (store/product_units_sold.h)
  std::string status;    // "out" (stock ≤ 0), "low" (≤ reorder level, 5 when unset), "good"
};

struct StockReport {
  std::vector<StockReportRow> rows;  // active products, by name (one name: by id)
  double costValue = 0, saleValue = 0;
  int out = 0, low = 0, good = 0;
};

StockReport stockReport(store::Store& store);

// The status of one stock figure against a reorder level (0 or none: 5).
std::string stockStatus(double stock, double reorderLevel);

}  // namespace kaveno::stock
