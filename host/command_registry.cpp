/*
 * Keeps commands by name and runs them. A call looks up the command, checks the caller's
 * permission and each declared argument's presence and JSON type. It then runs the handler and
 * turns its result or exception into a CommandOutcome. toJson gives the answer's wire shape, and
 * commandSchema lists each command with its permission and arguments.
 */
#include "host/command_registry.h"

#include <algorithm>
#include <exception>

#include "store/json_input.h"
#include "store/log.h"
#include "store/store_errors.h"
#include "store/user_error.h"

namespace kaveno::host {

using nlohmann::json;

bool Caller::allows(std::string_view key) const {
  // An empty permission key marks an open command. A caller with permissions {"pos"} passes "pos"
  // and is refused "settings".
  if (key.empty() || allPermissions) return true;
  return std::find(permissions.begin(), permissions.end(), key) != permissions.end();
}

json parseCommandJson(std::string_view text) {
  try {
    return store::parseJsonInput(text, store::kCommandJson);
  } catch (const store::JsonInputError& error) {
    // Malformed text and input that is too large or too deep both use code invalid_request, with
    // different messages.
    if (error.problem == store::JsonInputError::Problem::kMalformed) throw UserError("بيانات الطلب غير صالحة", "invalid_request");
    throw UserError("الطلب أكبر أو أعمق مما يُقبل", "invalid_request");
  }
}

// Success becomes {"result": ...}. A failure carries error and code, plus field only when set, and
// template and values only when template text exists. For example, a missing message gives
// template "الحقل مطلوب: {name}" with values {"name": "message"}.
json CommandOutcome::toJson() const {
  if (kind == Kind::Ok) return json{{"result", result}};
  json answer{{"error", error}, {"code", code}};
  if (!field.empty()) answer["field"] = field;
  if (!templateText.empty()) {
    answer["template"] = templateText;
    json filled = json::object();
    for (const auto& [name, value] : values) filled[name] = value;
    answer["values"] = std::move(filled);
  }
  return answer;
}

json refusalJson(std::string_view message, std::string_view code) {
  return json{{"error", message}, {"code", code}};
}

std::string_view argTypeName(ArgType type) {
  switch (type) {
    case ArgType::String: return "string";
    case ArgType::Number: return "number";
    case ArgType::Integer: return "integer";
    case ArgType::Boolean: return "boolean";
    case ArgType::Object: return "object";
    case ArgType::Array: return "array";
    case ArgType::TypedNumber: return "typed-number";
    case ArgType::Any: return "any";
  }
  // This return is reached only by a value outside the listed enumerators.
  return "any";
}

json commandSchema(const CommandRegistry& registry) {
  json commands = json::array();
  for (const Command* command : registry.list()) {
    json args = json::array();
    for (const auto& arg : command->args) {
      args.push_back({{"name", arg.name}, {"type", argTypeName(arg.type)}, {"required", arg.required}});
    }
    commands.push_back({{"name", command->name}, {"permission", command->permission}, {"args", std::move(args)}});
  }
  return commands;
}

namespace {

bool hasType(const json& value, ArgType type) {
  switch (type) {
    case ArgType::String: return value.is_string();
    case ArgType::Number: return value.is_number();
    case ArgType::Integer: return value.is_number_integer();
    case ArgType::Boolean: return value.is_boolean();
    case ArgType::Object: return value.is_object();
    case ArgType::Array: return value.is_array();
    // TypedNumber takes a number or a string. Integer refuses 1.5, while Number accepts both 1 and
    // 1.5.
    case ArgType::TypedNumber: return value.is_number() || value.is_string();
    case ArgType::Any: return true;
  }
  return false;
}

CommandOutcome failure(CommandOutcome::Kind kind, std::string message, std::string code) {
  CommandOutcome outcome;
  outcome.kind = kind;
  outcome.error = std::move(message);
  outcome.code = std::move(code);
  return outcome;
}

CommandOutcome failure(const UserError& error) {
  CommandOutcome outcome = failure(CommandOutcome::Kind::Failed, error.what(), error.code());
  outcome.field = error.field();
  // The field, template and values are kept so the answer lets the interface rebuild or localize
  // the message.
  outcome.templateText = error.templateText();
  outcome.values = error.values();
  return outcome;
}

CommandOutcome argumentFailure(const char* templateText, const std::string& name, const char* code) {
  // The argument's name fills both the {name} value and the outcome's field.
  return failure(UserError(templateText, {{"name", name}}, code, name));
}

}  // namespace

void CommandRegistry::add(Command command) {
  // The name is copied before the command is moved. Adding a name that already exists replaces the
  // earlier command.
  auto name = command.name;
  commands_.insert_or_assign(std::move(name), std::move(command));
}

const Command* CommandRegistry::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<const Command*> CommandRegistry::list() const {
  std::vector<const Command*> all;
  all.reserve(commands_.size());
  for (const auto& [name, command] : commands_) all.push_back(&command);
  return all;
}

CommandOutcome CommandRegistry::call(std::string_view name, const json& args, CommandContext& context) const {
  using Kind = CommandOutcome::Kind;
  const Command* command = find(name);
  if (!command) {
    CommandOutcome outcome = failure(UserError("أمر غير معروف: {name}", {{"name", std::string(name)}}, "unknown_command", ""));
    outcome.kind = Kind::Unknown;
    return outcome;
  }
  // Permission is checked before the arguments, so a caller without it gets forbidden even when
  // the arguments are also wrong.
  if (!context.caller.allows(command->permission)) {
    return failure(Kind::Forbidden, "غير مصرح لك بتنفيذ هذه العملية", "forbidden");
  }
  // Null arguments count as an empty object, and any other non-object is refused.
  const json& given = args.is_null() ? json::object() : args;
  if (!given.is_object()) return failure(Kind::Failed, "بيانات الطلب غير صالحة", "invalid_request");
  for (const auto& arg : command->args) {
    auto it = given.find(arg.name);
    // A null value counts as missing: a required argument fails with required, and an optional one
    // is skipped without a type check. Undeclared fields are never checked and reach the handler
    // as given.
    if (it == given.end() || it->is_null()) {
      if (arg.required) return argumentFailure("الحقل مطلوب: {name}", arg.name, "required");
      continue;
    }
    // The first failing argument, in declaration order, is the one reported.
    if (!hasType(*it, arg.type)) return argumentFailure("قيمة غير صالحة للحقل: {name}", arg.name, "invalid_field");
  }
  try {
    CommandOutcome outcome;
    outcome.result = command->run(given, context);
    // The after-call hook runs only when the handler returns, with the registered command name.
    if (afterCall_) afterCall_(command->name);
    return outcome;
  } catch (const UserError& error) {
    return failure(error);
  } catch (const store::DbTimeoutError&) {
    // Every command that writes may wait on another window's lock; nothing
    // of it was written.
    return failure(Kind::Failed, "تعذّر الحفظ — قد تكون نافذة أخرى من كافينو مفتوحة. أغلقها وحدّث الصفحة",
                   "db_timeout");
  } catch (const std::exception& error) {
    // Any other exception is logged with the command name, and the caller sees only the generic
    // message with code unexpected.
    logLine("[desktop]", "command " + std::string(name) + " failed: " + error.what());
    return failure(Kind::Failed, "حدث خطأ غير متوقع", "unexpected");
  }
}

}  // namespace kaveno::host
