#pragma once
// A thin owner of one SQLite connection for the store's own use: statements
// are prepared once per connection and reused, and every SQLite failure turns
// into the store's error types (store_errors.h). Not thread-safe: one thread
// uses a connection at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store/record.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kaveno::store {

class Connection;

// One use of a cached statement: bind, step, read; reset when it goes out of
// scope so the statement is ready for its next use.
class Query {
 public:
  Query(Connection& connection, sqlite3_stmt* statement);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& bind(int index, std::int64_t value);
  Query& bind(int index, double value);
  Query& bind(int index, std::string_view text);
  Query& bindNull(int index);
  Query& bind(int index, const Key& key);
  // A JSON scalar as json_extract returns it: booleans as 0/1. Throws
  // std::invalid_argument for null, objects and arrays.
  Query& bindScalar(int index, const Record& value);

  // True when the statement cannot write (sqlite3_stmt_readonly).
  bool readOnly() const;

  bool step();  // true while a row is available
  void run();   // steps to the end

  bool isNull(int column) const;
  std::int64_t integer(int column) const;
  std::string_view text(int column) const;
  Key key(int column) const;  // an integer or text id column

 private:
  Connection& connection_;
  sqlite3_stmt* statement_;
};

class Connection {
 public:
  // Opens (and creates) the file read-write with extended result codes.
  explicit Connection(const std::filesystem::path& file);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void exec(std::string_view sql);
  Query query(const std::string& sql);  // prepared on first use, then reused
  std::int64_t changes() const;
  std::int64_t lastInsertId() const;
  bool inTransaction() const;
  // Drops every prepared statement (after the schema changes under them).
  void forgetStatements();
  sqlite3* raw() { return db_; }

  // Throws the store error matching a failed SQLite call.
  [[noreturn]] void fail(int resultCode) const;

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace kaveno::store
