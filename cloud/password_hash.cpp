/*
 * Hashes passwords into libsodium strings that carry their own salt and cost settings, and checks
 * a password against such a string. Both calls make sure libsodium is set up first.
 */
#include "cloud/password_hash.h"

#include <sodium.h>

#include <stdexcept>

namespace kaveno::cloud {

std::string hashPassword(const std::string& password) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("out of memory while hashing a password");
  return out;
}

bool passwordMatches(const std::string& stored, const std::string& password) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  // Returns false both for a wrong password and for a stored string libsodium cannot read.
  return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

}  // namespace kaveno::cloud
