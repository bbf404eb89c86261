// Envelope building for the push and the bulk uploads.

#include "sync/payload.h"

#include <array>
#include <chrono>
#include <utility>

#include "store/clock.h"
#include "store/derived_figures.h"

namespace kaveno::sync {

namespace {

using nlohmann::json;

// Credentials never leave the device; partner agreements travel by their own
// path; _fromSync is the interface's marker of a pulled record.
constexpr std::array<std::string_view, 8> kLocalOnlyFields = {
    "_fromSync",        "password",          "pinCode",       "pinHash",
    "passwordHash",     "agreementBase64",   "agreementMimeType", "agreementName",
};

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kDateColumns = {{
    {"sales", "sale_date"},
    {"expenses", "expense_date"},
    {"purchases", "purchase_date"},
    {"warehouseTransfers", "transfer_date"},
    {"warehouseExpenses", "expense_date"},
    {"inventoryMovements", "movement_date"},
}};

// Dates are stored as ISO text; records written by older builds may hold
// milliseconds since 1970.
json isoDate(const json& value) {
  if (value.is_number()) {
    const auto ms = std::chrono::milliseconds(value.get<std::int64_t>());
    return store::toIsoString(std::chrono::system_clock::time_point(ms));
  }
  if (value.is_string() && !value.get_ref<const std::string&>().empty()) return value;
  return nullptr;
}

}  // namespace

bool isInlineImage(const json& value) {
  return value.is_string() && value.get_ref<const std::string&>().starts_with("data:");
}

json buildPayload(std::string_view table, const store::Record& record) {
  json data = record;
  if (!data.is_object()) return json::object();
  for (const auto field : kLocalOnlyFields) data.erase(std::string(field));
  if (const auto image = data.find("image"); image != data.end() && isInlineImage(*image)) data.erase(image);
  if (const auto images = data.find("images"); images != data.end() && images->is_array()) {
    json kept = json::array();
    for (const auto& entry : *images) {
      if (!isInlineImage(entry)) kept.push_back(entry);
    }
    if (kept.empty()) {
      data.erase(images);
    } else {
      *images = std::move(kept);
    }
  }
  // The cloud keeps stock and balances from the movements; a device never
  // sends its own figure inside the record.
  if (const auto* figure = store::derivedFigureOf(table)) data.erase(std::string(figure->field));
  return data;
}

std::string_view dateColumnOf(std::string_view table) {
  for (const auto& [name, column] : kDateColumns) {
    if (name == table) return column;
  }
  return {};
}

json buildEnvelope(std::string_view table, const store::Record& record, std::string_view tenantId) {
  json row = {{"tenant_id", tenantId}, {"local_id", record.at("id")}, {"data", buildPayload(table, record)},
              {"deleted_at", nullptr}};
  // The stock column carries a new product's initial figure (its first
  // movement is marked as already applied); the cloud takes it on insert only.
  if (table == "products") {
    const auto stock = record.find("stock");
    row["stock"] = stock != record.end() && stock->is_number() ? json(*stock) : json(0);
  }
  if (const auto column = dateColumnOf(table); !column.empty()) {
    const auto date = record.find("date");
    row[std::string(column)] = date == record.end() ? json(nullptr) : isoDate(*date);
  }
  return row;
}

json buildTombstone(std::string_view table, std::int64_t localId, std::string_view tenantId,
                    std::string_view deletedAt) {
  json row = {{"tenant_id", tenantId}, {"local_id", localId}, {"data", json::object()}, {"deleted_at", deletedAt}};
  // Batched rows of one table must carry the same columns.
  if (table == "products") row["stock"] = 0;
  if (const auto column = dateColumnOf(table); !column.empty()) row[std::string(column)] = nullptr;
  return row;
}

}  // namespace kaveno::sync
