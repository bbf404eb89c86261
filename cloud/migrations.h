#pragma once
#include <string>
#include <vector>

namespace kaveno::cloud {

class PgConnection;

// Applies cloud/migrations/NNN_name.sql in name order, each in its own
// transaction, recording applied names in schema_migrations. An advisory lock
// lets several instances start together without applying a file twice.
// Returns the names applied now.
std::vector<std::string> applyMigrations(PgConnection& c, const std::string& folder);

}  // namespace kaveno::cloud
