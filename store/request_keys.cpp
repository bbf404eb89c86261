/*
 * Finds the record an earlier attempt wrote with a request key by probing the table's
 * "[<scope>+requestKey]" compound index with the pair (scope value, key), and stamps new records
 * with that key.
 */
#include "store/request_keys.h"

#include <string>

#include "store/store.h"

namespace kaveno::store {

std::optional<Record> recordWithRequestKey(Store& store, const RequestKeyScope& scope, const Record& scopeValue,
                                           std::string_view key) {
  if (key.empty()) return std::nullopt;
  // For treasury movements this builds "[treasuryId+requestKey]", the index that version 64
  // declares.
  const std::string index = "[" + std::string(scope.field) + "+" + std::string(kRequestKeyField) + "]";
  return store.first(scope.table, index, Record::array({scopeValue, key}));
}

Record withRequestKey(Record record, std::string_view key) {
  if (!key.empty()) record[std::string(kRequestKeyField)] = key;
  return record;
}

}  // namespace kaveno::store
