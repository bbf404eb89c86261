#include "host/command_registry.h"

#include <algorithm>
#include <exception>

#include "store/json_input.h"
#include "store/log.h"
#include "store/user_error.h"

namespace kaveno::host {

using nlohmann::json;

bool Caller::allows(std::string_view key) const {
  if (key.empty() || allPermissions) return true;
  return std::find(permissions.begin(), permissions.end(), key) != permissions.end();
}

json parseCommandJson(std::string_view text) {
  try {
    return store::parseJsonInput(text, store::kCommandJson);
  } catch (const store::JsonInputError& error) {
    if (error.problem == store::JsonInputError::Problem::kMalformed) throw UserError("بيانات الطلب غير صالحة");
    throw UserError("الطلب أكبر أو أعمق مما يُقبل");
  }
}

json CommandOutcome::toJson() const {
  if (kind == Kind::Ok) return json{{"result", result}};
  return json{{"error", error}};
}

std::string_view argTypeName(ArgType type) {
  switch (type) {
    case ArgType::String: return "string";
    case ArgType::Number: return "number";
    case ArgType::Integer: return "integer";
    case ArgType::Boolean: return "boolean";
    case ArgType::Object: return "object";
    case ArgType::Array: return "array";
    case ArgType::Any: return "any";
  }
  return "any";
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
    case ArgType::Any: return true;
  }
  return false;
}

CommandOutcome failure(CommandOutcome::Kind kind, std::string message) {
  CommandOutcome outcome;
  outcome.kind = kind;
  outcome.error = std::move(message);
  return outcome;
}

}  // namespace

void CommandRegistry::add(Command command) {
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
  if (!command) return failure(Kind::Unknown, "أمر غير معروف: " + std::string(name));
  if (!context.caller.allows(command->permission)) {
    return failure(Kind::Forbidden, "غير مصرح لك بتنفيذ هذه العملية");
  }
  const json& given = args.is_null() ? json::object() : args;
  if (!given.is_object()) return failure(Kind::Failed, "بيانات الطلب غير صالحة");
  for (const auto& arg : command->args) {
    auto it = given.find(arg.name);
    if (it == given.end() || it->is_null()) {
      if (arg.required) return failure(Kind::Failed, "الحقل مطلوب: " + arg.name);
      continue;
    }
    if (!hasType(*it, arg.type)) return failure(Kind::Failed, "قيمة غير صالحة للحقل: " + arg.name);
  }
  try {
    CommandOutcome outcome;
    outcome.result = command->run(given, context);
    if (afterCall_) afterCall_(command->name);
    return outcome;
  } catch (const UserError& error) {
    return failure(Kind::Failed, error.what());
  } catch (const std::exception& error) {
    logLine("[desktop]", "command " + std::string(name) + " failed: " + error.what());
    return failure(Kind::Failed, "حدث خطأ غير متوقع");
  }
}

}  // namespace kaveno::host
