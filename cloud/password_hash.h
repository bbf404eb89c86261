#pragma once
// Argon2id through libsodium: slow and salted, so a copied users table does
// not give passwords away cheaply.

#include <string>

namespace kaveno::cloud {

std::string hashPassword(const std::string& password);
bool passwordMatches(const std::string& stored, const std::string& password);

}  // namespace kaveno::cloud
