#pragma once
// The authentication context of one program: who is signed in, and every
// account operation with its Arabic messages. Cloud accounts go through the
// backend's auth service (password sign-in within 8 s, sign-up with a mailed
// confirmation, recovery, invitations); a network failure at sign-in falls
// back to the remembered owner; local staff logins need no network.
//
// Called from the command thread only, except the forced sign-out heard on
// "auth-control:{user id}", which arrives on the realtime thread and only
// raises a flag and forgets the cloud session (guarded by the mutex).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "access/member_link.h"
#include "access/signed_in_user.h"
#include "store/device_storage.h"
#include "sync/cloud_client.h"
#include "sync/cloud_config.h"
#include "sync/cloud_session.h"
#include "sync/realtime_client.h"

namespace kaveno::store {
class Store;
}

namespace kaveno::access {

// A password as typed: none longer than store::kPasswordCharacters
// ("too_long", field "password"). Passwords are never trimmed.
void checkPasswordLength(const std::string& password);

// A new password typed twice: at least 6 characters, within the length
// above, and the same both times.
void checkNewPassword(const std::string& password, const std::string& confirm);

struct AccountsHooks {
  std::function<void()> identityChanged{};  // the engine re-reads tenant and session
  std::function<bool()> hasOpenShift{};     // unset: shifts do not exist yet
  std::string initialAdminPassword;         // the seeding's, when the deployment sets one
  bool realtime = true;                     // join the forced sign-out channel
};

struct SignUpForm {
  std::string fullName;
  std::string businessName;
  std::string email;
  std::string password;
  std::string confirmPassword;
  bool consent = false;
  std::string origin;  // where the mailed link leads back to
};

struct MemberChange {
  std::int64_t memberId = 0;
  std::optional<std::string> role;
  bool branchGiven = false;
  std::optional<std::int64_t> branchLocalId;  // none with branchGiven: no branch
  std::optional<bool> isActive;
};

class Accounts {
 public:
  Accounts(store::Store& store, store::SessionStorage& session, sync::CloudConfig config, sync::CloudAuth& auth,
           sync::CloudClient& cloud, AccountsHooks hooks = {});
  ~Accounts();
  Accounts(const Accounts&) = delete;
  Accounts& operator=(const Accounts&) = delete;

  std::optional<SignedInUser> user() const;
  bool forcedLogout() const;
  void dismissForcedLogout();
  // A cloud owner or administrator whose store setup is not done.
  bool needsSetup() const;

  // Program start, without the network: the staff login of "activeStaffId",
  // else the stored cloud session with its cached role.
  void restore();
  // Reads the member row for the cloud user (8, 12, 20 s tries) and links
  // tenant, branch and staff record; true when the device was wiped for
  // another tenant (the interface reloads).
  bool verifyMembership();

  // The sign-in screen: an e-mail goes to the cloud first; otherwise, or
  // after that failed, a local staff record by username or phone.
  SignedInUser signIn(const std::string& identifier, const std::string& password);
  SignedInUser signInWithEmail(const std::string& email, const std::string& password);
  SignedInUser signInAsStaff(const store::Record& staff);

  // Returns the e-mail the confirmation went to.
  std::string signUp(const SignUpForm& form);
  void resendConfirmation(const std::string& email, const std::string& origin);
  SignedInUser verifyEmail(const std::string& tokenHash, const std::string& type);
  void forgotPassword(const std::string& email, const std::string& origin);
  std::string verifyRecovery(const std::string& tokenHash);
  void resetPassword(const std::string& password, const std::string& confirmPassword);
  std::string acceptInvite(const std::string& tokenHash, const std::string& type);
  // A recovery, invitation or sign-up link that carries the session itself
  // in its fragment (the hosted service's default mails): the session is
  // kept as if the link's token had been verified here. Returns the e-mail.
  std::string adoptLinkSession(const std::string& accessToken, const std::string& refreshToken,
                               std::int64_t expiresIn, const std::string& type);
  SignedInUser setInvitePassword(const std::string& password, const std::string& confirmPassword);

  // An owner's sign-out empties the device; refused while changes are
  // unsent unless the caller confirmed losing them.
  void logout(bool discardUnsent);
  // The changes a sign-out now would lose: the queue's unsent entries when
  // the sign-out empties the device (a cloud account), else none.
  std::int64_t changesLostBySignOut();
  void changePassword(const std::string& current, const std::string& next);
  void changeEmail(const std::string& email, const std::string& origin);
  void updateRecoveryEmail(const std::string& email);
  void updateProfile(const nlohmann::json& changes);
  void signOutOtherDevices();

  nlohmann::json listMembers();
  std::string inviteMember(const std::string& email, const std::string& role,
                           std::optional<std::int64_t> branchLocalId, const std::string& origin);
  std::string updateMember(const MemberChange& change);
  std::string removeMember(std::int64_t memberId);

 private:
  SignedInUser establishCloudUser(const nlohmann::json& cloudUser, bool roleVerified);
  std::optional<MemberRow> readMemberRow(const std::string& userId);
  void applyMember(const nlohmann::json& cloudUser, const MemberRow& member);
  SignedInUser adoptSession(const nlohmann::json& answer);
  void journal(std::string_view event, std::string_view note = {});
  std::int64_t nowMs() const;
  void requireCloud() const;
  void requireAdministrator() const;
  void joinControlChannel(const std::string& userId);
  void leaveControlChannel();
  void clearUser();

  store::Store& store_;
  store::SessionStorage& session_;
  sync::CloudConfig config_;
  sync::CloudAuth& auth_;
  sync::CloudClient& cloud_;
  AccountsHooks hooks_;
  mutable std::mutex mutex_;
  std::optional<SignedInUser> user_;  // guarded by mutex_
  nlohmann::json cloudUser_;          // guarded by mutex_
  bool wipedForTenant_ = false;
  std::unique_ptr<sync::RealtimeClient> control_;
  std::string controlTopic_;
};

// "Supabase غير مفعل".
inline constexpr std::string_view kCloudNotEnabled = "Supabase غير مفعل";

}  // namespace kaveno::access
