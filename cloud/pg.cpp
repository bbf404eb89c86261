/*
 * Wraps libpq: a connection runs parameterised, multi-statement or partly binary queries, and
 * check() turns any result that is not a success into a PgError carrying the SQLSTATE and
 * messages. PgPool lends connections through Lease objects, up to a fixed count. A lease hands its
 * connection back when destroyed, and the pool keeps it only when it is healthy and outside a
 * transaction.
 */
#include "cloud/pg.h"

namespace kaveno::cloud {
namespace {

PgResult check(PGconn* conn, PGresult* r) {
  PgResult result(r);
  // A null result, such as after a lost connection, counts as a fatal error.
  auto status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
  auto field = [&](int f) {
    const char* v = r ? PQresultErrorField(r, f) : nullptr;
    return std::string(v ? v : "");
  };
  std::string code = field(PG_DIAG_SQLSTATE);
  std::string message = field(PG_DIAG_MESSAGE_PRIMARY);
  if (message.empty()) message = PQerrorMessage(conn);
  // Without a code from the server the error falls back to "08000", the standard
  // connection-exception class.
  throw PgError(code.empty() ? "08000" : code, message, field(PG_DIAG_MESSAGE_DETAIL),
                field(PG_DIAG_MESSAGE_HINT));
}

}  // namespace

PgConnection::PgConnection(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
  if (PQstatus(conn_) != CONNECTION_OK) {
    std::string message = PQerrorMessage(conn_);
    PQfinish(conn_);
    throw PgError("08001", "cannot connect to the database: " + message);
  }
  // Notices (e.g. "already exists, skipping" from migrations) are noise here.
  PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
}

PgConnection::~PgConnection() { PQfinish(conn_); }

PgResult PgConnection::exec(const std::string& sql, const PgParams& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  // An empty parameter becomes SQL NULL; all others are sent as text.
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  return check(conn_, PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                   values.data(), nullptr, nullptr, 0));
}

PgResult PgConnection::execScript(const std::string& sql) {
  // PQexec takes no parameters but may run several statements in one string, as migration files
  // need.
  return check(conn_, PQexec(conn_, sql.c_str()));
}

PgResult PgConnection::execBinary(const std::string& sql, const std::vector<std::string>& textParams,
                                  const std::string& binaryLast) {
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
  for (const auto& p : textParams) {
    values.push_back(p.c_str());
    lengths.push_back(0);
    formats.push_back(0);
  }
  // The last parameter is sent in binary with its exact length, so zero bytes inside it survive.
  // The text parameters need no length.
  values.push_back(binaryLast.data());
  lengths.push_back(static_cast<int>(binaryLast.size()));
  formats.push_back(1);
  return check(conn_, PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                   values.data(), lengths.data(), formats.data(), 0));
}

PgPool::PgPool(std::string url, int size) : url_(std::move(url)), size_(size) {}

PgPool::Lease PgPool::acquire() {
  std::unique_lock lock(mutex_);
  // Waits until a connection is idle or the pool is still below its size.
  available_.wait(lock, [&] { return !idle_.empty() || created_ < size_; });
  if (!idle_.empty()) {
    auto c = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(c));
  }
  // Counted before unlocking so that concurrent callers cannot open more than the pool size; the
  // connecting itself happens outside the lock.
  ++created_;
  lock.unlock();
  try {
    return Lease(*this, std::make_unique<PgConnection>(url_));
  } catch (...) {
    std::lock_guard relock(mutex_);
    // A failed connect gives its slot back and wakes one waiter, which may try again.
    --created_;
    available_.notify_one();
    throw;
  }
}

void PgPool::release(std::unique_ptr<PgConnection> c) {
  std::lock_guard lock(mutex_);
  if (c->healthy() && PQtransactionStatus(c->raw()) == PQTRANS_IDLE) {
    idle_.push_back(std::move(c));
  } else {
    // Lowering the count lets a later acquire() open a new connection in its place.
    --created_;  // a broken or stuck connection is dropped and replaced later
  }
  available_.notify_one();
}

PgPool::Lease::~Lease() {
  if (c_) pool_.release(std::move(c_));
}

}  // namespace kaveno::cloud
