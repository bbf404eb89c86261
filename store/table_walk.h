#pragma once
// Walks every record of a table in key order and writes back what the visitor
// changed: the shape of the migrations and of the start-up repairs. Records
// are read a batch at a time, so a large table never sits in memory whole.

#include <functional>
#include <string_view>

#include "store/record.h"

namespace kaveno::store {

class Store;

enum class WalkAction { kKeep, kSave, kRemove };

void rewriteEach(Store& store, std::string_view table, const std::function<WalkAction(Record&)>& visit);

}  // namespace kaveno::store
