#pragma once
// One throwaway cluster and one server for the whole test suite, plus the
// steps most tests share: make a confirmed user, sign in, make a tenant.

#include "cloud/testing/http_client.h"

#include <string>

namespace kaveno::cloud::testing {

struct Account {
  std::string userId;
  std::string email;
  std::string accessToken;
  std::string refreshToken;
};

class CloudEnvironment {
 public:
  static unsigned short port();
  // A second server over the same database, started on first use, to show
  // that instances share nothing but PostgreSQL.
  static unsigned short secondPort();
  static const std::string& apiKey();
  static const std::string& jwtSecret();
  static std::string superuserUrl();  // the suite's database, as superuser
  static std::string serverUrl();     // the suite's database, as the server's login

  // Signs up, confirms through the mailed token and signs in.
  static Account confirmedAccount(const std::string& email, const std::string& password = "s3cret-pass");
  // Creates a tenant owned by the account; returns its id.
  static std::string createTenant(const Account& owner, const std::string& name);
  // The newest mailed token hash for this address and kind.
  static std::string mailedTokenHash(const std::string& email, const std::string& kind);
  static HttpClient client(const std::string& bearer = {});
};

}  // namespace kaveno::cloud::testing
