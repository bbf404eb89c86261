// Every command of the program refuses a call that breaks its declared
// arguments before it runs: the declarations the interface's types are
// generated from are the ones the commands enforce.

#include <gtest/gtest.h>

#include "host/caller_test_support.h"
#include "host/command_registry.h"
#include "host/host_context.h"

namespace kaveno::host {
namespace {

using nlohmann::json;

json wrongValueFor(ArgType type) {
  switch (type) {
    case ArgType::String: return 5;
    case ArgType::Number:
    case ArgType::Integer:
    case ArgType::TypedNumber: return json::array();
    case ArgType::Boolean:
    case ArgType::Object:
    case ArgType::Array: return "x";
    case ArgType::Any: break;
  }
  return nullptr;
}

TEST(CommandSchema, EveryCommandRefusesAMissingOrWronglyTypedArgumentAsDeclared) {
  auto host = buildHostContext({});
  const Caller owner = testing::ownerCaller();
  CommandContext context{*host, owner, nullptr};
  const json schema = commandSchema(host->commands);
  ASSERT_GT(schema.size(), 50u);
  for (const Command* command : host->commands.list()) {
    json filled = json::object();
    for (const auto& arg : command->args) {
      // Every earlier required argument present with a value of its type;
      // this one missing (when required), then of the wrong type.
      if (arg.required) {
        const auto missing = host->commands.call(command->name, filled, context).toJson();
        EXPECT_EQ(missing["code"], "required") << command->name << " without " << arg.name;
        EXPECT_EQ(missing.value("field", ""), arg.name) << command->name;
      }
      if (arg.type != ArgType::Any) {
        json wrong = filled;
        wrong[arg.name] = wrongValueFor(arg.type);
        const auto refused = host->commands.call(command->name, wrong, context).toJson();
        EXPECT_EQ(refused["code"], "invalid_field") << command->name << " with " << wrong.dump();
        EXPECT_EQ(refused.value("field", ""), arg.name) << command->name;
      }
      if (!arg.required) continue;
      switch (arg.type) {
        case ArgType::String: filled[arg.name] = "x"; break;
        case ArgType::Boolean: filled[arg.name] = true; break;
        case ArgType::Object: filled[arg.name] = json::object(); break;
        case ArgType::Array: filled[arg.name] = json::array(); break;
        default: filled[arg.name] = 1; break;
      }
    }
  }
}

TEST(CommandSchema, ListsEachCommandWithItsPermissionAndArguments) {
  auto host = buildHostContext({});
  const json schema = commandSchema(host->commands);
  const auto deposit = std::find_if(schema.begin(), schema.end(), [](const json& c) { return c["name"] == "treasuries.deposit"; });
  ASSERT_NE(deposit, schema.end());
  EXPECT_EQ((*deposit)["permission"], "treasury");
  EXPECT_EQ((*deposit)["args"][1], (json{{"name", "amount"}, {"type", "typed-number"}, {"required", true}}));
  EXPECT_TRUE(std::is_sorted(schema.begin(), schema.end(), [](const json& a, const json& b) { return a["name"] < b["name"]; }));
}

}  // namespace
}  // namespace kaveno::host
