/*
 * Implements the account operations declared in the header around one signed-in user, kept in
 * user_ and cloudUser_ under mutex_. Each sign-in path ends in one of two ways. signInAsStaff
 * stores the staff id in device storage. establishCloudUser builds the user from a cached role
 * profile and joins the control channel; adoptSession and setInvitePassword then read the member
 * row, and applyMember rewrites the role from it. Cloud errors become UserError messages, and
 * isNetworkFailure separates a network failure from a refusal by the service. logout and the
 * force_logout broadcast handler undo this state.
 */
#include "access/accounts.h"

#include <chrono>

#include "access/auth_journal.h"
#include "access/remembered_owners.h"
#include "access/staff_sign_in.h"
#include "store/app_settings.h"
#include "store/email_address.h"
#include "store/field_input.h"
#include "store/id_band.h"
#include "store/log.h"
#include "store/password_hash.h"
#include "store/session_context.h"
#include "store/store.h"
#include "store/text.h"
#include "store/user_error.h"
#include "sync/push.h"
#include "sync/tenant_data.h"

namespace kaveno::access {

namespace {

using nlohmann::json;
using store::Record;
using store::textOf;
using store::trimmed;
using namespace std::chrono_literals;

// Device-storage key holding the signed-in staff record's id as decimal text. restore reads it
// back with stoll, and every cloud sign-in path removes it so the staff login does not come back
// at the next start.
constexpr std::string_view kActiveStaffKey = "activeStaffId";
// Session-storage flag set by a staff logout. While it is present, restore skips the stored cloud
// session, so the owner has to sign in again. Each sign-in path removes it.
constexpr std::string_view kRequireManagerAuth = "requireManagerAuth";
// Session-storage flag raised by the force_logout broadcast handler. forcedLogout reports whether
// it is present and dismissForcedLogout removes it.
constexpr std::string_view kForcedLogout = "forcedLogout";
// Time limit for the password grant, both in signInWithEmail and in changePassword's check of the
// current password.
constexpr std::chrono::milliseconds kSignInLimit = 8s;
// Successive time limits for readMemberRow. Only a network failure moves on to the next, longer
// limit, so at most three tries are made.
constexpr std::chrono::milliseconds kMemberRowLimits[] = {8s, 12s, 20s};

// A failure of the network rather than an answer of the service.
bool isNetworkFailure(const sync::CloudError& error) {
  // Status 0 counts as a network failure because no HTTP answer arrived. Otherwise the message
  // text is searched, so an error that does not set the flag is still recognised.
  if (error.networkFailure() || error.status() == 0) return true;
  const std::string message = error.what();
  for (const char* sign : {"fetch", "network", "Failed to fetch", "ECONN"})
    if (message.find(sign) != std::string::npos) return true;
  return false;
}

// The service's own message, else the fallback.
std::string messageOr(const std::exception& error, std::string_view fallback) {
  const std::string message = error.what();
  // An empty what() falls back to the given text, so the user never sees a blank error.
  return message.empty() ? std::string(fallback) : message;
}

// Builds one query-string pair with only the value URL-encoded. For example, key auth_user_id and
// value eq.abc give auth_user_id= followed by the encoded eq.abc. The key must already be safe for
// a query.
std::string queryOf(std::string_view key, std::string_view value) {
  return std::string(key) + "=" + sync::urlEncode(value);
}

}  // namespace

void checkPasswordLength(const std::string& password) {
  // Counts characters rather than bytes, as checkNewPassword does, so the limit means the same for
  // Arabic and Latin text. The error carries the limit as a placeholder, the code too_long and the
  // field password.
  if (store::characterCount(password) > store::kPasswordCharacters) {
    throw UserError("كلمة المرور أطول من المسموح ({limit} حرفاً)", {{"limit", std::to_string(store::kPasswordCharacters)}},
                    "too_long", "password");
  }
}

void checkNewPassword(const std::string& password, const std::string& confirm) {
  // Characters, not bytes: six Arabic letters are twelve bytes.
  if (store::characterCount(password) < 6) {
    throw UserError("كلمة المرور يجب أن تكون 6 أحرف على الأقل", "too_short", "password");
  }
  checkPasswordLength(password);
  // Compared byte for byte only after both length checks, so a password that is too short or too
  // long is reported before a mismatch.
  if (password != confirm) throw UserError("كلمتا المرور غير متطابقتين", "mismatch", "confirmPassword");
}

// Store, session storage, auth and cloud client are held by reference and must outlive this
// object; config and hooks are taken by value.
Accounts::Accounts(store::Store& store, store::SessionStorage& session, sync::CloudConfig config,
                   sync::CloudAuth& auth, sync::CloudClient& cloud, AccountsHooks hooks)
    : store_(store),
      session_(session),
      config_(std::move(config)),
      auth_(auth),
      cloud_(cloud),
      hooks_(std::move(hooks)) {
  // config_ is already initialised here, since members are set before the body runs, so the
  // journal key can be derived from it.
  journal("client:init");
}

// Unsubscribes the control channel, whose broadcast handler captures this, before the object goes.
Accounts::~Accounts() { leaveControlChannel(); }

std::optional<SignedInUser> Accounts::user() const {
  // Returns a copy taken under the lock, because the realtime handler may reset user_ from another
  // thread.
  std::lock_guard lock(mutex_);
  return user_;
}

bool Accounts::forcedLogout() const { return session_.get(kForcedLogout).has_value(); }

void Accounts::dismissForcedLogout() { session_.remove(kForcedLogout); }

bool Accounts::needsSetup() const {
  // The owner's cloud account, or on a device without one the administrator
  // who set its password: whoever first runs the shop names it.
  const auto current = user();
  // A staff login or a non-admin cloud user never needs setup. A cloud user's admin flag comes
  // from the cached role profile until applyMember confirms it.
  if (!current || !current->isAdmin) return false;
  const Record settings = store::readAppSettings(store_.deviceStorage());
  // A missing onboardingComplete reads as false, so setup stays needed until the flag is stored as
  // true.
  return !settings["general"].value("onboardingComplete", false);
}

std::int64_t Accounts::nowMs() const {
  // Milliseconds since the epoch on the store's clock rather than the system clock. These times
  // stamp journal entries and remembered-owner records.
  return std::chrono::duration_cast<std::chrono::milliseconds>(store_.clock().now().time_since_epoch()).count();
}

void Accounts::journal(std::string_view event, std::string_view note) {
  // Without cloud configuration an empty session key is passed, but the event is still journalled.
  journalAuth(store_.deviceStorage(), config_.configured() ? sync::sessionStorageKey(config_) : std::string{},
              event, note, nowMs());
}

void Accounts::requireCloud() const {
  // Every cloud operation calls this first, so a device without cloud configuration gets one fixed
  // message instead of a network error.
  if (!config_.configured()) throw UserError(std::string(kCloudNotEnabled));
}

void Accounts::requireAdministrator() const {
  const auto current = user();
  // No signed-in user is refused the same way as a non-admin.
  if (!current || !current->isAdmin) throw UserError("غير مصرح لك بتنفيذ هذه العملية");
}

void Accounts::clearUser() {
  // Leaves the old user's control topic first. The two user fields are then reset together under
  // one lock.
  leaveControlChannel();
  std::lock_guard lock(mutex_);
  user_.reset();
  cloudUser_ = json();
}

// ---------------------------------------------------------------- start

void Accounts::restore() {
  journal("boot");
  auto& storage = store_.deviceStorage();
  // A stored staff id is checked before the manager-auth flag and before any cloud session, so a
  // staff login survives a restart.
  if (const auto staffId = storage.get(kActiveStaffKey)) {
    std::optional<Record> staff;
    try {
      // A non-numeric id makes stoll throw, and a failing lookup throws too. Either way staff
      // stays empty and the key is removed below.
      staff = store_.get("staff", std::stoll(*staffId));
    } catch (const std::exception&) {
    }
    // An inactive or missing staff record is never signed in.
    if (staff && isActiveStaff(*staff)) {
      signInAsStaff(*staff);
      return;
    }
    storage.remove(kActiveStaffKey);  // a stale staff login
  }
  // Set by a staff logout. The owner must type the password again, so the stored session is not
  // adopted.
  if (session_.get(kRequireManagerAuth)) {
    journal("restore:skip", "activeStaffId-or-managerAuth");
    return;
  }
  // Without cloud configuration the stored session is not read at all.
  const auto stored = config_.configured() ? sync::storedSession(storage, config_) : std::nullopt;
  if (!stored) {
    journal("restore:skip", "no-stored-session");
    return;
  }
  journal("restore:ok");
  // roleVerified stays false because the role comes from the cache and no member row is read here.
  // verifyMembership confirms the role later.
  establishCloudUser(stored->user, /*roleVerified=*/false);
}

// Builds the signed-in user from the auth service's user object without any network call. The role
// comes from the cached profile for this user id. Without one, a staff profile without admin
// rights is cached, so a new account starts with the fewest rights until applyMember verifies it.
// The method then stores the user, joins the control channel and calls the identity hook.
SignedInUser Accounts::establishCloudUser(const json& cloudUser, bool roleVerified) {
  SignedInUser user;
  user.userId = textOf(cloudUser, "id");
  user.email = textOf(cloudUser, "email");
  user.cloudUser = true;
  user.roleVerified = roleVerified;
  user.metadata = cloudUser.value("user_metadata", json::object());
  const auto cached = cachedRoleProfile(store_.deviceStorage(), user.userId);
  const json profile = cached.value_or(json{{"isAdmin", false},
                                            {"role", "staff"},
                                            {"name", nameOfCloudUser(cloudUser)},
                                            {"email", user.email}});
  if (!cached) cacheRoleProfile(store_.deviceStorage(), user.userId, profile);
  user.isAdmin = profile.value("isAdmin", false);
  // A profile with an empty name falls back to the cloud user's name, passing the email as the
  // fallback argument.
  user.name = textOf(profile, "name").empty() ? nameOfCloudUser(cloudUser, user.email) : textOf(profile, "name");
  user.phone = textOf(profile, "phone");
  // allPermissions follows isAdmin exactly: all for an admin, none otherwise.
  user.allPermissions = user.isAdmin;
  {
    std::lock_guard lock(mutex_);
    user_ = user;
    cloudUser_ = cloudUser;
  }
  // Joined after the lock is released. Joining replaces any channel that belonged to another user
  // id.
  joinControlChannel(user.userId);
  if (hooks_.identityChanged) hooks_.identityChanged();
  return user;
}

// Tries each limit in kMemberRowLimits. An empty answer returns none at once (no membership), a
// refusal breaks out, and only a network failure retries. For example, network failures at 8 s and
// 12 s followed by an answer at 20 s return that row. A refusal on the first try logs and returns
// none.
std::optional<MemberRow> Accounts::readMemberRow(const std::string& userId) {
  for (const auto limit : kMemberRowLimits) {
    try {
      // auth_user_id is matched with the eq. operator and limit=1, so at most one row is read.
      const json rows = cloud_.select("store_users", "select=tenant_id,role,branch_local_id&" +
                                                         queryOf("auth_user_id", "eq." + userId) + "&limit=1",
                                      limit);
      if (rows.is_array() && !rows.empty()) return memberRowFrom(rows[0]);
      return std::nullopt;
    } catch (const sync::CloudError& error) {
      if (!isNetworkFailure(error)) break;
    }
  }
  // Reached after a refusal or after all three tries failed on the network. The caller sees none,
  // the same as no membership.
  logLine("[auth]", "تعذّر التحقق من الدور من store_users");
  return std::nullopt;
}

// Works on a copy of cloudUser_ taken under the lock, so the network read runs without holding
// mutex_.
bool Accounts::verifyMembership() {
  json cloudUser;
  {
    std::lock_guard lock(mutex_);
    if (!user_ || !user_->cloudUser) return false;
    cloudUser = cloudUser_;
  }
  const auto member = readMemberRow(textOf(cloudUser, "id"));
  // With no row the cached role stays in place and false is returned.
  if (!member) return false;
  // Reset before applyMember so a wipe from an earlier call is not reported again.
  wipedForTenant_ = false;
  applyMember(cloudUser, *member);
  return wipedForTenant_;
}

// Links the member to local data, rewrites the cached role profile from the member's role, then
// updates the live user. The live user is changed only if it is still the same user id, because
// another sign-in or a sign-out may have happened while the row was read.
void Accounts::applyMember(const json& cloudUser, const MemberRow& member) {
  const std::string userId = textOf(cloudUser, "id");
  try {
    // linkMember's result is kept in wipedForTenant_, which verifyMembership returns.
    wipedForTenant_ = linkMember(store_, cloudUser, member);
    const bool admin = store::isAdminRole(member.role);
    json profile = cachedRoleProfile(store_.deviceStorage(), userId).value_or(json::object());
    profile["isAdmin"] = admin;
    // Roles are reduced to admin or staff. Which member roles count as admin is isAdminRole's
    // rule.
    profile["role"] = admin ? "admin" : "staff";
    // An existing cached name is kept, so a name set through updateProfile survives a role
    // refresh. The email always follows the cloud user.
    if (textOf(profile, "name").empty()) profile["name"] = nameOfCloudUser(cloudUser, textOf(cloudUser, "email"));
    profile["email"] = textOf(cloudUser, "email");
    cacheRoleProfile(store_.deviceStorage(), userId, profile);
    {
      std::lock_guard lock(mutex_);
      if (user_ && user_->userId == userId) {
        user_->isAdmin = admin;
        user_->allPermissions = admin;
        user_->roleVerified = true;
        user_->name = textOf(profile, "name");
      }
    }
    if (hooks_.identityChanged) hooks_.identityChanged();
    // After a wipe the staff mapping is skipped.
    if (wipedForTenant_) return;
  } catch (const std::exception& error) {
    // If the link fails, the live user loses admin rights and all permissions, and the staff
    // mapping is not attempted. The error is logged, not thrown.
    logLine("[auth]", std::string("member link failed: ") + error.what());
    std::lock_guard lock(mutex_);
    if (user_ && user_->userId == userId) {
      user_->isAdmin = false;
      user_->allPermissions = false;
    }
    return;
  }
  try {
    // Staff mapping is best effort: a failure is logged and the sign-in stands. The hooks' initial
    // admin password is passed along.
    mapCloudUserToStaff(store_, cloudUser, hooks_.initialAdminPassword);
  } catch (const std::exception& error) {
    logLine("[auth]", std::string("Failed to sync auth user to staff table: ") + error.what());
  }
}

// Hands the token answer to the auth session, drops any staff login and the manager-auth flag, and
// sets the user from the cache. It then reads the member row once, so the role is verified
// whenever the network answers.
SignedInUser Accounts::adoptSession(const json& answer) {
  const auto session = auth_.adoptSession(answer);
  store_.deviceStorage().remove(kActiveStaffKey);
  session_.remove(kRequireManagerAuth);
  establishCloudUser(session.user, /*roleVerified=*/false);
  if (const auto member = readMemberRow(session.userId)) applyMember(session.user, *member);
  // Returns the user as applyMember left it, read back under the lock.
  return *user();
}

// ---------------------------------------------------------------- sign-in

SignedInUser Accounts::signIn(const std::string& identifier, const std::string& password) {
  // Trimmed before the shape is judged: an address typed with a blank before
  // or after it would otherwise never reach the owner's cloud account and be
  // looked for among the local staff logins only.
  const std::string wanted = trimmed(identifier);
  // Runs before any network call or hashing, so an overlong password is refused the same way on
  // both paths.
  checkPasswordLength(password);
  std::string cloudMessage;
  // Only an email-shaped identifier tries the cloud. A cloud refusal is remembered and the local
  // staff records are searched next, so a staff username that looks like an email can still sign
  // in.
  if (store::isEmailIdentifier(wanted)) {
    try {
      return signInWithEmail(wanted, password);
    } catch (const UserError& error) {
      // Only UserError is caught here; other exceptions from the cloud path reach the caller.
      cloudMessage = error.what();
    }
  }
  const auto staff = findStaffForSignIn(store_, wanted);
  if (!staff) {
    // With no staff match, the cloud's message is shown if there was one. An owner with a mistyped
    // password then sees the cloud refusal rather than a no-account message.
    throw UserError(cloudMessage.empty() ? "لا يوجد حساب بهذه البيانات، تأكد من البريد أو اسم المستخدم"
                                         : cloudMessage);
  }
  const std::string stored = storedPassword(*staff);
  // A wrong staff password gets its own message, which differs from the cloud path's combined
  // message.
  if (!store::verifyPassword(password, stored)) throw UserError("كلمة المرور غير صحيحة");
  return signInAsStaff(*staff);
}

// A refusal by the service fails at once with a generic message. Only a network failure falls back
// to offlineOwner, which checks the email and password against what rememberOwner stored at an
// earlier online sign-in; any exception it throws reaches the caller.
SignedInUser Accounts::signInWithEmail(const std::string& email, const std::string& password) {
  requireCloud();
  json answer;
  try {
    answer = cloud_.authCall("POST", "token?grant_type=password", json{{"email", email}, {"password", password}},
                             kSignInLimit);
  } catch (const sync::CloudError& error) {
    if (!isNetworkFailure(error)) {
      journal("signin:refused");
      throw UserError("خطأ ببيانات الدخول، تأكد من البريد الإلكتروني وكلمة المرور");
    }
    const RememberedOwner owner = offlineOwner(store_.deviceStorage(), email, password, nowMs());
    journal("signin:offline");
    store_.deviceStorage().remove(kActiveStaffKey);
    session_.remove(kRequireManagerAuth);
    // The offline user keeps roleVerified false, and no member row is read without a network.
    return establishCloudUser(owner.user, /*roleVerified=*/false);
  }
  journal("signin:ok");
  // The owner is remembered before the session is adopted, so a later offline sign-in works even
  // if adopting the session or reading the member row fails.
  rememberOwner(store_.deviceStorage(), email, password, answer.value("user", json::object()), nowMs());
  return adoptSession(answer);
}

SignedInUser Accounts::signInAsStaff(const Record& staff) {
  SignedInUser user = staffUser(store_, staff);
  // The staff id is written to device storage so restore signs the same staff member in after a
  // restart.
  store_.deviceStorage().set(kActiveStaffKey, std::to_string(*user.staffId));
  session_.remove(kRequireManagerAuth);
  {
    std::lock_guard lock(mutex_);
    user_ = user;
    // cloudUser_ is cleared, but the auth session and the control channel are left as they are.
    cloudUser_ = json();
  }
  journal("signin:staff");
  return user;
}

// ---------------------------------------------------------------- registration and links

std::string Accounts::signUp(const SignUpForm& form) {
  // Form checks run before requireCloud, so a bad form is reported even on a device without cloud
  // configuration.
  checkNewPassword(form.password, form.confirmPassword);
  if (!form.consent) throw UserError("يجب الموافقة على الشروط وسياسة الخصوصية", "required", "consent");
  requireCloud();
  const std::string email = trimmed(form.email);
  // An empty business name falls back to the full name; both are trimmed.
  const std::string business = trimmed(form.businessName).empty() ? trimmed(form.fullName) : trimmed(form.businessName);
  json answer;
  try {
    answer = cloud_.authCall("POST", "signup?" + queryOf("redirect_to", form.origin + "/verify-email"),
                             json{{"email", email},
                                  {"password", form.password},
                                  {"data", {{"full_name", trimmed(form.fullName)}, {"business_name", business}}}});
  } catch (const sync::CloudError& error) {
    throw UserError(messageOr(error, "حدث خطأ أثناء إنشاء الحساب"));
  }
  // The answer counts as a created account only if it carries an id or a user object. Anything
  // else is a failure even though the call succeeded.
  const bool hasUser = answer.is_object() && (answer.contains("id") || answer.contains("user"));
  if (!hasUser) throw UserError("حدث خطأ أثناء إنشاء الحساب");
  // No session is adopted here: the user is not signed in, and any staff login is dropped.
  store_.deviceStorage().remove(kActiveStaffKey);
  journal("signup:ok");
  return email;
}

void Accounts::resendConfirmation(const std::string& email, const std::string& origin) {
  requireCloud();
  try {
    cloud_.authCall("POST", "resend?" + queryOf("redirect_to", origin + "/verify-email"),
                    json{{"type", "signup"}, {"email", trimmed(email)}});
  } catch (const sync::CloudError& error) {
    throw UserError(messageOr(error, "فشل إعادة الإرسال"));
  }
}

SignedInUser Accounts::verifyEmail(const std::string& tokenHash, const std::string& type) {
  requireCloud();
  // Only the signup and email link types are accepted, and others fail before any network call.
  if (type != "signup" && type != "email") throw UserError("الرابط غير صالح أو انتهت صلاحيته");
  json answer;
  try {
    answer = cloud_.authCall("POST", "verify", json{{"token_hash", tokenHash}, {"type", type}});
  } catch (const sync::CloudError& error) {
    throw UserError(messageOr(error, "فشل التحقق"));
  }
  journal("verify:ok");
  return adoptSession(answer);
}

void Accounts::forgotPassword(const std::string& email, const std::string& origin) {
  requireCloud();
  try {
    cloud_.authCall("POST", "recover?" + queryOf("redirect_to", origin + "/reset-password"),
                    json{{"email", trimmed(email)}});
  } catch (const sync::CloudError& error) {
    throw UserError(messageOr(error, "فشل إرسال رابط الاستعادة"));
  }
}

std::string Accounts::verifyRecovery(const std::string& tokenHash) {
  requireCloud();
  try {
    // The recovery session is kept in auth_ without setting a signed-in user. resetPassword then
    // relies on auth_.current().
    const json answer = cloud_.authCall("POST", "verify", json{{"token_hash", tokenHash}, {"type", "recovery"}});
    const auto session = auth_.adoptSession(answer);
    journal("recovery:ok");
    return session.email;
  } catch (const sync::CloudError& error) {
    throw UserError(messageOr(error, "الرابط غير صالح أو انتهت صلاحيته. يرجى طلب رابط جديد."));
  }
}

void Accounts::resetPassword(const std::string& password, const std::string& confirmPassword) {
  checkNewPassword(password, confirmPassword);
  requireCloud();
  // Needs the session kept by verifyRecovery or adoptLinkSession. Without one, the link is treated
  // as expired.
  if (!auth_.current()) throw UserError("الرابط غير صالح أو انتهت صلاحيته. يرجى طلب رابط جديد.");
  try {
    cloud_.authCall("PUT", "user", json{{"password", password}});
  } catch (const sync::CloudError& error) {
    throw UserError(messageOr(error, "فشل تحديث كلمة المرور"));
  }
  // Nobody is signed in by this; user_ stays as it was.
  journal("recovery:password");
}

std::string Accounts::acceptInvite(const std::string& tokenHash, const std::string& type) {
  requireCloud();
  // Invitation links accept the invite and signup types only.
  if (type != "invite" && type != "signup") throw UserError("الرابط غير صالح أو انتهت صلاحيته. اطلب من مدير المتجر إعادة إرسال الدعوة.");
  try {
    const json answer = cloud_.authCall("POST", "verify", json{{"token_hash", tokenHash}, {"type", type}});
    const auto session = auth_.adoptSession(answer);
    journal("invite:ok");
    return session.email;
  } catch (const sync::CloudError& error) {
    throw UserError(messageOr(error, "الرابط غير صالح أو انتهت صلاحيته. اطلب من مدير المتجر إعادة إرسال الدعوة."));
  }
}

std::string Accounts::adoptLinkSession(const std::string& accessToken, const std::string& refreshToken,
                                       std::int64_t expiresIn, const std::string& type) {
  requireCloud();
  // Recovery links get their own message; invite and signup links get the invitation message. The
  // same text is used for every failure below.
  const std::string invalid = type == "recovery" ? "الرابط غير صالح أو انتهت صلاحيته. يرجى طلب رابط جديد."
                                                 : "الرابط غير صالح أو انتهت صلاحيته. اطلب من مدير المتجر إعادة إرسال الدعوة.";
  if (type != "recovery" && type != "invite" && type != "signup") throw UserError(invalid);
  if (accessToken.empty() || refreshToken.empty()) throw UserError(invalid);
  try {
    // The access token is checked by fetching its user, with a 30 s limit, before anything is
    // kept. An expired or invalid token fails here.
    const json user = cloud_.authCall("GET", "user", nullptr, 30s, accessToken);
    const auto session = auth_.adoptSession(json{{"access_token", accessToken},
                                                 {"refresh_token", refreshToken},
                                                 {"expires_in", expiresIn > 0 ? expiresIn : 3600},
                                                 {"token_type", "bearer"},
                                                 {"user", user}});
    journal("link:" + type);
    return session.email;
  } catch (const sync::CloudError& error) {
    throw UserError(messageOr(error, invalid));
  }
}

SignedInUser Accounts::setInvitePassword(const std::string& password, const std::string& confirmPassword) {
  checkNewPassword(password, confirmPassword);
  requireCloud();
  const auto session = auth_.current();
  if (!session) throw UserError("الرابط غير صالح أو انتهت صلاحيته. اطلب من مدير المتجر إعادة إرسال الدعوة.");
  json updated;
  try {
    updated = cloud_.authCall("PUT", "user", json{{"password", password}});
  } catch (const sync::CloudError& error) {
    throw UserError(messageOr(error, "فشل تعيين كلمة المرور"));
  }
  // If the update answer is not an object, the kept session's user is used both for the remembered
  // owner and for the signed-in user.
  rememberOwner(store_.deviceStorage(), session->email, password, updated.is_object() ? updated : session->user,
                nowMs());
  store_.deviceStorage().remove(kActiveStaffKey);
  session_.remove(kRequireManagerAuth);
  establishCloudUser(updated.is_object() ? updated : session->user, /*roleVerified=*/false);
  // The member row is read by the session's user id and applied with the session's user object.
  if (const auto member = readMemberRow(session->userId)) applyMember(session->user, *member);
  return *user();
}

// ---------------------------------------------------------------- sign-out

void Accounts::logout(bool discardUnsent) {
  journal("signout:manual");
  // An open shift blocks every sign-out, staff or owner, before anything changes. With no hook
  // set, there is never an open shift.
  if (hooks_.hasOpenShift && hooks_.hasOpenShift())
    throw UserError("لا يمكن تسجيل الخروج قبل إغلاق الوردية المفتوحة");
  const auto current = user();
  if (current && !current->cloudUser) {
    // A staff login ends only the staff session; the owner's cloud session
    // stays for the next sign-in.
    store_.deviceStorage().remove(kActiveStaffKey);
    // Makes restore skip the owner's stored session until someone signs in again.
    session_.set(kRequireManagerAuth, "1");
    clearUser();
    return;
  }
  // Unsent queue entries would be wiped with the tenant data below. The count is shown, and the
  // caller retries with discardUnsent set to accept the loss.
  const auto count = changesLostBySignOut();
  if (count > 0 && !discardUnsent) {
    throw UserError("لم تُرفع {count} عملية إلى السحابة بعد — اتصل بالإنترنت وانتظر المزامنة، أو أكّد الخروج لحذفها",
                    {{"count", std::to_string(count)}}, "unsent_changes", "");
  }
  try {
    // The cloud sign-out is best effort, with scope local and an 8 s limit, so other devices stay
    // signed in. A failure is logged and the device is emptied anyway.
    if (config_.configured() && auth_.current()) cloud_.authCall("POST", "logout?scope=local", nullptr, 8s);
  } catch (const std::exception& error) {
    logLine("[auth]", std::string("cloud sign-out failed: ") + error.what());
  }
  // The owner's role stays known for an offline sign-in on this device.
  const auto roleProfile = current ? cachedRoleProfile(store_.deviceStorage(), current->userId) : std::nullopt;
  clearUser();
  // The sync identity is read before the keys are removed. Without one, an empty tenant id is
  // passed.
  const auto identity = store::syncIdentity(store_.deviceStorage());
  sync::wipeLocalTenantData(store_, identity ? identity->tenantId : std::string{});
  // Every key of the device goes but the device's own id and id band (ids
  // already handed out must never be handed out again), the remembered
  // owners (an owner signs in again without a network) and the journal.
  store_.deviceStorage().removeAllExcept({store::kDeviceIdKey, store::kIdBandKey, kRememberedOwnersKey,
                                          kAuthJournalKey});
  if (roleProfile) cacheRoleProfile(store_.deviceStorage(), current->userId, *roleProfile);
  if (hooks_.identityChanged) hooks_.identityChanged();
}

std::int64_t Accounts::changesLostBySignOut() {
  const auto current = user();
  // A staff logout keeps local data, so it loses nothing. With no user at all the queue is still
  // counted.
  if (current && !current->cloudUser) return 0;
  const auto unsent = sync::queueCounts(store_);
  // Pending, processing and failed entries all count. For example, 2 pending, 1 processing and 3
  // errors give 6.
  return unsent.pending + unsent.processing + unsent.errors;
}

// ---------------------------------------------------------------- account

void Accounts::changePassword(const std::string& current, const std::string& next) {
  // The minimum of 4 is measured with size(), in bytes, while checkPasswordLength measures the
  // maximum in characters.
  if (next.size() < 4) throw UserError("كلمة المرور يجب أن تكون 4 أحرف على الأقل", "too_short", "password");
  checkPasswordLength(next);
  const auto who = user();
  if (!who) throw UserError("لا يوجد مستخدم نشط");
  if (who->cloudUser) {
    requireCloud();
    try {
      // The current password is checked with a fresh password grant whose answer is not adopted.
      // Any cloud error, network included, is reported as a wrong current password.
      cloud_.authCall("POST", "token?grant_type=password", json{{"email", who->email}, {"password", current}},
                      kSignInLimit);
    } catch (const sync::CloudError&) {
      throw UserError("كلمة المرور الحالية غير صحيحة");
    }
    try {
      cloud_.authCall("PUT", "user", json{{"password", next}});
    } catch (const sync::CloudError& error) {
      throw UserError("فشل تحديث كلمة المرور: {reason}", {{"reason", error.what()}}, "refused", "");
    }
    json cloudUser;
    {
      std::lock_guard lock(mutex_);
      cloudUser = cloudUser_;
    }
    // The remembered owner is updated so that an offline sign-in accepts the new password.
    rememberOwner(store_.deviceStorage(), who->email, next, cloudUser, nowMs());
    // Only the first staff record linked by uid, or by a username equal to the email, gets the new
    // hash. The plain password field is dropped.
    store_.transaction({"staff", "syncQueue"}, [&] {
      for (Record staff : store_.all("staff")) {
        if (textOf(staff, "supabaseUid") != who->userId && textOf(staff, "username") != who->email) continue;
        staff["passwordHash"] = store::hashPassword(next);
        staff.erase("password");
        store_.put("staff", std::move(staff));
        return;
      }
    });
    return;
  }
  // Staff path: the current password is checked locally, then the record is rewritten with a fresh
  // hash and mustSetPassword is cleared.
  const auto staff = who->staffId ? store_.get("staff", *who->staffId) : std::nullopt;
  if (!staff) throw UserError("الموظف غير موجود");
  const std::string stored = storedPassword(*staff);
  if (!store::verifyPassword(current, stored)) throw UserError("كلمة المرور الحالية غير صحيحة");
  Record changed = *staff;
  changed["passwordHash"] = store::hashPassword(next);
  changed.erase("password");
  changed.erase("mustSetPassword");
  // syncQueue is in the transaction's scope alongside staff, so the put can enqueue its change
  // within the same transaction.
  store_.transaction({"staff", "syncQueue"}, [&] { store_.put("staff", std::move(changed)); });
}

void Accounts::changeEmail(const std::string& email, const std::string& origin) {
  const std::string wanted = trimmed(email);
  if (!store::looksLikeEmail(wanted)) throw UserError("بريد إلكتروني غير صالح");
  const auto who = user();
  // Only an exact match after trimming is refused as the current email; with no user the change
  // still proceeds.
  if (who && who->email == wanted) throw UserError("هذا هو بريدك الحالي بالفعل");
  requireCloud();
  try {
    // The signed-in user keeps the old email locally after the request.
    cloud_.authCall("PUT", "user?" + queryOf("redirect_to", origin), json{{"email", wanted}});
  } catch (const sync::CloudError& error) {
    throw UserError(messageOr(error, "فشل تغيير البريد الإلكتروني"));
  }
}

void Accounts::updateRecoveryEmail(const std::string& email) {
  const std::string wanted = trimmed(email);
  // An empty value passes the check and is sent as empty.
  if (!wanted.empty() && !store::looksLikeEmail(wanted)) throw UserError("بريد إلكتروني غير صالح");
  requireCloud();
  try {
    cloud_.authCall("PUT", "user", json{{"data", {{"recovery_email", wanted}}}});
  } catch (const sync::CloudError& error) {
    throw UserError(messageOr(error, "فشل حفظ البريد البديل"));
  }
}

void Accounts::updateProfile(const json& changes) {
  const auto who = user();
  if (!who) throw UserError("لا يوجد مستخدم نشط");
  try {
    if (who->cloudUser) {
      // For a cloud user, the cached role profile takes name, jobTitle, phone and avatar, and
      // establishCloudUser reads that profile at the next sign-in.
      json profile = cachedRoleProfile(store_.deviceStorage(), who->userId).value_or(json::object());
      for (const char* key : {"name", "jobTitle", "phone", "avatar"})
        if (changes.contains(key)) profile[key] = changes[key];
      cacheRoleProfile(store_.deviceStorage(), who->userId, profile);
    }
    // The staff record is found by staff id, else by this cloud user's uid, else by a username
    // equal to the email. Each loop breaks once a target is found, and with none the local records
    // are left alone.
    store_.transaction({"staff", "syncQueue"}, [&] {
      std::optional<Record> target;
      if (who->staffId) target = store_.get("staff", *who->staffId);
      for (const Record& staff : store_.all("staff")) {
        if (target) break;
        if (who->cloudUser && textOf(staff, "supabaseUid") == who->userId) target = staff;
      }
      for (const Record& staff : store_.all("staff")) {
        if (target) break;
        if (textOf(staff, "username") == who->email) target = staff;
      }
      if (!target) return;
      Record changed = *target;
      for (const char* key : {"name", "jobTitle", "phone"})
        if (changes.contains(key)) changed[key] = changes[key];
      // The staff record stores the avatar under photo.
      if (changes.contains("avatar")) changed["photo"] = changes["avatar"];
      store_.put("staff", std::move(changed));
    });
    if (who->cloudUser && config_.configured()) {
      json data = json::object();
      if (changes.contains("name")) data["full_name"] = changes["name"];
      if (changes.contains("avatar")) data["avatar_url"] = changes["avatar"];
      // Only name and avatar go to the cloud user's metadata, and only when cloud is configured. A
      // failure here is rethrown after the local changes were already saved.
      if (!data.empty()) cloud_.authCall("PUT", "user", json{{"data", data}});
    }
    std::lock_guard lock(mutex_);
    if (user_ && user_->userId == who->userId) {
      // Only string values update the live user's name and phone.
      if (changes.contains("name") && changes["name"].is_string()) user_->name = changes["name"];
      if (changes.contains("phone") && changes["phone"].is_string()) user_->phone = changes["phone"];
    }
  } catch (const std::exception& error) {
    // Logged and rethrown unchanged, so callers see the original exception.
    logLine("[Auth]", std::string("updateProfileData error: ") + error.what());
    throw;
  }
}

void Accounts::signOutOtherDevices() {
  requireCloud();
  const auto who = user();
  if (!who || !who->cloudUser) throw UserError("لا يوجد مستخدم نشط");
  try {
    // scope=others ends the other sessions at the service. The broadcast then carries this
    // device's id, so this device's own handler ignores it.
    cloud_.authCall("POST", "logout?scope=others", nullptr);
  } catch (const sync::CloudError& error) {
    throw UserError(messageOr(error, "فشل تسجيل الخروج من الأجهزة الأخرى"));
  }
  // Without a joined channel, only the service-side sign-out happens.
  if (control_) {
    control_->broadcast(controlTopic_, "force_logout",
                        json{{"keepDeviceId", store::deviceId(store_.deviceStorage())}});
  }
  journal("signout:others");
}

void Accounts::joinControlChannel(const std::string& userId) {
  // Skipped when the hooks turn realtime off, without cloud configuration, or for an empty user
  // id.
  if (!hooks_.realtime || !config_.configured() || userId.empty()) return;
  const std::string topic = "auth-control:" + userId;
  // Joining the same user's topic again keeps the existing client, so repeated establishCloudUser
  // calls do not resubscribe.
  if (control_ && controlTopic_ == topic) return;
  leaveControlChannel();
  // The client gets the access token through a callback into auth_ rather than a copy taken now.
  control_ = std::make_unique<sync::RealtimeClient>(config_, [this] { return auth_.accessToken(); });
  controlTopic_ = topic;
  sync::ChannelOptions channel;
  channel.topic = topic;
  // The device id is read once when joining and compared with keepDeviceId in each broadcast.
  const std::string ownDevice = store::deviceId(store_.deviceStorage());
  sync::ChannelHandlers handlers;
  // Runs on the realtime thread. It raises the forced-logout flag, forgets the auth session, and
  // drops the user only if it is a cloud user, so a staff login on this device stays signed in. It
  // neither leaves the channel nor wipes data.
  handlers.onBroadcast = [this, ownDevice](std::string_view event, const json& payload) {
    if (event != "force_logout" || textOf(payload, "keepDeviceId") == ownDevice) return;
    journal("signout:forced");
    session_.set(kForcedLogout, "1");
    auth_.forget();
    std::lock_guard lock(mutex_);
    if (user_ && user_->cloudUser) user_.reset();
  };
  control_->subscribe(channel, std::move(handlers));
}

void Accounts::leaveControlChannel() {
  if (!control_) return;
  control_->unsubscribe(controlTopic_);
  control_.reset();
  controlTopic_.clear();
}

// ---------------------------------------------------------------- members

json Accounts::listMembers() {
  requireCloud();
  requireAdministrator();
  const auto who = user();
  try {
    // Reads every store_users row the service returns, ordered by id.
    const json rows = cloud_.select("store_users",
                                    "select=id,name,email,role,is_active,branch_local_id,auth_user_id&order=id.asc");
    json members = json::array();
    for (const json& row : rows) {
      // Missing fields get defaults: empty text for name, email and role, true for is_active, and
      // null for the ids.
      members.push_back(json{{"id", row.value("id", json())},
                             {"name", row.value("name", json(""))},
                             {"email", row.value("email", json(""))},
                             {"role", row.value("role", json(""))},
                             {"isActive", row.value("is_active", json(true))},
                             {"branchLocalId", row.value("branch_local_id", json())},
                             {"authUserId", row.value("auth_user_id", json())},
                             {"isSelf", who && textOf(row, "auth_user_id") == who->userId}});
    }
    return members;
  } catch (const sync::CloudError&) {
    // Any cloud error, network failure or refusal, gives the same message.
    throw UserError("تعذّر جلب الأعضاء — تحقّق من الاتصال والصلاحية.");
  }
}

std::string Accounts::inviteMember(const std::string& email, const std::string& role,
                                   std::optional<std::int64_t> branchLocalId, const std::string& origin) {
  const std::string wanted = trimmed(email);
  if (!store::looksLikeEmail(wanted)) throw UserError("بريد إلكتروني غير صالح", "invalid_email", "email");
  // Only staff and manager may be invited, and a branch is required. All three checks run before
  // requireCloud.
  if (role != "staff" && role != "manager") throw UserError("دور غير مسموح", "invalid_field", "role");
  if (!branchLocalId) throw UserError("اختر الفرع المسنَد", "required", "branchLocalId");
  requireCloud();
  json answer;
  try {
    answer = cloud_.invokeFunction("invite-member", json{{"email", wanted},
                                                         {"branch_local_id", *branchLocalId},
                                                         {"role", role},
                                                         {"redirect_to", origin + "/accept-invite"}});
  } catch (const sync::CloudError& error) {
    if (isNetworkFailure(error)) throw UserError("تعذّر إرسال الدعوة — تأكّد من نشر الدالة والاتصال");
    throw UserError("تعذّر إرسال الدعوة — تأكّد من نشر دالة invite-member");
  }
  // ok true gives the success text with the email. Otherwise the service's message wins, then
  // known error codes map to the same texts as the local checks, and anything else gives a generic
  // failure.
  if (answer.value("ok", false)) return "أُرسلت دعوة إلى " + wanted + " — يفتح الرابط في بريده ليعيّن كلمة مروره";
  if (const auto message = textOf(answer, "message"); !message.empty()) throw UserError(message);
  const std::string error = textOf(answer, "error");
  if (error == "forbidden") throw UserError("لا تملك صلاحية دعوة الموظفين");
  if (error == "invalid_email") throw UserError("بريد إلكتروني غير صالح");
  if (error == "invalid_role") throw UserError("دور غير مسموح");
  if (error == "no_branch") throw UserError("اختر الفرع المسنَد");
  throw UserError("تعذّر إرسال الدعوة");
}

// Sends one change per call, in priority role, then branch, then active state; other fields in the
// same MemberChange are ignored. For example, with role and isActive both set, only p_role is
// sent.
std::string Accounts::updateMember(const MemberChange& change) {
  requireCloud();
  requireAdministrator();
  json args{{"p_member_id", change.memberId}};
  std::string done = "عُطّلت العضوية";
  std::string failed = "تعذّر تحديث العضوية";
  if (change.role) {
    args["p_role"] = *change.role;
    done = "حُدّث دور الموظف";
    failed = "تعذّر تحديث الدور";
  } else if (change.branchGiven) {
    // A given branch with no id sends null and p_clear_branch true. With an id, p_clear_branch is
    // false.
    args["p_branch_local_id"] = change.branchLocalId ? json(*change.branchLocalId) : json(nullptr);
    args["p_clear_branch"] = !change.branchLocalId.has_value();
    done = "حُدّث فرع الموظف";
    failed = "تعذّر تحديث الفرع";
  } else if (change.isActive) {
    args["p_is_active"] = *change.isActive;
    // For an active-state change, the failure text stays the generic one set above.
    done = *change.isActive ? "فُعّلت العضوية" : "عُطّلت العضوية";
  } else {
    throw UserError("لا تغيير");
  }
  try {
    cloud_.rpc("update_store_member", args);
  } catch (const sync::CloudError&) {
    throw UserError(failed);
  }
  return done;
}

std::string Accounts::removeMember(std::int64_t memberId) {
  requireCloud();
  requireAdministrator();
  json answer;
  try {
    answer = cloud_.invokeFunction("remove-member", json{{"member_id", memberId}});
  } catch (const sync::CloudError&) {
    throw UserError("تعذّر حذف الموظف — تأكّد من نشر دالة remove-member");
  }
  // ok true confirms the removal. Otherwise the service's message is shown, else a generic
  // failure.
  if (answer.value("ok", false)) return "حُذف الموظف نهائياً";
  if (const auto message = textOf(answer, "message"); !message.empty()) throw UserError(message);
  throw UserError("تعذّر حذف الموظف");
}

}  // namespace kaveno::access
