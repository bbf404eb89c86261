#pragma once
// HS256 JSON Web Tokens, the format the client library expects for access
// tokens and the public API key.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace kaveno::cloud {

std::string signJwt(const nlohmann::json& claims, const std::string& secret);

// The claims when the signature matches and the token has not expired;
// nullopt for anything forged, malformed or stale.
std::optional<nlohmann::json> verifyJwt(const std::string& token, const std::string& secret,
                                        long long nowSeconds);

std::string base64UrlEncode(const std::string& bytes);
std::optional<std::string> base64UrlDecode(const std::string& text);
std::string randomToken(int bytes);  // URL-safe, from the system's CSPRNG
std::string sha256Hex(const std::string& text);

}  // namespace kaveno::cloud
