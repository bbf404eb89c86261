/*
 * Serves table and procedure requests. handle sends rpc/ paths to a procedure call; any other path
 * is looked up in the table shapes that loadCatalog read from the public schema and dispatched on
 * the HTTP method. Each handler builds SQL with a QueryBuilder, takes a pooled connection and runs
 * the statements through asCaller with the caller's role and JSON claims. It then turns the JSON
 * text PostgreSQL returns into the response, applying single-object mode and Content-Range where
 * relevant. loadCatalog must run before handle can find any table, and PostgreSQL errors counted
 * as caller mistakes leave as 400 ApiErrors.
 */
#include "cloud/rest_service.h"

#include <set>
#include <tuple>

namespace kaveno::cloud {
namespace {

using nlohmann::json;

// Tables the server keeps for itself; never reachable over REST.
const std::set<std::string> kHiddenTables = {"schema_migrations", "sync_clock"};

// Single-object mode is chosen when the Accept header contains the pgrst object media type
// anywhere.
bool wantsSingleObject(const HttpRequest& request) {
  return request.header("accept").find("application/vnd.pgrst.object+json") != std::string::npos;
}

// In single-object mode the JSON array is parsed, and exactly one row is required; zero or two or
// more rows give 406 PGRST116, and the one row is sent unwrapped.
HttpResponse rowsAnswer(const HttpRequest& request, int status, const std::string& arrayText) {
  if (!wantsSingleObject(request)) return HttpResponse{status, "application/json", arrayText, {}};
  auto rows = json::parse(arrayText);
  if (rows.size() != 1)
    throw ApiError(406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
                   "The result contains " + std::to_string(rows.size()) + " rows");
  return HttpResponse{status, "application/vnd.pgrst.object+json", rows[0].dump(), {}};
}

// The claims travel to asCaller as serialised JSON text.
std::string claimsText(const Caller& caller) { return caller.claims.dump(); }

// Errors a request causes by asking PostgreSQL for something impossible: a
// batch that writes one row twice, an on_conflict that names no unique key,
// a statement beyond PostgreSQL's limits. They are the caller's to fix.
bool callerMistake(const PgError& e) {
  // The rfind at position 0 is a prefix test, so every code of class 54 counts.
  return e.code == "21000" || e.code == "42P10" || e.code.rfind("54", 0) == 0;
}

}  // namespace

// Splits at top-level commas, trims spaces and keeps key=value items. Items without = are dropped
// and a later duplicate key overwrites an earlier one, so "return=representation, count=exact"
// gives the keys return and count.
std::map<std::string, std::string> parsePrefer(const std::string& header) {
  std::map<std::string, std::string> out;
  for (auto item : splitTopLevel(header)) {
    item.erase(0, item.find_first_not_of(' '));
    item.erase(item.find_last_not_of(' ') + 1);
    auto eq = item.find('=');
    if (eq != std::string::npos) out[item.substr(0, eq)] = item.substr(eq + 1);
  }
  return out;
}

// Rebuilds tables_ from base tables in public, with columns in ordinal order and hidden tables
// skipped. Primary key columns are then appended in key order, but only for tables that were kept.
void RestService::loadCatalog(PgConnection& c) {
  auto r = c.exec(
      "select c.table_name, c.column_name from information_schema.columns c "
      "join information_schema.tables t using (table_schema, table_name) "
      "where c.table_schema = 'public' and t.table_type = 'BASE TABLE' "
      "order by c.table_name, c.ordinal_position");
  tables_.clear();
  for (int i = 0; i < r.rows(); ++i) {
    auto name = r.text(i, 0);
    if (kHiddenTables.count(name)) continue;
    auto& t = tables_[name];
    t.schema = "public";
    t.name = name;
    t.columns.push_back(r.text(i, 1));
  }
  auto pk = c.exec(
      "select tc.table_name, kcu.column_name from information_schema.table_constraints tc "
      "join information_schema.key_column_usage kcu using (constraint_schema, constraint_name) "
      "where tc.table_schema = 'public' and tc.constraint_type = 'PRIMARY KEY' "
      "order by tc.table_name, kcu.ordinal_position");
  for (int i = 0; i < pk.rows(); ++i)
    if (auto it = tables_.find(pk.text(i, 0)); it != tables_.end())
      it->second.primaryKey.push_back(pk.text(i, 1));
}

// Unknown and hidden tables both end here as 404 PGRST205.
const TableShape& RestService::table(const std::string& name) const {
  auto it = tables_.find(name);
  if (it == tables_.end())
    throw ApiError(404, "PGRST205", "Could not find the table 'public." + name + "' in the schema cache");
  return it->second;
}

HttpResponse RestService::handle(const HttpRequest& request, const std::string& rest, const Caller& caller) {
  try {
    // Procedures live under rpc/; every other path is taken whole as a table name.
    if (rest.rfind("rpc/", 0) == 0) {
      if (request.method != "POST" && request.method != "GET")
        throw ApiError(405, "PGRST101", "only POST and GET are allowed on procedures");
      return rpc(request, rest.substr(4), caller);
    }
    const auto& t = table(rest);
    if (request.method == "GET" || request.method == "HEAD") return select(request, t, caller);
    if (request.method == "POST") return insert(request, t, caller);
    if (request.method == "PATCH") return update(request, t, caller);
    if (request.method == "DELETE") return remove(request, t, caller);
    throw ApiError(405, "PGRST101", "method not allowed");
  } catch (const PgError& e) {
    // Any other PostgreSQL error is rethrown unchanged; caller mistakes become a 400 that keeps
    // PostgreSQL's code, details and hint.
    if (!callerMistake(e)) throw;
    throw ApiError(400, e.code, e.what(), e.details, e.hint);
  }
}

// Runs an insert, update or delete as the caller. With return=representation
// the written rows come back as the answer; otherwise an empty one.
HttpResponse RestService::runWrite(const HttpRequest& request, const std::string& sql, QueryBuilder& q,
                                   const Caller& caller, bool representation, int emptyStatus, int rowsStatus) {
  // With representation the write becomes a CTE whose returned rows are aggregated to JSON, and
  // coalesce turns the no-rows case into [].
  const std::string wrapped =
      representation ? "with w as (" + sql + " returning *) select coalesce(json_agg(w), '[]')::text from w" : sql;
  auto lease = pool_.acquire();
  auto text = asCaller(*lease, caller.role, claimsText(caller), [&](PgConnection& c) {
    auto r = c.exec(wrapped, q.params());
    // Without representation the statement returns nothing that is read.
    return representation ? r.text(0, 0) : std::string();
  });
  if (!representation) return HttpResponse{emptyStatus, "application/json", "", {}};
  // Rows go through rowsAnswer, so single-object mode applies to writes as well.
  return rowsAnswer(request, rowsStatus, text);
}

HttpResponse RestService::select(const HttpRequest& request, const TableShape& t, const Caller& caller) {
  QueryBuilder q(t);
  // The inner query applies columns, filters, order and paging; the outer one aggregates that page
  // to JSON and counts its rows.
  std::string sql = "select coalesce(json_agg(r), '[]')::text, count(*) from (select " + q.selectList(request) +
                    " from " + t.qualified() + q.where(request) + q.orderBy(request) +
                    q.limitOffset(request) + ") r";
  // count=exact asks for the size of the whole filtered set (Content-Range),
  // as the dashboard does for its totals.
  bool exact = parsePrefer(request.header("prefer"))["count"] == "exact";
  // The count needs its own builder so that its parameters are numbered from $1 with only the
  // filters, ignoring limit and offset.
  QueryBuilder counter(t);
  std::string countSql = "select count(*) from " + t.qualified() + counter.where(request);
  auto lease = pool_.acquire();
  // Both statements run on the same leased connection under the same role and claims.
  auto [text, rows, total] = asCaller(*lease, caller.role, claimsText(caller), [&](PgConnection& c) {
    auto r = c.exec(sql, q.params());
    // Without count=exact the total is reported as *.
    std::string all = exact ? c.exec(countSql, counter.params()).text(0, 0) : "*";
    return std::tuple{r.text(0, 0), std::stoll(r.text(0, 1)), all};
  });
  long long offset = request.queryValue("offset") ? std::stoll(*request.queryValue("offset")) : 0;
  std::string range = rows > 0 ? std::to_string(offset) + "-" + std::to_string(offset + rows - 1) : "*";
  auto answer = rowsAnswer(request, 200, text);
  answer.headers.emplace_back("Content-Range", range + "/" + total);
  // HEAD runs the same query and keeps the headers but sends no body.
  if (request.method == "HEAD") answer.body.clear();
  return answer;
}

HttpResponse RestService::insert(const HttpRequest& request, const TableShape& t, const Caller& caller) {
  auto body = requestJson(request.body);
  if (body.is_discarded() || !(body.is_object() || body.is_array()))
    throw ApiError(400, "PGRST102", "Empty or invalid json");
  // A single object becomes a one-row batch, and an empty array answers 201 [] without touching
  // the database.
  if (body.is_object()) body = json::array({body});
  if (body.empty()) return HttpResponse{201, "application/json", "[]", {}};

  QueryBuilder q(t);
  // The batch's columns are the keys of its objects; a key missing from one
  // object writes null there, as the hosted product does.
  std::vector<std::string> columns;
  // Columns keep the order in which their keys first appear across the batch.
  std::set<std::string> seen;
  for (const auto& row : body) {
    if (!row.is_object()) throw ApiError(400, "PGRST102", "All object keys must match");
    for (const auto& [key, _] : row.items())
      if (seen.insert(key).second) columns.push_back(key);
  }
  std::string columnList;
  // Every key is validated, so an unknown key ends in 42703.
  for (const auto& col : columns) columnList += (columnList.empty() ? "" : ",") + q.column(col);

  auto prefer = parsePrefer(request.header("prefer"));
  std::string resolution = prefer.count("resolution") ? prefer["resolution"] : "";
  std::vector<std::string> conflict;
  // The conflict target is the on_conflict list if given, else the table's primary key; it is only
  // validated inside the resolution branch.
  if (auto onConflict = request.queryValue("on_conflict"))
    for (const auto& col : splitTopLevel(*onConflict)) conflict.push_back(col);
  else
    conflict = t.primaryKey;

  // The whole batch travels as one JSON parameter, and json_populate_recordset types each object
  // as a row of the table before the insert.
  std::string sql = "insert into " + t.qualified() + " (" + columnList + ") select " + columnList +
                    " from json_populate_recordset(null::" + t.qualified() + ", " +
                    q.addParam(body.dump()) + "::json)";
  // merge-duplicates updates each written column outside the target from excluded;
  // ignore-duplicates, or a merge whose columns are all in the target, does nothing on conflict.
  if (resolution == "merge-duplicates" || resolution == "ignore-duplicates") {
    std::string target;
    for (const auto& col : conflict) target += (target.empty() ? "" : ",") + q.column(col);
    std::string updates;
    if (resolution == "merge-duplicates")
      for (const auto& col : columns)
        if (std::find(conflict.begin(), conflict.end(), col) == conflict.end())
          updates += (updates.empty() ? "" : ", ") + quoteIdent(col) + " = excluded." + quoteIdent(col);
    sql += " on conflict (" + target + ") do " + (updates.empty() ? "nothing" : "update set " + updates);
  }
  return runWrite(request, sql, q, caller, prefer["return"] == "representation", 201, 201);
}

HttpResponse RestService::update(const HttpRequest& request, const TableShape& t, const Caller& caller) {
  auto body = requestJson(request.body);
  // The body must be a non-empty JSON object.
  if (body.is_discarded() || !body.is_object() || body.empty())
    throw ApiError(400, "PGRST102", "Empty or invalid json");
  QueryBuilder q(t);
  // The payload is added first, so it is always $1 and the filter parameters follow.
  std::string payload = q.addParam(body.dump());
  // Each column reads its value from the body typed as the table's row, so
  // PostgreSQL does the conversions and the filters still see only the table.
  std::string sets;
  for (const auto& [key, _] : body.items())
    sets += (sets.empty() ? "" : ", ") + q.column(key) + " = (select p." + quoteIdent(key) +
            " from json_populate_record(null::" + t.qualified() + ", " + payload + "::json) p)";
  // With no filter parameters where() returns empty text and the update has no where clause.
  std::string sql = "update " + t.qualified() + " set " + sets + q.where(request);
  auto prefer = parsePrefer(request.header("prefer"));
  return runWrite(request, sql, q, caller, prefer["return"] == "representation", 204, 200);
}

HttpResponse RestService::remove(const HttpRequest& request, const TableShape& t, const Caller& caller) {
  QueryBuilder q(t);
  // As in update, no filter parameters leave the delete without a where clause.
  std::string sql = "delete from " + t.qualified() + q.where(request);
  auto prefer = parsePrefer(request.header("prefer"));
  return runWrite(request, sql, q, caller, prefer["return"] == "representation", 204, 200);
}

HttpResponse RestService::rpc(const HttpRequest& request, const std::string& name, const Caller& caller) {
  json args = json::object();
  // POST arguments come from a JSON object body; otherwise every query parameter except apikey
  // becomes a string argument.
  if (request.method == "POST" && !request.body.empty()) {
    args = requestJson(request.body);
    if (args.is_discarded() || !args.is_object()) throw ApiError(400, "PGRST102", "Empty or invalid json");
  } else {
    for (const auto& [k, v] : request.query)
      if (k != "apikey") args[k] = v;
  }
  auto lease = pool_.acquire();
  return asCaller(*lease, caller.role, claimsText(caller), [&](PgConnection& c) {
    // Overloads are matched by argument names, as the hosted product does.
    // Trigger functions run only as triggers and are no procedures.
    auto f = c.exec(
        "select coalesce(p.proargnames, '{}'), "
        "array(select format_type(t, null) from unnest(p.proargtypes) t), "
        "p.proretset, p.prorettype = 'void'::regtype, p.pronargs "
        "from pg_proc p join pg_namespace n on n.oid = p.pronamespace "
        "where n.nspname = 'public' and p.proname = $1 "
        "and p.prorettype not in ('trigger'::regtype, 'event_trigger'::regtype)",
        {name});
    // Reads array text such as {a,b} into a,b by stripping braces, splitting and removing
    // surrounding double quotes; empty items are dropped.
    auto parseArray = [](std::string text) {
      std::vector<std::string> out;
      if (text.size() < 2) return out;
      text = text.substr(1, text.size() - 2);
      for (auto& item : splitTopLevel(text)) {
        if (item.size() >= 2 && item.front() == '"') item = item.substr(1, item.size() - 2);
        if (!item.empty()) out.push_back(item);
      }
      return out;
    };
    for (int i = 0; i < f.rows(); ++i) {
      auto names = parseArray(f.text(i, 0));
      auto types = parseArray(f.text(i, 1));
      // An overload with fewer names than input types has unnamed inputs and is skipped.
      if (names.size() < types.size()) continue;
      bool fits = true;
      // Every given argument must name one of the first types.size() names, which are the inputs;
      // an overload with a missing name is skipped.
      for (const auto& [key, _] : args.items())
        if (std::find(names.begin(), names.begin() + types.size(), key) == names.begin() + types.size())
          fits = false;
      if (!fits) continue;
      PgParams params;
      std::string callArgs;
      for (size_t a = 0; a < types.size(); ++a) {
        // Inputs the request leaves out are omitted from the named call.
        if (!args.contains(names[a])) continue;
        const auto& v = args[names[a]];
        // JSON null becomes a null parameter, a string is passed as is, and any other value as its
        // JSON text; each is cast to the declared input type.
        params.push_back(v.is_null() ? std::nullopt
                                     : std::optional<std::string>(v.is_string() ? v.get<std::string>() : v.dump()));
        callArgs += (callArgs.empty() ? "" : ", ") + quoteIdent(names[a]) + " => $" +
                    std::to_string(params.size()) + "::" + types[a];
      }
      std::string call = "public." + quoteIdent(name) + "(" + callArgs + ")";
      bool setReturning = f.text(i, 2) == "t";
      bool isVoid = f.text(i, 3) == "t";
      // A void function is only executed and answers 204.
      if (isVoid) {
        c.exec("select " + call, params);
        return HttpResponse{204, "application/json", "", {}};
      }
      // A set-returning function is aggregated into a JSON array; any other result is converted
      // with to_json.
      std::string sql = setReturning ? "select coalesce(json_agg(r), '[]')::text from " + call + " r"
                                     : "select to_json(" + call + ")::text";
      auto r = c.exec(sql, params);
      // A null result is answered with the JSON text null.
      return HttpResponse{200, "application/json", r.optText(0, 0).value_or("null"), {}};
    }
    // Reached only when no overload fits the arguments.
    throw ApiError(404, "PGRST202", "Could not find the function public." + name + " in the schema cache");
  });
}

}  // namespace kaveno::cloud
