#include "stock/stock_report.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <numeric>

#include "store/product_units_sold.h"
#include "store/store.h"
#include "store/text.h"

namespace kaveno::stock {

using store::Record;

namespace {

// One pass over the products. Parsing every document into a record costs
// several times what SQLite takes to pick the few fields out, so each field
// comes as the JSON text the document holds (NULL when absent) and is read
// here by the rules the records would follow; the units sold come from the
// table the sales' triggers keep, not from the sales.
enum Column { kId, kStatus, kName, kBarcode, kSku, kUnit, kStock, kWholesalePrice, kPrice, kMinStockAlert, kUnitsSold };

const std::string& reportSql() {
  static const std::string sql =
      "SELECT products.id, doc -> '$.status', doc -> '$.name', doc -> '$.barcode', doc -> '$.sku', "
      "doc -> '$.unit', doc -> '$.stock', doc -> '$.wholesalePrice', doc -> '$.price', doc -> '$.minStockAlert', " +
      store::unitsSoldOf("sold") + " FROM products LEFT JOIN " + std::string(store::kProductUnitsSoldTable) +
      " AS sold ON sold.productId = products.id";
  return sql;
}

// A JSON string with nothing escaped, as names and codes almost always are:
// its characters without the quotes.
bool isPlainString(std::string_view json) {
  return json.size() >= 2 && json.front() == '"' && json.back() == '"' &&
         json.find('\\') == std::string_view::npos;
}

// What store::textOf reads from a field of this JSON text.
std::string textOf(std::string_view json) {
  if (json.empty() || json.front() != '"') return {};
  if (isPlainString(json)) return std::string(json.substr(1, json.size() - 2));
  return Record::parse(json).get<std::string>();
}

// What a record's field of this JSON text holds as a number (0 unless a
// JSON number), converted as the record's parser converts: a whole number
// through a 64-bit integer, any other through the nearest double.
double numberOf(std::string_view json) {
  if (json.empty() || (json.front() != '-' && (json.front() < '0' || json.front() > '9'))) return 0;
  const char* end = json.data() + json.size();
  if (json.find_first_of(".eE") == std::string_view::npos) {
    std::int64_t whole = 0;
    if (const auto [at, error] = std::from_chars(json.data(), end, whole); error == std::errc{} && at == end) {
      return static_cast<double>(whole);
    }
  } else {
    double value = 0;
    if (const auto [at, error] = std::from_chars(json.data(), end, value); error == std::errc{} && at == end) {
      return value;
    }
  }
  const Record value = Record::parse(json);  // beyond 64 bits, or out of a double's range
  return value.is_number() ? value.get<double>() : 0.0;
}

std::string barcodeOf(std::string_view json) {
  if (json.empty()) return {};
  if (isPlainString(json)) return store::trimmed(json.substr(1, json.size() - 2));
  return store::barcodeText(Record::parse(json));
}

}  // namespace

std::string stockStatus(double stock, double reorderLevel) {
  if (stock <= 0) return "out";
  if (stock <= (reorderLevel > 0 ? reorderLevel : 5)) return "low";
  return "good";
}

StockReport stockReport(store::Store& store) {
  std::vector<StockReportRow> rows;
  rows.reserve(static_cast<std::size_t>(store.count("products")));
  StockReport report;
  store.readReport({"products", "sales"}, reportSql(), [&](const store::Store::ReportRow& product) {
    const std::string status = textOf(product.text(kStatus));
    if (!status.empty() && status != "active") return;
    StockReportRow row;
    row.id = product.integer(kId);
    row.name = textOf(product.text(kName));
    row.barcode = barcodeOf(product.text(kBarcode));
    row.sku = textOf(product.text(kSku));
    row.unit = textOf(product.text(kUnit));
    row.stock = numberOf(product.text(kStock));
    row.costValue = numberOf(product.text(kWholesalePrice)) * row.stock;
    row.saleValue = numberOf(product.text(kPrice)) * row.stock;
    row.unitsSold = product.number(kUnitsSold);  // NULL, nothing sold: 0
    row.status = stockStatus(row.stock, numberOf(product.text(kMinStockAlert)));
    report.costValue += row.costValue;
    report.saleValue += row.saleValue;
    (row.status == "out" ? report.out : row.status == "low" ? report.low : report.good) += 1;
    rows.push_back(std::move(row));
  });
  // Rows come by id: products of one name stay in that order. Positions are
  // sorted rather than the rows, which are large to move.
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rows[a].name < rows[b].name; });
  report.rows.reserve(rows.size());
  for (const std::size_t at : order) report.rows.push_back(std::move(rows[at]));
  return report;
}

}  // namespace kaveno::stock
