/*
 * Starts a private PostgreSQL server for tests and creates databases in it. The constructor makes
 * a temporary folder, picks a loopback port, runs initdb, appends the settings file and the port,
 * then starts the server and waits for it. When the process runs as root, the folder is handed to
 * the postgres user and every cluster command is run as that user. createServerDatabase runs two
 * SQL sources through a superuser connection and returns a login string for the new role. The
 * destructor stops the server only if the start succeeded, then deletes the folder.
 */
#include "cloud/testing/throwaway_cluster.h"

#include "cloud/pg.h"

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kaveno::cloud::testing {
namespace {

constexpr const char* kBin = "/usr/lib/postgresql/15/bin";

// addr is zeroed, so the socket binds to port 0 and the kernel picks a free loopback port;
// getsockname reads that port back before the socket is closed.
int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

std::string readSource(const std::string& file) {
  std::ifstream in(std::string(KAVENO_CLOUD_SOURCE_DIR) + "/" + file);
  if (!in) throw std::runtime_error("cannot read cloud/" + file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each :"server_role" and :"database" is replaced by the value in double quotes, so with role
// shop_server, `to :"server_role"` becomes `to "shop_server"`.
std::string fillPsqlVariables(std::string sql, const std::string& role, const std::string& database) {
  for (const auto& [var, value] : {std::pair<std::string, std::string>{":\"server_role\"", role}, {":\"database\"", database}})
    for (auto at = sql.find(var); at != std::string::npos; at = sql.find(var, at))
      sql.replace(at, var.size(), "\"" + value + "\"");
  return sql;
}

std::string asClusterOwner(const std::string& command) {
  return geteuid() == 0 ? "runuser -u postgres -- " + command : command;
}

}  // namespace

ThrowawayCluster::ThrowawayCluster() {
  char pattern[] = "/tmp/kaveno-pg-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary folder");
  dir_ = pattern;
  // Under root, initdb runs as postgres, so postgres must own the folder it writes data/ and its
  // logs into.
  if (geteuid() == 0) {
    passwd* pw = getpwnam("postgres");
    if (!pw) throw std::runtime_error("the postgres system user is missing");
    if (chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("cannot hand the folder to postgres");
  }
  port_ = freePort();
  // Trust authentication lets every URL built here connect without a password.
  run(asClusterOwner(std::string(kBin) + "/initdb -D " + dir_ + "/data -U postgres --auth=trust -E UTF8 --no-sync >" +
                     dir_ + "/initdb.log 2>&1"));
  {
    // The same settings run-local.sh uses, then this cluster's port.
    std::ofstream conf(dir_ + "/data/postgresql.conf", std::ios::app);
    conf << readSource("local_cluster.conf") << "\nport = " << port_ << "\nunix_socket_directories = '" << dir_
         << "'\n";
  }
  run(asClusterOwner(std::string(kBin) + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/server.log -w start >/dev/null"));
  // This is set only after pg_ctl start has succeeded, so the destructor never tries to stop a
  // server that never ran.
  started_ = true;
}

ThrowawayCluster::~ThrowawayCluster() {
  if (started_)
    std::system(asClusterOwner(std::string(kBin) + "/pg_ctl -D " + dir_ + "/data -m immediate -w stop >/dev/null 2>&1").c_str());
  std::error_code ec;
  // The error_code overload keeps a removal failure from throwing out of the destructor.
  std::filesystem::remove_all(dir_, ec);
}

void ThrowawayCluster::run(const std::string& command) const {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

std::string ThrowawayCluster::superuserUrl(const std::string& database) const {
  return "host=127.0.0.1 port=" + std::to_string(port_) + " user=postgres dbname=" + database;
}

std::string ThrowawayCluster::createServerDatabase(const std::string& name) {
  PgConnection admin(superuserUrl());
  std::string role = name + "_server";
  // The same scripts run-local.sh feeds to psql; they take the names as psql
  // variables, filled in here (names are the suite's own, never input).
  std::istringstream create(fillPsqlVariables(readSource("create_server_database.sql"), role, name));
  // Each non-empty line that does not start with "--" is sent as one statement, so a statement in
  // that file must fit on one line.
  for (std::string line; std::getline(create, line);)
    if (!line.empty() && line.rfind("--", 0) != 0) admin.exec(line);
  PgConnection db(superuserUrl(name));
  // The bootstrap script runs inside the new database, so this second connection is needed; the
  // first one targets "postgres".
  db.execScript(fillPsqlVariables(readSource("bootstrap_roles.sql"), role, name));
  return "host=127.0.0.1 port=" + std::to_string(port_) + " user=" + role + " dbname=" + name;
}

}  // namespace kaveno::cloud::testing
