/*
 * Keeps a JSON object in device storage that maps each owner's trimmed, lower-cased e-mail to a
 * user id, a password hash, a save time and the cloud user. rememberOwner rewrites an entry after
 * an online sign-in and drops the oldest entries by savedAt beyond kMaxRememberedOwners.
 * offlineOwner reads an entry back and refuses one that is unknown, expired or has a mismatched
 * password with a UserError.
 */
#include "access/remembered_owners.h"

#include <algorithm>
#include <vector>

#include "store/password_hash.h"
#include "store/text.h"
#include "store/user_error.h"

namespace kaveno::access {

namespace {

using nlohmann::json;

json readOwners(const store::DeviceStorage& storage) {
  const auto text = storage.get(kRememberedOwnersKey);
  // A missing or unparsable value reads as an empty map, so no owner can sign in offline and the
  // next rememberOwner replaces it.
  if (!text) return json::object();
  json owners = json::parse(*text, nullptr, false);
  return owners.is_object() ? owners : json::object();
}

std::int64_t savedAtOf(const json& entry) {
  const auto found = entry.find("savedAt");
  // A missing or non-numeric savedAt counts as 0, which makes the entry the first one evicted and
  // already expired for offline use.
  return found != entry.end() && found->is_number() ? found->get<std::int64_t>() : 0;
}

}  // namespace

std::string ownerKey(std::string_view email) { return store::lowered(store::trimmed(email)); }

void rememberOwner(store::DeviceStorage& storage, std::string_view email, std::string_view password,
                   const json& user, std::int64_t nowMs) {
  json owners = readOwners(storage);
  const std::string key = ownerKey(email);
  owners[key] = json{{"userId", user.value("id", std::string())},
                     {"email", key},
                     {"passwordHash", store::hashPassword(password)},
                     {"savedAt", nowMs},
                     {"user", user}};
  if (owners.size() > kMaxRememberedOwners) {
    std::vector<std::pair<std::int64_t, std::string>> byAge;
    for (const auto& [entryKey, entry] : owners.items()) byAge.emplace_back(savedAtOf(entry), entryKey);
    std::sort(byAge.begin(), byAge.end());
    // With six entries sorted by ascending savedAt, the loop runs only while i + 5 < 6, so only
    // byAge[0] is erased; equal times are ordered by key.
    for (std::size_t i = 0; i + kMaxRememberedOwners < byAge.size(); ++i) owners.erase(byAge[i].second);
  }
  storage.set(kRememberedOwnersKey, owners.dump());
}

RememberedOwner offlineOwner(const store::DeviceStorage& storage, std::string_view email, std::string_view password,
                             std::int64_t nowMs) {
  const json owners = readOwners(storage);
  const auto found = owners.find(ownerKey(email));
  if (found == owners.end() || !found->is_object()) {
    throw UserError("لا يمكن الدخول بهذا الحساب بلا إنترنت — يجب تسجيل الدخول مرة واحدة على الأقل وأنت متصل");
  }
  const json& entry = *found;
  // The comparison is strict, so an entry exactly 30 days old is still accepted.
  if (nowMs - savedAtOf(entry) > kRememberedOwnerLifeMs) {
    throw UserError("مضى أكثر من 30 يوماً على آخر اتصال — يلزم اتصال بالإنترنت لتسجيل الدخول");
  }
  const std::string hash = entry.value("passwordHash", std::string());
  // Only the salted form is trusted here: an entry must never hold a plain
  // or unsalted password.
  if (!hash.starts_with("pbkdf2:") || !store::verifyPassword(password, hash)) {
    throw UserError("كلمة المرور غير صحيحة");
  }
  return RememberedOwner{entry.value("userId", std::string()), entry.value("email", std::string()), hash,
                         savedAtOf(entry), entry.value("user", json::object())};
}

}  // namespace kaveno::access
