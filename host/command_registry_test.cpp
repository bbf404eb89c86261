/*
 * Tests `CommandRegistry::call` through a fixture that registers five commands. One is guarded by
 * the "inventory" permission and declares typed arguments. The other four are open, and each one's
 * body fails in a different way: a plain `UserError`, a `logic_error`, a `UserError` carrying
 * template, code and field, and a store timeout. Every test goes through the fixture's `call`
 * helper and compares the outcome's kind and its `toJson` answer, which pins down the exact JSON
 * every bridge sends.
 */
#include "host/command_registry.h"

#include <gtest/gtest.h>

#include "host/caller_test_support.h"
#include "host/host_context.h"
#include "store/store_errors.h"
#include "store/user_error.h"

namespace kaveno::host {
namespace {

using nlohmann::json;
using Kind = CommandOutcome::Kind;

class CommandRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Requires `productId` as an integer and accepts an optional string `note`. It echoes
    // `productId` back, so a test can see that the argument reached the body unchanged.
    registry.add({"stock.count", "inventory", {{"productId", ArgType::Integer}, {"note", ArgType::String, false}},
                  [](const json& args, CommandContext&) { return json{{"id", args["productId"]}}; }});
    // The empty permission opens these commands to every caller, so their outcomes come from the
    // body alone and never from the permission check.
    registry.add({"money.fail", "", {}, [](const json&, CommandContext&) -> json { throw UserError("الرصيد غير كافٍ"); }});
    registry.add({"money.crash", "", {}, [](const json&, CommandContext&) -> json { throw std::logic_error("bug"); }});
    registry.add({"money.amount", "", {}, [](const json&, CommandContext&) -> json {
                    // Carries values, a code and a field. The expected answer has the message with
                    // `{label}` filled in, plus the raw template and values for the page to
                    // translate.
                    throw UserError("قيمة «{label}» ليست رقماً صالحاً", {{"label", "المبلغ"}}, "invalid_number", "amount");
                  }});
    // The registry maps this store timeout to the shared "db_timeout" code, whatever command
    // raised it.
    registry.add({"money.busy", "", {}, [](const json&, CommandContext&) -> json { throw store::DbTimeoutError(5); }});
  }

  CommandOutcome call(std::string_view name, const json& args, const Caller& caller) {
    // No window, as in the headless and serve modes.
    CommandContext context{host, caller, nullptr};
    return registry.call(name, args, context);
  }

  HostContext host;
  CommandRegistry registry;
  // Passes the permission check on "inventory", so the argument tests below reach validation
  // instead of being refused.
  Caller owner = testing::ownerCaller();
};

TEST_F(CommandRegistryTest, RunsAPermittedCommand) {
  // Holds exactly the permission that stock.count names.
  const Caller clerk = testing::staffCaller("staff_3", {"inventory"});
  const auto outcome = call("stock.count", json{{"productId", 7}}, clerk);
  ASSERT_EQ(outcome.kind, Kind::Ok);
  EXPECT_EQ(outcome.toJson(), (json{{"result", {{"id", 7}}}}));
}

TEST_F(CommandRegistryTest, RefusesUnknownCommandsAndMissingPermissions) {
  const Caller cashier = testing::staffCaller("staff_4", {"pos"});
  // The name is checked before the permission. The answer keeps the name in `values`, apart from
  // the message.
  const auto unknown = call("plugin:shell|execute", json::object(), owner);
  EXPECT_EQ(unknown.kind, Kind::Unknown);
  EXPECT_EQ(unknown.toJson(), (json{{"error", "أمر غير معروف: plugin:shell|execute"},
                                    {"code", "unknown_command"},
                                    {"template", "أمر غير معروف: {name}"},
                                    {"values", {{"name", "plugin:shell|execute"}}}}));

  // A caller holding only "pos" gets just an error and "forbidden", with no field or template.
  const auto forbidden = call("stock.count", json{{"productId", 7}}, cashier);
  EXPECT_EQ(forbidden.kind, Kind::Forbidden);
  EXPECT_EQ(forbidden.toJson(), (json{{"error", "غير مصرح لك بتنفيذ هذه العملية"}, {"code", "forbidden"}}));
}

TEST_F(CommandRegistryTest, ValidatesArgumentsBeforeRunning) {
  struct Case {
    json args;
    std::string error;
    std::string code;
    std::string field;
  };
  // Missing and null both count as "required". The string "7" and the number 7.5 both fail the
  // Integer type. A wrongly typed optional `note` is named as the field. A non-object payload is
  // refused as a whole, with "invalid_request" and no field.
  const Case cases[] = {
      {json::object(), "الحقل مطلوب: productId", "required", "productId"},
      {json{{"productId", nullptr}}, "الحقل مطلوب: productId", "required", "productId"},
      {json{{"productId", "7"}}, "قيمة غير صالحة للحقل: productId", "invalid_field", "productId"},
      {json{{"productId", 7.5}}, "قيمة غير صالحة للحقل: productId", "invalid_field", "productId"},
      {json{{"productId", 7}, {"note", 3}}, "قيمة غير صالحة للحقل: note", "invalid_field", "note"},
      {json::array({7}), "بيانات الطلب غير صالحة", "invalid_request", ""},
  };
  for (const auto& c : cases) {
    const auto outcome = call("stock.count", c.args, owner);
    EXPECT_EQ(outcome.kind, Kind::Failed) << c.args;
    const json answer = outcome.toJson();
    EXPECT_EQ(answer["error"], c.error) << c.args;
    EXPECT_EQ(answer["code"], c.code) << c.args;
    EXPECT_EQ(answer.value("field", ""), c.field) << c.args;
  }
  // A null optional argument counts as absent, so the call runs.
  EXPECT_EQ(call("stock.count", json{{"productId", 7}, {"note", nullptr}}, owner).kind, Kind::Ok);
}

TEST_F(CommandRegistryTest, TurnsFailuresIntoArabicMessages) {
  // A `UserError` without its own code gets "refused".
  EXPECT_EQ(call("money.fail", json::object(), owner).toJson(), (json{{"error", "الرصيد غير كافٍ"}, {"code", "refused"}}));
  EXPECT_EQ(call("money.amount", json::object(), owner).toJson(),
            (json{{"error", "قيمة «المبلغ» ليست رقماً صالحاً"},
                  {"code", "invalid_number"},
                  {"field", "amount"},
                  {"template", "قيمة «{label}» ليست رقماً صالحاً"},
                  {"values", {{"label", "المبلغ"}}}}));
  // A busy database has one message for every command.
  EXPECT_EQ(call("money.busy", json::object(), owner).toJson()["code"], "db_timeout");
  // A programming error never leaks its English text to the user.
  EXPECT_EQ(call("money.crash", json::object(), owner).toJson(), (json{{"error", "حدث خطأ غير متوقع"}, {"code", "unexpected"}}));
}

}  // namespace
}  // namespace kaveno::host
