// The cloud's REST query language without a database. The input is a query
// string, split at '&' and at each pair's first '=' (already decoded, as the
// server hands it over), read by the QueryBuilder of a table with a few known
// columns into the select list, the filters, the order and the paging. A
// malformed query ends in ApiError. A value must only ever travel as a
// parameter: outside its quoted identifiers, the SQL built holds no quote mark
// and no semicolon, and every identifier is closed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cloud/rest_query.h"

namespace {

using namespace kaveno::cloud;

const TableShape kTable{"public", "products", {"id", "tenant_id", "local_id", "synced_at", "name", "price", "barcode"},
                        {"id"}};

HttpRequest requestOf(std::string_view query) {
  HttpRequest request;
  request.method = "GET";
  request.path = "/rest/v1/products";
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    request.query.emplace_back(std::string(pair.substr(0, eq)),
                               eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return request;
}

// The SQL without its "quoted" identifiers ("" inside one is a quote mark);
// an identifier left open aborts.
std::string outsideIdentifiers(const std::string& sql) {
  std::string rest;
  bool quoted = false;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] != '"') {
      if (!quoted) rest += sql[i];
    } else if (quoted && i + 1 < sql.size() && sql[i + 1] == '"') {
      ++i;
    } else {
      quoted = !quoted;
    }
  }
  if (quoted) std::abort();
  return rest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const HttpRequest request = requestOf(std::string_view(reinterpret_cast<const char*>(data), size));
  QueryBuilder builder(kTable);
  std::string sql;
  try {
    sql = "select " + builder.selectList(request) + " from " + kTable.qualified() + builder.where(request) +
          builder.orderBy(request) + builder.limitOffset(request);
  } catch (const ApiError&) {
    return 0;
  }
  if (outsideIdentifiers(sql).find_first_of("';") != std::string::npos) std::abort();
  return 0;
}
