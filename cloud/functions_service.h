#pragma once
// /functions/v1/{name}: server functions, the operations a row policy cannot
// express (they touch accounts or mail). Each is a named handler that gets
// the signed-in caller, the JSON body and a connection inside one
// transaction as the server's own login, so it checks permissions itself.
// Handlers plug in with add(); see account_functions.cpp.

#include "cloud/http_message.h"
#include "cloud/pg.h"

#include <functional>
#include <map>

namespace kaveno::cloud {

struct FunctionCall {
  const HttpRequest& request;
  const Caller& caller;        // always a signed-in user with a live session
  const nlohmann::json& body;  // a JSON object ({} for an empty body)
  PgConnection& db;            // inside the call's transaction
};

// The answer is JSON; anything thrown rolls the whole call back.
using ServerFunction = std::function<HttpResponse(FunctionCall& call)>;

class FunctionsService {
 public:
  explicit FunctionsService(PgPool& pool) : pool_(pool) {}

  // Registered before the server serves; not changed afterwards.
  void add(const std::string& name, ServerFunction function);

  HttpResponse handle(const HttpRequest& request, const std::string& name, const Caller& caller);

 private:
  PgPool& pool_;
  std::map<std::string, ServerFunction> functions_;
};

// {"ok": false, "error": code} (what the account screens show a message for).
HttpResponse functionRefusal(const std::string& code, int status = 200);

}  // namespace kaveno::cloud
