#include "cloud/functions_service.h"

namespace kaveno::cloud {

using nlohmann::json;

HttpResponse functionRefusal(const std::string& code, int status) {
  return HttpResponse::json(status, {{"ok", false}, {"error", code}});
}

void FunctionsService::add(const std::string& name, ServerFunction function) {
  functions_[name] = std::move(function);
}

HttpResponse FunctionsService::handle(const HttpRequest& request, const std::string& name, const Caller& caller) {
  auto function = functions_.find(name);
  if (function == functions_.end()) return functionRefusal("function_not_found", 404);
  if (request.method != "POST") return functionRefusal("method_not_allowed", 405);
  // Every function acts for a person: the public key alone is not enough.
  if (caller.role != "authenticated" || caller.userId().empty()) return functionRefusal("unauthorized", 401);

  json body = json::object();
  if (!request.body.empty()) {
    body = requestJson(request.body);
    if (body.is_discarded() || !body.is_object()) return functionRefusal("bad_json", 400);
  }

  auto lease = pool_.acquire();
  PgConnection& c = *lease;
  // These functions run as the server's login, above row security, so a
  // token from a session that signed out must not reach them.
  auto live = c.exec("select 1 from auth.sessions where id = $1::uuid and user_id = $2::uuid and revoked_at is null",
                     {caller.claims.value("session_id", "00000000-0000-0000-0000-000000000000"), caller.userId()});
  if (live.rows() == 0) return functionRefusal("unauthorized", 401);

  c.exec("begin");
  try {
    FunctionCall call{request, caller, body, c};
    auto answer = function->second(call);
    c.exec("commit");
    return answer;
  } catch (...) {
    if (PQtransactionStatus(c.raw()) != PQTRANS_IDLE) PQclear(PQexec(c.raw(), "rollback"));
    throw;
  }
}

}  // namespace kaveno::cloud
