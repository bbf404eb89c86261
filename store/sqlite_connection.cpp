/*
 * Wraps one SQLite handle. Connection opens the file, caches one prepared statement per SQL text
 * and turns every failing result code into a store error through fail. Query is a short-lived
 * handle on a cached statement: it binds parameters, steps rows and reads columns, then resets and
 * clears the statement when destroyed, so the next Query for the same SQL starts clean. Because
 * identical SQL text gets the same statement, a Query should go out of scope before another Query
 * is made from that text.
 */
#include "store/sqlite_connection.h"

#include <sqlite3.h>

#include <stdexcept>

#include "store/store_errors.h"

namespace kaveno::store {

namespace {

// "UNIQUE constraint failed: index 'products.barcode'" names our own index;
// "UNIQUE constraint failed: products.id" names the key.
ConstraintError constraintError(const std::string& message, int code) {
  // Both fields stay empty when the message matches neither shape.
  std::string table;
  std::string index;
  const std::string indexMarker = "index '";
  // For "UNIQUE constraint failed: index 'products.barcode'" the quoted name is products.barcode,
  // giving table products and index barcode.
  if (auto at = message.find(indexMarker); at != std::string::npos) {
    const std::string name = message.substr(at + indexMarker.size(),
                                            message.find('\'', at + indexMarker.size()) -
                                                (at + indexMarker.size()));
    const auto dot = name.find('.');
    table = name.substr(0, dot);
    index = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  } else if (auto colon = message.find(": "); colon != std::string::npos) {
    const std::string name = message.substr(colon + 2);
    const auto dot = name.find('.');
    table = name.substr(0, dot);
    index = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  }
  return ConstraintError(message, code, table, index);
}

}  // namespace

Query::Query(Connection& connection, sqlite3_stmt* statement)
    : connection_(connection), statement_(statement) {}

Query::~Query() {
  // Resetting and clearing the bindings here is what lets Connection hand the same cached
  // statement to the next Query without leftover rows or parameters.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

Query& Query::bind(int index, std::int64_t value) {
  if (int rc = sqlite3_bind_int64(statement_, index, value); rc != SQLITE_OK) connection_.fail(rc);
  return *this;
}

Query& Query::bind(int index, double value) {
  if (int rc = sqlite3_bind_double(statement_, index, value); rc != SQLITE_OK) connection_.fail(rc);
  return *this;
}

Query& Query::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT: SQLite copies, so the caller's buffer may go away.
  if (int rc = sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
      rc != SQLITE_OK) {
    connection_.fail(rc);
  }
  return *this;
}

Query& Query::bindNull(int index) {
  if (int rc = sqlite3_bind_null(statement_, index); rc != SQLITE_OK) connection_.fail(rc);
  return *this;
}

Query& Query::bind(int index, const Key& key) {
  // Integer keys bind as INTEGER and text keys bind as TEXT, so a key is compared with a stored id
  // of the same type.
  if (const auto* id = std::get_if<RecordId>(&key)) return bind(index, *id);
  return bind(index, std::string_view(std::get<std::string>(key)));
}

Query& Query::bindScalar(int index, const Record& value) {
  switch (value.type()) {
    case Record::value_t::number_integer:
      return bind(index, value.get<std::int64_t>());
    // An unsigned value above INT64_MAX, such as 2^63, cannot fit SQLite's signed integer, so it
    // is bound as a double and loses precision. Smaller values bind as integers.
    case Record::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      if (number > static_cast<std::uint64_t>(INT64_MAX)) return bind(index, static_cast<double>(number));
      return bind(index, static_cast<std::int64_t>(number));
    }
    case Record::value_t::number_float:
      return bind(index, value.get<double>());
    case Record::value_t::string:
      return bind(index, std::string_view(value.get_ref<const std::string&>()));
    case Record::value_t::boolean:
      // Booleans become 1 and 0 to match how json_extract reports JSON true and false.
      return bind(index, static_cast<std::int64_t>(value.get<bool>() ? 1 : 0));
    default:
      throw std::invalid_argument("an index value must be a number, a text or a boolean, not " +
                                  std::string(value.type_name()));
  }
}

bool Query::readOnly() const { return sqlite3_stmt_readonly(statement_) != 0; }

bool Query::step() {
  // Every result other than a row or completion is raised by fail, which never returns.
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  connection_.fail(rc);
}

void Query::run() {
  // Runs a statement to completion and discards any rows.
  while (step()) {
  }
}

bool Query::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

std::int64_t Query::integer(int column) const { return sqlite3_column_int64(statement_, column); }

std::string_view Query::text(int column) const {
  // A NULL column yields a null pointer and zero bytes, so the view is empty. The text is fetched
  // before its byte count, the order SQLite recommends.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  return {data == nullptr ? "" : data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

Key Query::key(int column) const {
  // Only a column of INTEGER type becomes a numeric key; every other type is read as text.
  if (sqlite3_column_type(statement_, column) == SQLITE_INTEGER) return integer(column);
  return std::string(text(column));
}

Connection::Connection(const std::filesystem::path& file) {
  // NOMUTEX drops SQLite's per-connection locking, which fits the one-thread-at-a-time use of a
  // connection.
  const int rc = sqlite3_open_v2(file.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    // SQLite may hand back a handle even when opening fails; if it does, its message is more
    // specific than the generic text for the code. The handle is closed either way.
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw StoreError("cannot open " + file.string() + ": " + message, rc);
  }
  // Extended codes carry detail in the upper bits, which fail strips off when choosing the error
  // type.
  sqlite3_extended_result_codes(db_, 1);
}

Connection::~Connection() {
  // Statements are finalized first; otherwise sqlite3_close_v2 would leave the connection open
  // until they were.
  forgetStatements();
  sqlite3_close_v2(db_);
}

void Connection::exec(std::string_view sql) {
  const std::string text(sql);
  if (int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr); rc != SQLITE_OK) fail(rc);
}

Query Connection::query(const std::string& sql) {
  // The cache is keyed by the exact SQL text, so SQL that differs only in spacing is prepared
  // again.
  auto found = statements_.find(sql);
  if (found == statements_.end()) {
    sqlite3_stmt* statement = nullptr;
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused.
    const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK) fail(rc);
    // A statement that fails to prepare is never cached, because fail throws first.
    found = statements_.emplace(sql, statement).first;
  }
  return Query(*this, found->second);
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

std::int64_t Connection::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

// Autocommit is off only while an explicit transaction is open.
bool Connection::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

void Connection::forgetStatements() {
  // Every cached statement is finalized and the cache is emptied, so the next query call prepares
  // again against the current schema.
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  statements_.clear();
}

void Connection::fail(int resultCode) const {
  const std::string message = sqlite3_errmsg(db_);
  // The mask keeps the primary code: SQLITE_CONSTRAINT_UNIQUE maps to SQLITE_CONSTRAINT and
  // becomes a ConstraintError.
  switch (resultCode & 0xff) {
    case SQLITE_CONSTRAINT:
      throw constraintError(message, resultCode);
    case SQLITE_BUSY:
    // Locking contention and interruption are reported as timeouts, and everything else as a
    // generic StoreError.
    case SQLITE_LOCKED:
    case SQLITE_INTERRUPT:
      throw DbTimeoutError(resultCode);
    default:
      throw StoreError(message, resultCode);
  }
}

}  // namespace kaveno::store
