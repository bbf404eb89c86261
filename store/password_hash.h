#pragma once
// The one place where staff passwords and PINs are hashed and checked. A hash
// is "pbkdf2:{salt}:{key}": 16 random salt bytes and 32 key bytes of
// PBKDF2-HMAC-SHA256 with 100,000 iterations over the UTF-8 text, both in
// lower-case hex. Each hash or check costs tens of milliseconds on purpose.

#include <string>
#include <string_view>

namespace kaveno::store {

inline constexpr int kPasswordIterations = 100'000;

std::string hashPassword(std::string_view plain);

// False for an empty stored value. Besides the pbkdf2 form, values written by
// older installations still verify: 64 lower-case hex digits are the SHA-256
// of the text, anything else is the text itself.
bool verifyPassword(std::string_view plain, std::string_view stored);

// True for the pbkdf2 form and for the older SHA-256 hex form.
bool isHashedPassword(std::string_view stored);

}  // namespace kaveno::store
