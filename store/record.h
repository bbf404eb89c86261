#pragma once
// A record is one JSON document of a local table, as the rest of the program
// reads and writes it. Keys keep their insertion order, as the interface's
// objects do, so a record written and read back prints the same.

#include <cstdint>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace kaveno::store {

using Record = nlohmann::ordered_json;
using RecordId = std::int64_t;

// Every table is keyed by an integer id except `settings`, keyed by a text id
// that its writer chooses ("general").
using Key = std::variant<RecordId, std::string>;

inline Record keyToJson(const Key& key) {
  return std::visit([](const auto& value) { return Record(value); }, key);
}

}  // namespace kaveno::store
