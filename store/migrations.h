#pragma once
// The data migrations of the schema history: the record rewrites that some
// versions make beside their table changes. They run inside the one upgrade
// transaction, with capture paused, on a Store whose tables are those of the
// version being reached (tables that version removes are still readable).

#include <string>

#include "store/random_source.h"

namespace kaveno::store {

class Store;

struct MigrationContext {
  RandomSource& random;
  std::string now;  // the upgrade's time, ISO 8601
};

using DataMigration = void (*)(Store& store, const MigrationContext& context);

// The data migration of `version`, or nullptr when it only changes tables.
DataMigration dataMigrationFor(int version);

}  // namespace kaveno::store
