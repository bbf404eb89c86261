/*
 * Registers the account, session and member commands and turns their JSON arguments into calls on
 * access::Accounts and the store. Handlers read arguments leniently through text() and
 * optionalId(). They reach Accounts through accountsOf(), so an unopened database gives a
 * user-facing error, and they wrap each result in a small JSON object. sessionView assembles what
 * the interface shows around sign-in. The first-start path lets the seeded administrator take a
 * password of the owner's choosing before being signed in.
 */
#include "host/auth_commands.h"

#include <string>

#include "access/accounts.h"
#include "access/staff_sign_in.h"
#include "host/app_identity.h"
#include "host/host_context.h"
#include "store/app_settings.h"
#include "store/field_input.h"
#include "store/password_hash.h"
#include "store/store.h"
#include "store/text.h"
#include "store/user_error.h"

namespace kaveno::host {

using nlohmann::json;

namespace {

// Throws a UserError while no Accounts object is attached to the context, so every command below
// fails the same way before a database is open.
access::Accounts& accountsOf(HostContext& context) {
  if (!context.accounts) throw UserError("قاعدة البيانات غير متاحة");
  return *context.accounts;
}

// A missing key or a value of another JSON type reads as an empty string rather than throwing, so
// the called method receives "" for it.
std::string text(const json& args, const char* name) {
  return args.contains(name) && args.at(name).is_string() ? args.at(name).get<std::string>() : std::string{};
}

// Absent and null both mean no id; any other non-integer is handed to store::refuseInvalidField
// with the argument's name.
std::optional<std::int64_t> optionalId(const json& args, const char* name) {
  if (!args.contains(name) || args.at(name).is_null()) return std::nullopt;
  if (!args.at(name).is_number_integer()) store::refuseInvalidField(name);
  return args.at(name).get<std::int64_t>();
}

json userAnswer(const access::SignedInUser& user) { return json{{"user", user.toJson()}}; }

// The seeded administrator of a device that nobody has signed in to yet: it
// has no password until the owner sets one here.
std::optional<store::Record> administratorAwaitingPassword(store::Store& store) {
  // Returns the first staff record that is active, still flagged mustSetPassword and has a role
  // granting everything. Clearing that flag is what makes this return nothing afterwards.
  for (const store::Record& staff : store.all("staff")) {
    if (access::isActiveStaff(staff) && staff.value("mustSetPassword", false) && access::roleGrantsAll(store, staff))
      return staff;
  }
  return std::nullopt;
}

// The user name the seeded administrator signs in with on this device.
std::string administratorUserName(store::Store& store) {
  // Unlike the search above, the flag does not matter here: the first active all-granting staff
  // member with a non-empty username is used, and "" when there is none.
  for (const store::Record& staff : store.all("staff")) {
    if (access::isActiveStaff(staff) && access::roleGrantsAll(store, staff)) {
      const std::string name = store::textOf(staff, "username");
      if (!name.empty()) return name;
    }
  }
  return {};
}

json sessionView(HostContext& context) {
  // These defaults are the whole answer when the store or accounts are missing, e.g. before a
  // database is opened.
  json view{{"user", nullptr},
            {"forcedLogout", false},
            {"cloudConfigured", context.cloud.configured()},
            {"needsSetup", false},
            {"needsAdminPassword", false},
            {"hasPinStaff", false},
            {"adminUserName", ""},
            {"store", {{"name", ""}, {"logoUrl", ""}}},
            {"version", std::string(kVersion)}};
  if (!context.store || !context.accounts) return view;
  const auto user = context.accounts->user();
  if (user) view["user"] = user->toJson();
  view["forcedLogout"] = context.accounts->forcedLogout();
  view["needsSetup"] = context.accounts->needsSetup();
  // Offered only while nobody is signed in, so a signed-in session never sees the prompt.
  view["needsAdminPassword"] = !user && administratorAwaitingPassword(*context.store).has_value();
  view["hasPinStaff"] = access::someStaffHasPin(*context.store);
  view["adminUserName"] = administratorUserName(*context.store);
  const store::Record settings = store::readAppSettings(context.store->deviceStorage());
  // Reads appearance.<key> from the app settings. A missing or non-object appearance, or a missing
  // or non-string value, gives "", so both store fields are always strings.
  const auto textSetting = [&](const char* key) {
    const auto appearance = settings.find("appearance");
    if (appearance == settings.end() || !appearance->is_object()) return std::string{};
    const auto value = appearance->find(key);
    return value != appearance->end() && value->is_string() ? value->get<std::string>() : std::string{};
  };
  view["store"] = {{"name", textSetting("companyName")}, {"logoUrl", textSetting("logoUrl")}};
  return view;
}

}  // namespace

// A default-constructed Caller stands for no accounts or no signed-in user; otherwise the user's
// identity and permissions are assigned field by field.
Caller currentCaller(HostContext& context) {
  Caller caller;
  if (!context.accounts) return caller;
  const auto user = context.accounts->user();
  if (!user) return caller;
  caller.userId = user->userId;
  caller.name = user->name;
  caller.isAdmin = user->isAdmin;
  caller.allPermissions = user->allPermissions;
  caller.permissions = user->permissions;
  return caller;
}

void registerAuthCommands(CommandRegistry& registry) {
  // Each entry gives the command name, a second string ("" here and "staff" for the member
  // commands), the argument specs (name, type and sometimes false), and a handler taking the
  // arguments and the command context.
  registry.add({"session.current", "", {}, [](const json&, CommandContext& context) {
                  return sessionView(context.host);
                }});
  registry.add({"auth.verifyMembership", "", {}, [](const json&, CommandContext& context) {
                  // verifyMembership reports whether local data was wiped, and the fresh session
                  // view carries that answer as reload.
                  const bool wiped = accountsOf(context.host).verifyMembership();
                  json view = sessionView(context.host);
                  view["reload"] = wiped;
                  return view;
                }});
  registry.add({"auth.signIn",
                "",
                {{"identifier", ArgType::String}, {"password", ArgType::String}},
                [](const json& args, CommandContext& context) {
                  return userAnswer(accountsOf(context.host).signIn(text(args, "identifier"), text(args, "password")));
                }});
  // The first start of a device: the seeded administrator gets the owner's
  // own password instead of one shared by every installation.
  registry.add({"auth.setAdministratorPassword",
                "",
                {{"password", ArgType::String}, {"confirmPassword", ArgType::String}},
                [](const json& args, CommandContext& context) {
                  store::Store& store = storeOf(context.host);
                  auto admin = administratorAwaitingPassword(store);
                  // When no administrator awaits a password, because it was already set or there
                  // is none, the command is refused instead of overwriting a password.
                  if (!admin) throw UserError("كلمة مرور المدير معيّنة مسبقاً");
                  const std::string password = text(args, "password");
                  access::checkNewPassword(password, text(args, "confirmPassword"));
                  (*admin)["passwordHash"] = store::hashPassword(password);
                  // Dropping mustSetPassword is what stops administratorAwaitingPassword from
                  // matching again, so a second call is refused; the plain password field is
                  // removed alongside it.
                  admin->erase("mustSetPassword");
                  admin->erase("password");
                  // The write runs in a transaction declared over staff and syncQueue, and only
                  // after it does the handler sign in as the updated record.
                  store.transaction({"staff", "syncQueue"}, [&] { store.put("staff", *admin); });
                  return userAnswer(accountsOf(context.host).signInAsStaff(*admin));
                }});
  registry.add({"auth.signUp",
                "",
                {{"fullName", ArgType::String},
                 {"businessName", ArgType::String, false},
                 {"email", ArgType::String},
                 {"password", ArgType::String},
                 {"confirmPassword", ArgType::String},
                 {"consent", ArgType::Boolean},
                 {"origin", ArgType::String}},
                [](const json& args, CommandContext& context) {
                  // consent is read with at() and get<bool>(), which throw in the json library
                  // when the key is missing or not a boolean, unlike the text() fields around it.
                  access::SignUpForm form{text(args, "fullName"), text(args, "businessName"), text(args, "email"),
                                          text(args, "password"), text(args, "confirmPassword"),
                                          args.at("consent").get<bool>(), text(args, "origin")};
                  return json{{"email", accountsOf(context.host).signUp(form)}};
                }});
  registry.add({"auth.resendConfirmation",
                "",
                {{"email", ArgType::String}, {"origin", ArgType::String}},
                [](const json& args, CommandContext& context) {
                  accountsOf(context.host).resendConfirmation(text(args, "email"), text(args, "origin"));
                  return json::object();
                }});
  registry.add({"auth.verifyEmail",
                "",
                {{"tokenHash", ArgType::String}, {"type", ArgType::String}},
                [](const json& args, CommandContext& context) {
                  return userAnswer(accountsOf(context.host).verifyEmail(text(args, "tokenHash"), text(args, "type")));
                }});
  registry.add({"auth.forgotPassword",
                "",
                {{"email", ArgType::String}, {"origin", ArgType::String}},
                [](const json& args, CommandContext& context) {
                  accountsOf(context.host).forgotPassword(text(args, "email"), text(args, "origin"));
                  return json::object();
                }});
  registry.add({"auth.verifyRecovery", "", {{"tokenHash", ArgType::String}}, [](const json& args, CommandContext& context) {
                  return json{{"email", accountsOf(context.host).verifyRecovery(text(args, "tokenHash"))}};
                }});
  registry.add({"auth.resetPassword",
                "",
                {{"password", ArgType::String}, {"confirmPassword", ArgType::String}},
                [](const json& args, CommandContext& context) {
                  accountsOf(context.host).resetPassword(text(args, "password"), text(args, "confirmPassword"));
                  return json::object();
                }});
  registry.add({"auth.acceptInvite",
                "",
                {{"tokenHash", ArgType::String}, {"type", ArgType::String}},
                [](const json& args, CommandContext& context) {
                  return json{
                      {"email", accountsOf(context.host).acceptInvite(text(args, "tokenHash"), text(args, "type"))}};
                }});
  registry.add({"auth.adoptLinkSession",
                "",
                {{"accessToken", ArgType::String},
                 {"refreshToken", ArgType::String},
                 {"expiresIn", ArgType::Integer, false},
                 {"type", ArgType::String}},
                [](const json& args, CommandContext& context) {
                  // expiresIn defaults to 0 when absent.
                  return json{{"email", accountsOf(context.host).adoptLinkSession(
                                            text(args, "accessToken"), text(args, "refreshToken"),
                                            args.value("expiresIn", std::int64_t{0}), text(args, "type"))}};
                }});
  registry.add({"auth.setInvitePassword",
                "",
                {{"password", ArgType::String}, {"confirmPassword", ArgType::String}},
                [](const json& args, CommandContext& context) {
                  return userAnswer(accountsOf(context.host).setInvitePassword(text(args, "password"),
                                                                               text(args, "confirmPassword")));
                }});
  // The explicit json return type is needed because the body only throws and has no return
  // statement to deduce a type from.
  registry.add({"auth.signInWithGoogle", "", {}, [](const json&, CommandContext&) -> json {
                  throw UserError("الدخول عبر جوجل غير متاح في تطبيق سطح المكتب — استخدم البريد وكلمة المرور");
                }});
  registry.add({"auth.logout", "", {{"discardUnsent", ArgType::Boolean, false}}, [](const json& args, CommandContext& context) {
                  // discardUnsent defaults to false, so a plain logout passes false.
                  accountsOf(context.host).logout(args.value("discardUnsent", false));
                  return json::object();
                }});
  registry.add({"auth.signOutLoss", "", {}, [](const json&, CommandContext& context) {
                  // Answers with changesLostBySignOut() under the key unsent, without signing out.
                  return json{{"unsent", accountsOf(context.host).changesLostBySignOut()}};
                }});
  registry.add({"auth.dismissForcedLogout", "", {}, [](const json&, CommandContext& context) {
                  accountsOf(context.host).dismissForcedLogout();
                  return json::object();
                }});

  // The signed-in person's own account.
  registry.add({"auth.changePassword",
                "",
                {{"current", ArgType::String}, {"next", ArgType::String}},
                [](const json& args, CommandContext& context) {
                  accountsOf(context.host).changePassword(text(args, "current"), text(args, "next"));
                  return json::object();
                }});
  registry.add({"auth.changeEmail",
                "",
                {{"email", ArgType::String}, {"origin", ArgType::String}},
                [](const json& args, CommandContext& context) {
                  accountsOf(context.host).changeEmail(text(args, "email"), text(args, "origin"));
                  return json::object();
                }});
  registry.add({"auth.updateRecoveryEmail", "", {{"email", ArgType::String}}, [](const json& args, CommandContext& context) {
                  accountsOf(context.host).updateRecoveryEmail(text(args, "email"));
                  return json::object();
                }});
  registry.add({"auth.updateProfile",
                "",
                {{"name", ArgType::String, false},
                 {"jobTitle", ArgType::String, false},
                 {"phone", ArgType::String, false},
                 {"avatar", ArgType::String, false}},
                [](const json& args, CommandContext& context) {
                  // updateProfile receives the whole argument object, so it sees exactly which of
                  // the four optional fields were sent.
                  accountsOf(context.host).updateProfile(args);
                  return json::object();
                }});
  registry.add({"auth.signOutOtherDevices", "", {}, [](const json&, CommandContext& context) {
                  accountsOf(context.host).signOutOtherDevices();
                  return json::object();
                }});

  // The store's members: administrators only (checked again by the cloud).
  registry.add({"members.list", "staff", {}, [](const json&, CommandContext& context) {
                  return json{{"members", accountsOf(context.host).listMembers()}};
                }});
  registry.add({"members.invite",
                "staff",
                {{"email", ArgType::String},
                 {"role", ArgType::String},
                 {"branchLocalId", ArgType::Any, false},
                 {"origin", ArgType::String}},
                [](const json& args, CommandContext& context) {
                  return json{{"message", accountsOf(context.host).inviteMember(text(args, "email"), text(args, "role"),
                                                                                optionalId(args, "branchLocalId"),
                                                                                text(args, "origin"))}};
                }});
  registry.add({"members.update",
                "staff",
                {{"memberId", ArgType::Integer},
                 {"role", ArgType::String, false},
                 {"branchLocalId", ArgType::Any, false},
                 {"clearBranch", ArgType::Boolean, false},
                 {"isActive", ArgType::Boolean, false}},
                [](const json& args, CommandContext& context) {
                  access::MemberChange change;
                  change.memberId = args.at("memberId").get<std::int64_t>();
                  // Only keys present in the arguments are set on the change, so an absent role or
                  // isActive leaves those fields as MemberChange constructs them.
                  if (args.contains("role")) change.role = text(args, "role");
                  // clearBranch wins over branchLocalId: {"clearBranch":true,"branchLocalId":5}
                  // marks the branch as given but never reads 5, and {"branchLocalId":null} also
                  // gives a branch change with no id.
                  if (args.contains("branchLocalId") || args.value("clearBranch", false)) {
                    change.branchGiven = true;
                    if (!args.value("clearBranch", false)) change.branchLocalId = optionalId(args, "branchLocalId");
                  }
                  if (args.contains("isActive")) change.isActive = args.at("isActive").get<bool>();
                  return json{{"message", accountsOf(context.host).updateMember(change)}};
                }});
  registry.add({"members.remove", "staff", {{"memberId", ArgType::Integer}}, [](const json& args, CommandContext& context) {
                  // memberId is read with at(), which throws in the json library if the key is
                  // missing.
                  return json{{"message", accountsOf(context.host).removeMember(args.at("memberId").get<std::int64_t>())}};
                }});
}

}  // namespace kaveno::host
