#include "cloud/account_functions.h"

#include "store/email_address.h"

#include "cloud/mail_relay.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace kaveno::cloud {
namespace {

using nlohmann::json;

HttpResponse done() { return HttpResponse::json(200, {{"ok", true}}); }

// A refusal the screens show as it is.
HttpResponse refusedWithMessage(const std::string& message) {
  return HttpResponse::json(200, {{"ok", false}, {"message", message}});
}

std::string textField(const json& body, const std::string& key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A whole number given as a JSON number, or nothing.
std::optional<long long> wholeNumber(const json& body, const std::string& key) {
  auto it = body.find(key);
  if (it == body.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<long long>();
  if (it->is_number_float()) {
    double v = it->get<double>();
    // Converting a double outside long long's range is undefined.
    if (v >= -0x1p63 && v < 0x1p63 && v == std::trunc(v)) return static_cast<long long>(v);
  }
  return std::nullopt;
}

// The caller's shop for managing members: where they are an active owner or
// admin, the earliest such membership when there are several.
std::optional<std::string> managedTenant(PgConnection& c, const std::string& userId) {
  auto r = c.exec("select tenant_id from public.store_users where auth_user_id = $1::uuid and is_active "
                  "and role in ('owner', 'admin') order by id limit 1",
                  {userId});
  if (r.rows() == 0) return std::nullopt;
  return r.text(0, 0);
}

bool managesTenant(PgConnection& c, const std::string& userId, const std::string& tenantId) {
  return c.exec("select 1 from public.store_users where tenant_id = $1::uuid and auth_user_id = $2::uuid "
                "and is_active and role in ('owner', 'admin')",
                {tenantId, userId}).rows() > 0;
}

HttpResponse inviteMember(FunctionCall& call, AuthService& auth) {
  auto& c = call.db;
  auto tenant = managedTenant(c, call.caller.userId());
  if (!tenant) return functionRefusal("forbidden");
  auto email = textField(call.body, "email");
  if (!store::looksLikeEmail(email)) return functionRefusal("invalid_email");
  std::transform(email.begin(), email.end(), email.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  auto role = textField(call.body, "role");
  if (role != "staff" && role != "manager") return functionRefusal("invalid_role");
  auto branch = wholeNumber(call.body, "branch_local_id");
  if (!branch) return functionRefusal("no_branch");

  // The invited person gets an account without a password; the mailed
  // invitation confirms the address and lets them choose one.
  auto created = c.exec("insert into auth.users (email) values ($1) on conflict (email) do nothing returning id", {email});
  std::string userId = created.rows() > 0
                           ? created.text(0, 0)
                           : c.exec("select id from auth.users where email = $1", {email}).text(0, 0);
  auth.mailOneTimeToken(c, userId, email, "invite", textField(call.body, "redirect_to"));

  // Inviting someone who is already a member updates their place in the
  // shop; the owner's own row is never turned into an employee's.
  c.exec("insert into public.store_users (tenant_id, auth_user_id, email, name, role, branch_local_id, is_active) "
         "values ($1::uuid, $2::uuid, $3, split_part($3, '@', 1), $4, $5::bigint, true) "
         "on conflict (tenant_id, auth_user_id) do update set email = excluded.email, "
         "name = coalesce(nullif(store_users.name, ''), excluded.name), role = excluded.role, "
         "branch_local_id = excluded.branch_local_id, is_active = true, updated_at = now() "
         "where store_users.role <> 'owner'",
         {*tenant, userId, email, role, std::to_string(*branch)});
  return done();
}

HttpResponse removeMember(FunctionCall& call) {
  auto& c = call.db;
  auto memberId = wholeNumber(call.body, "member_id");
  if (!memberId) return functionRefusal("forbidden");
  auto member = c.exec("select tenant_id, auth_user_id, role from public.store_users where id = $1::bigint for update",
                       {std::to_string(*memberId)});
  // An unknown member and someone else's member look the same to the caller.
  if (member.rows() == 0 || !managesTenant(c, call.caller.userId(), member.text(0, 0)))
    return functionRefusal("forbidden");
  auto userId = member.text(0, 1);
  if (userId == call.caller.userId()) return refusedWithMessage("لا يمكنك حذف نفسك من المتجر");
  if (member.text(0, 2) == "owner") return refusedWithMessage("لا يمكن حذف مالك المتجر");

  c.exec("delete from public.store_users where id = $1::bigint", {std::to_string(*memberId)});
  // The login goes with the last membership; someone who still works in (or
  // owns) another shop keeps it. Sessions and tokens cascade.
  c.exec("delete from auth.users u where u.id = $1::uuid "
         "and not exists (select 1 from public.store_users s where s.auth_user_id = u.id) "
         "and not exists (select 1 from public.tenants t where t.owner_id = u.id)",
         {userId});
  return done();
}

struct WrittenMail {
  std::string subject;
  std::string body;
};

WrittenMail welcomeMail(const std::string& name) {
  std::string greeting = name.empty() ? "أهلاً بك،" : "أهلاً " + name + "،";
  return {"مرحباً بك، متجرك جاهز",
          greeting + "\n\n" +
              "تم إنشاء حسابك ومتجرك بنجاح. يمكنك الآن إضافة منتجاتك وفروعك ودعوة فريقك للعمل معك.\n\n"
              "نتمنى لك تجارة رابحة."};
}

HttpResponse sendEmail(FunctionCall& call) {
  auto templateName = textField(call.body, "template");
  if (templateName != "welcome") return functionRefusal("unknown_template", 400);
  auto user = call.db.exec("select email, coalesce(raw_user_meta_data ->> 'full_name', '') from auth.users where id = $1::uuid",
                           {call.caller.userId()});
  if (user.rows() == 0) return functionRefusal("unauthorized", 401);
  auto mail = welcomeMail(user.text(0, 1));
  queueWrittenMail(call.db, user.text(0, 0), templateName, mail.subject, mail.body);
  return done();
}

}  // namespace

void addAccountFunctions(FunctionsService& functions, AuthService& auth) {
  functions.add("invite-member", [&auth](FunctionCall& call) { return inviteMember(call, auth); });
  functions.add("remove-member", removeMember);
  functions.add("send-email", sendEmail);
}

}  // namespace kaveno::cloud
