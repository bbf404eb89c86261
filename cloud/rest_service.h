#pragma once
// /rest/v1: table reads and writes and remote procedures, each run inside one
// transaction under the caller's role and claims so row security decides.

#include "cloud/http_message.h"
#include "cloud/pg.h"
#include "cloud/rest_query.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace kaveno::cloud {

class RestService {
 public:
  explicit RestService(PgPool& pool) : pool_(pool) {}

  // Reads the public tables and their columns; run after migrations.
  void loadCatalog(PgConnection& c);
  HttpResponse handle(const HttpRequest& request, const std::string& rest, const Caller& caller);

 private:
  const TableShape& table(const std::string& name) const;
  HttpResponse select(const HttpRequest& request, const TableShape& t, const Caller& caller);
  HttpResponse insert(const HttpRequest& request, const TableShape& t, const Caller& caller);
  HttpResponse update(const HttpRequest& request, const TableShape& t, const Caller& caller);
  HttpResponse remove(const HttpRequest& request, const TableShape& t, const Caller& caller);
  HttpResponse rpc(const HttpRequest& request, const std::string& name, const Caller& caller);
  HttpResponse runWrite(const HttpRequest& request, const std::string& sql, QueryBuilder& q, const Caller& caller,
                        bool representation, int emptyStatus, int rowsStatus);

  PgPool& pool_;
  std::map<std::string, TableShape> tables_;  // written once before serving
};

// "return=representation, resolution=merge-duplicates" → lookup by key.
std::map<std::string, std::string> parsePrefer(const std::string& header);

}  // namespace kaveno::cloud
