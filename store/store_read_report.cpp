// A report's pass over whole record tables (Store::readReport).

#include <sqlite3.h>

#include <stdexcept>

#include "store/store.h"
#include "store/store_impl.h"

namespace kaveno::store {

namespace {

// The statement of one pass. Not kept in the connection's cache: a report's
// statement runs once per view, and the cache's rows offer no numbers.
class Statement final : public Store::ReportRow {
 public:
  // A prepare error finalizes whatever handle SQLite left before passing the code to
  // connection.fail; SQL that prepares but could write, such as DELETE, is finalized and rejected
  // with logic_error, as is SQL with no statement in it, for which SQLite leaves the handle null.
  Statement(Connection& connection, const std::string& sql) : connection_(connection) {
    const int rc = sqlite3_prepare_v3(connection.raw(), sql.c_str(), static_cast<int>(sql.size()), 0, &statement_,
                                      nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(statement_);
      connection.fail(rc);
    }
    if (statement_ == nullptr || !sqlite3_stmt_readonly(statement_)) {
      sqlite3_finalize(statement_);
      throw std::logic_error("readReport only reads: " + sql);
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) connection_.fail(rc);
    return false;
  }

  std::int64_t integer(int column) const override { return sqlite3_column_int64(statement_, column); }
  // The view points into SQLite's own buffer and lasts only until the next step or column call;
  // its length comes from sqlite3_column_bytes, read after the text as SQLite requires, and a NULL
  // column gives an empty view.
  std::string_view text(int column) const override {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (text == nullptr) return {};
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
  }
  double number(int column) const override { return sqlite3_column_double(statement_, column); }
  // number() gives 0.0 for NULL, so this is the only way a caller tells a missing value from zero.
  bool isNull(int column) const override { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

 private:
  Connection& connection_;
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace

void Store::readReport(std::initializer_list<std::string_view> tables, const std::string& sql,
                       const std::function<void(const ReportRow&)>& row) {
  if (tables.size() == 0) throw std::logic_error("readReport names the tables it reads: " + sql);
  // Outside a transaction this holds the connection lock for the whole pass; each row handed to
  // the callback is the live statement, valid only inside that call.
  Impl::ReadAccess access(*impl_, *tables.begin());
  for (const std::string_view table : tables) {
    impl_->checkScope(table, /*writing=*/false);
    impl_->table(table);  // unknown tables fail before any SQL
  }
  Statement statement(*impl_->conn, sql);
  while (statement.step()) row(statement);
}

}  // namespace kaveno::store
