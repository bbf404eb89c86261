#pragma once
// The sidecar "<db>.lock" through which programs sharing one database agree
// on schema upgrades (SQLite alone lets a newer build change tables under an
// older one that is still writing with its old idea of them).
//
// - Every program that has the database open holds a shared flock on the file.
// - A program that must upgrade writes the version it wants into the file
//   (the request), lets go of its shared lock and waits for the exclusive one.
// - Open programs watch the request; one that sees a version above its own
//   stops using the database ("stale") and lets go of its shared lock.
// - The upgrader runs the upgrade under the exclusive lock, withdraws its
//   request and keeps a shared lock like everyone else.
//
// flock locks belong to the open file, so two stores in one process take part
// like two programs. The lock dies with its process, so a crashed program
// never blocks an upgrade.

#include <filesystem>

namespace kaveno::store {

class SchemaLock {
 public:
  explicit SchemaLock(const std::filesystem::path& databaseFile);
  ~SchemaLock();
  SchemaLock(const SchemaLock&) = delete;
  SchemaLock& operator=(const SchemaLock&) = delete;

  void holdShared();          // waits while an upgrade holds the exclusive lock
  bool tryExclusive();        // from nothing or shared; false when others hold it
  void release();

  int requestedVersion() const;     // 0 when nobody asks for an upgrade
  void requestVersion(int version);  // raises the request to `version`
  void withdrawRequest(int version); // clears it if it still names `version`

 private:
  int fd_ = -1;
};

}  // namespace kaveno::store
