/*
 * Turns a SignedInUser into JSON and keeps two helpers beside it. One stores a per-user role
 * profile as JSON text under "userRole_{id}" in device storage; the other picks a cloud user's
 * display name from its metadata.
 */
#include "access/signed_in_user.h"

namespace kaveno::access {

using nlohmann::json;

json SignedInUser::toJson() const {
  // "role" follows isAdmin alone. permissions becomes the string "all" when allPermissions is set
  // and the list otherwise, and a missing staffId becomes JSON null.
  return json{{"userId", userId},
              {"name", name},
              {"email", email},
              {"phone", phone},
              {"isAdmin", isAdmin},
              {"role", isAdmin ? "admin" : "staff"},
              {"roleVerified", roleVerified},
              {"isCloudOwner", isCloudOwner()},
              {"permissions", allPermissions ? json("all") : json(permissions)},
              {"staffId", staffId ? json(*staffId) : json(nullptr)}};
}

std::optional<json> cachedRoleProfile(const store::DeviceStorage& storage, std::string_view userId) {
  const auto text = storage.get("userRole_" + std::string(userId));
  if (!text) return std::nullopt;
  // Parsed with exceptions off, so corrupt text or a stored non-object reads as "no cache" instead
  // of throwing.
  json profile = json::parse(*text, nullptr, false);
  if (!profile.is_object()) return std::nullopt;
  return profile;
}

void cacheRoleProfile(store::DeviceStorage& storage, std::string_view userId, const json& profile) {
  storage.set("userRole_" + std::string(userId), profile.dump());
}

std::string nameOfCloudUser(const json& user, std::string_view fallback) {
  const json metadata = user.value("user_metadata", json::object());
  // full_name wins over name. A missing, non-string or empty value moves on to the next key, and
  // then to the fallback.
  for (const char* key : {"full_name", "name"}) {
    if (metadata.is_object() && metadata.contains(key) && metadata[key].is_string() &&
        !metadata[key].get<std::string>().empty())
      return metadata[key].get<std::string>();
  }
  return std::string(fallback);
}

}  // namespace kaveno::access
