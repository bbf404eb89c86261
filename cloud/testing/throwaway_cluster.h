#pragma once
// A PostgreSQL cluster in a temporary folder on loopback, for tests and
// benches. initdb and postgres refuse to run as root, so when we are root
// they run as the `postgres` system user. The folder is removed on stop.

#include <string>

namespace kaveno::cloud::testing {

class ThrowawayCluster {
 public:
  ThrowawayCluster();
  ~ThrowawayCluster();
  ThrowawayCluster(const ThrowawayCluster&) = delete;
  ThrowawayCluster& operator=(const ThrowawayCluster&) = delete;

  // A database owned by a fresh login role that cannot bypass row security,
  // with anon and authenticated granted to it. Returns its connection URL.
  std::string createServerDatabase(const std::string& name);
  std::string superuserUrl(const std::string& database = "postgres") const;
  int port() const { return port_; }

 private:
  void run(const std::string& command) const;
  std::string dir_;
  int port_ = 0;
  bool started_ = false;
};

}  // namespace kaveno::cloud::testing
