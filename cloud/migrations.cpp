/*
 * Brings a database up to date with the .sql files in a folder. Each file not yet listed in
 * schema_migrations runs in a transaction of its own, together with the insert that lists it. A
 * session advisory lock is held throughout, so instances starting together take turns.
 */
#include "cloud/migrations.h"

#include "cloud/pg.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

namespace kaveno::cloud {

std::vector<std::string> applyMigrations(PgConnection& c, const std::string& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".sql") files.push_back(entry.path());
  // Names compare as strings, so "010_x" sorts after "009_y" only because both prefixes are padded
  // to the same width.
  std::sort(files.begin(), files.end());

  // Blocks until another session holding the same key lets it go.
  c.exec("select pg_advisory_lock(72546001)");
  std::vector<std::string> applied;
  try {
    c.exec("create table if not exists public.schema_migrations ("
           "name text primary key, applied_at timestamptz not null default now())");
    std::set<std::string> done;
    // Read only after taking the lock, so it also sees files another instance applied while this
    // one waited.
    auto r = c.exec("select name from public.schema_migrations");
    for (int i = 0; i < r.rows(); ++i) done.insert(r.text(i, 0));
    for (const auto& file : files) {
      auto name = file.filename().string();
      if (done.count(name)) continue;
      std::ifstream in(file);
      std::stringstream sql;
      sql << in.rdbuf();
      c.exec("begin");
      try {
        c.execScript(sql.str());
        c.exec("insert into public.schema_migrations (name) values ($1)", {name});
        c.exec("commit");
      } catch (...) {
        // Uses the raw connection so that a failing rollback cannot replace the original
        // exception.
        PQclear(PQexec(c.raw(), "rollback"));
        throw;
      }
      applied.push_back(name);
      std::cerr << "[Cloud] applied migration " << name << "\n";
    }
  } catch (...) {
    c.exec("select pg_advisory_unlock(72546001)");
    throw;
  }
  c.exec("select pg_advisory_unlock(72546001)");
  return applied;
}

}  // namespace kaveno::cloud
