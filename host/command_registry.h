#pragma once
// One registry of named commands: the only way the interface (desktop window,
// serve mode, or the headless `call`) reaches the core. A command takes a JSON
// object and returns JSON, or fails with the user's Arabic message. The caller's
// permission is checked here, in C++, before the command runs.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kaveno::host {

class NativeWindow;
struct HostContext;

// Who is calling: the signed-in user in the window and serve mode, the
// device's owner in the headless mode.
struct Caller {
  std::string userId;
  bool allPermissions = false;
  std::vector<std::string> permissions;
  std::string name;      // who the records say acted; empty: "المدير"
  bool isAdmin = false;  // sees every branch and every kind of treasury

  bool allows(std::string_view key) const;
  // The name written into records this caller makes ("المدير" without one).
  std::string actorName() const { return name.empty() ? "المدير" : name; }
};

struct CommandContext {
  HostContext& host;
  const Caller& caller;
  NativeWindow* window = nullptr;  // null in the headless and serve modes
};

// TypedNumber: a JSON number or the text a person typed ("١٬٥٠٠"), which
// the command reads with the one typed-number parser.
enum class ArgType { String, Number, Integer, Boolean, Object, Array, TypedNumber, Any };

struct CommandArg {
  std::string name;
  ArgType type = ArgType::Any;
  bool required = true;
};

struct Command {
  std::string name;        // "plugin:app|version", "settings.get", …
  std::string permission;  // module or permission key; empty: open to every caller
  std::vector<CommandArg> args;
  std::function<nlohmann::json(const nlohmann::json& args, CommandContext&)> run;
};

struct CommandOutcome {
  enum class Kind { Ok, Failed, Unknown, Forbidden } kind = Kind::Ok;
  nlohmann::json result;  // when Ok
  // Otherwise: the Arabic message, the code the page decides by ("forbidden",
  // "unknown_command", "db_timeout", a field's "invalid_number", …), the
  // field that caused it, and for a message with blanks its template and
  // values, so the page can translate it.
  std::string error;
  std::string code;
  std::string field;
  std::string templateText;
  std::vector<std::pair<std::string, std::string>> values;

  // {"result": …}, or {"error": "<message>", "code": "…"} with "field",
  // "template" and "values" when there are any: the answer every bridge sends.
  nlohmann::json toJson() const;
};

// The refusal answer of a bridge that failed before any command ran.
nlohmann::json refusalJson(std::string_view message, std::string_view code);

// The text a bridge received (a call, or the headless call's arguments) as
// JSON, within the limits for commands. Throws UserError: "بيانات الطلب غير
// صالحة" for text that is not JSON, "الطلب أكبر أو أعمق مما يُقبل" for one too
// large or nested too deeply.
nlohmann::json parseCommandJson(std::string_view text);

class CommandRegistry {
 public:
  void add(Command command);
  const Command* find(std::string_view name) const;
  std::vector<const Command*> list() const;

  // Refuses unknown commands, checks the permission and the arguments, runs
  // the command, and turns its failure into the Arabic message.
  CommandOutcome call(std::string_view name, const nlohmann::json& args, CommandContext& context) const;

  // Told the name of every command that ran to the end (the sync engine
  // pushes whatever the command queued).
  void setAfterCall(std::function<void(std::string_view command)> observer) { afterCall_ = std::move(observer); }

 private:
  std::map<std::string, Command, std::less<>> commands_;
  std::function<void(std::string_view command)> afterCall_;
};

std::string_view argTypeName(ArgType type);

// Every command with its permission and arguments:
// [{"name", "permission", "args": [{"name", "type", "required"}]}], in name
// order. The interface's command types are generated from it.
nlohmann::json commandSchema(const CommandRegistry& registry);

}  // namespace kaveno::host
