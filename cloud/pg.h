#pragma once
// Thin RAII layer over libpq: connections, results, a small pool and the
// error type that carries PostgreSQL's SQLSTATE up to the HTTP answer.

#include <libpq-fe.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kaveno::cloud {

class PgError : public std::runtime_error {
 public:
  PgError(std::string sqlState, const std::string& message, std::string detail = {}, std::string hintText = {})
      : std::runtime_error(message), code(std::move(sqlState)), details(std::move(detail)),
        hint(std::move(hintText)) {}
  std::string code;
  std::string details;
  std::string hint;
};

class PgResult {
 public:
  explicit PgResult(PGresult* r) : r_(r, &PQclear) {}
  int rows() const { return PQntuples(r_.get()); }
  bool isNull(int row, int col) const { return PQgetisnull(r_.get(), row, col) != 0; }
  std::string text(int row, int col) const {
    return std::string(PQgetvalue(r_.get(), row, col), PQgetlength(r_.get(), row, col));
  }
  std::optional<std::string> optText(int row, int col) const {
    if (isNull(row, col)) return std::nullopt;
    return text(row, col);
  }
  std::string affected() const { return PQcmdTuples(r_.get()); }

 private:
  std::unique_ptr<PGresult, decltype(&PQclear)> r_;
};

// Parameters travel as text, or null; never spliced into SQL.
using PgParams = std::vector<std::optional<std::string>>;

class PgConnection {
 public:
  explicit PgConnection(const std::string& url);
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;
  ~PgConnection();

  PgResult exec(const std::string& sql, const PgParams& params = {});
  // Several statements in one string (migrations); no parameters.
  PgResult execScript(const std::string& sql);
  // Binary-safe form for bytea parameters (storage uploads).
  PgResult execBinary(const std::string& sql, const std::vector<std::string>& textParams,
                      const std::string& binaryLast);
  PGconn* raw() { return conn_; }
  bool healthy() const { return PQstatus(conn_) == CONNECTION_OK; }

 private:
  PGconn* conn_;
};

// A fixed set of connections handed out one request at a time. Requests block
// while all are busy rather than opening more, to protect PostgreSQL.
class PgPool {
 public:
  PgPool(std::string url, int size);

  class Lease {
   public:
    Lease(PgPool& pool, std::unique_ptr<PgConnection> c) : pool_(pool), c_(std::move(c)) {}
    Lease(Lease&&) = default;
    ~Lease();
    PgConnection* operator->() { return c_.get(); }
    PgConnection& operator*() { return *c_; }

   private:
    PgPool& pool_;
    std::unique_ptr<PgConnection> c_;
  };

  Lease acquire();

 private:
  friend class Lease;
  void release(std::unique_ptr<PgConnection> c);

  std::string url_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<PgConnection>> idle_;  // guarded by mutex_
  int created_ = 0;                                  // guarded by mutex_
  int size_;
};

// Runs `body` in one transaction as the given caller: the claims are visible to
// row policies through request.jwt.claims and the role is switched so that row
// security applies even though the server's login owns the tables.
template <typename Body>
auto asCaller(PgConnection& c, const std::string& role, const std::string& claimsJson, Body&& body) {
  c.exec("begin");
  try {
    c.exec("select set_config('request.jwt.claims', $1, true), set_config('role', $2, true)",
           {claimsJson, role});
    auto out = body(c);
    c.exec("commit");
    return out;
  } catch (...) {
    if (c.healthy()) PQclear(PQexec(c.raw(), "rollback"));
    throw;
  }
}

}  // namespace kaveno::cloud
