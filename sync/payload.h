#pragma once
// What a local record looks like in the cloud: the envelope row of its cloud
// table (tenant_id, local_id, data, deleted_at, the date column of the tables
// that have one, stock on products) and the record's data with everything
// that must stay on the device taken out (credentials, partner agreement
// files, inline pictures, a treasury's running balance).

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/record.h"

namespace kaveno::sync {

// The record as the cloud keeps it in `data`.
nlohmann::json buildPayload(std::string_view table, const store::Record& record);

// An insert or update: the envelope of the record with its data.
nlohmann::json buildEnvelope(std::string_view table, const store::Record& record, std::string_view tenantId);

// A delete: data {} and deleted_at `deletedAt`; the cloud row is marked, never removed.
nlohmann::json buildTombstone(std::string_view table, std::int64_t localId, std::string_view tenantId,
                              std::string_view deletedAt);

// The extra date column of a table ("sale_date" on sales, …), empty for none.
std::string_view dateColumnOf(std::string_view table);

// True for an inline picture ("data:…").
bool isInlineImage(const nlohmann::json& value);

}  // namespace kaveno::sync
