#include "stock/stock_report.h"

#include <algorithm>
#include <map>

#include "store/store.h"
#include "store/text.h"

namespace kaveno::stock {

using store::Record;

namespace {

double numberOf(const Record& record, const char* key) {
  const auto found = record.find(key);
  return found != record.end() && found->is_number() ? found->get<double>() : 0.0;
}

std::map<store::RecordId, double> unitsSoldByProduct(store::Store& store) {
  std::map<store::RecordId, double> sold;
  for (const Record& sale : store.all("sales")) {
    const auto items = sale.find("items");
    if (items == sale.end() || !items->is_array()) continue;
    for (const auto& line : *items) {
      const auto product = line.find("productId");
      if (product == line.end() || !product->is_number_integer()) continue;
      sold[product->get<store::RecordId>()] += numberOf(line, "quantity");
    }
  }
  return sold;
}

}  // namespace

std::string stockStatus(double stock, double reorderLevel) {
  if (stock <= 0) return "out";
  if (stock <= (reorderLevel > 0 ? reorderLevel : 5)) return "low";
  return "good";
}

StockReport stockReport(store::Store& store) {
  StockReport report;
  const auto sold = unitsSoldByProduct(store);
  for (const Record& product : store.all("products")) {
    const std::string status = store::textOf(product, "status");
    if (!status.empty() && status != "active") continue;
    StockReportRow row;
    row.id = product.value("id", store::RecordId{0});
    row.name = store::textOf(product, "name");
    row.barcode = store::barcodeText(product.value("barcode", Record()));
    row.sku = store::textOf(product, "sku");
    row.unit = store::textOf(product, "unit");
    row.stock = numberOf(product, "stock");
    row.costValue = numberOf(product, "wholesalePrice") * row.stock;
    row.saleValue = numberOf(product, "price") * row.stock;
    if (const auto found = sold.find(row.id); found != sold.end()) row.unitsSold = found->second;
    row.status = stockStatus(row.stock, numberOf(product, "minStockAlert"));
    report.costValue += row.costValue;
    report.saleValue += row.saleValue;
    (row.status == "out" ? report.out : row.status == "low" ? report.low : report.good) += 1;
    report.rows.push_back(std::move(row));
  }
  std::sort(report.rows.begin(), report.rows.end(),
            [](const StockReportRow& a, const StockReportRow& b) { return a.name < b.name; });
  return report;
}

}  // namespace kaveno::stock
