#pragma once
// Keys that make a retried operation a no-op. The caller draws one key per
// attempt (a dialog, a command sent again after a time-out); every record the
// attempt writes carries it in `requestKey`, and a later attempt with the same
// key finds those records and writes nothing.
//
// A table that takes keyed writes declares the compound index
// "[<scope>+requestKey]" (schema.cpp), where the scope is the field keys are
// told apart within (a treasury's movements: treasuryId). The lookup is one
// probe of that index, whatever the number of records in the scope; records
// without a key are not in the index at all.
//
// The lookup and the write must share one transaction: the store serialises
// writers, so two attempts cannot both miss the key and both write.

#include <optional>
#include <string_view>

#include "store/record.h"

namespace kaveno::store {

class Store;

inline constexpr std::string_view kRequestKeyField = "requestKey";

struct RequestKeyScope {
  std::string_view table;
  std::string_view field;  // a key is looked up among records with one value here
};

// The first record (lowest id) that an attempt with `key` wrote where the
// scope field equals `scopeValue`; none for an empty key.
std::optional<Record> recordWithRequestKey(Store& store, const RequestKeyScope& scope, const Record& scopeValue,
                                           std::string_view key);

// The record marked as written by the attempt with `key`; unchanged for an
// empty key.
Record withRequestKey(Record record, std::string_view key);

}  // namespace kaveno::store
