/*
 * Wraps one file descriptor on the "<db>.lock" sidecar. The flock calls carry the shared/exclusive
 * agreement, and the first kRequestWidth bytes of the same file hold the requested schema version
 * as space-padded decimal text. Locking and the request are independent of each other, so callers
 * must order them as the header lays out.
 */
#include "store/schema_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kaveno::store {

namespace {

// The request is a decimal number padded to a fixed width at the start of the
// file, so one pread/pwrite moves it whole.
constexpr std::size_t kRequestWidth = 16;

[[noreturn]] void failSystem(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Retries when a signal interrupts flock (EINTR), and throws with the errno text on any other
// failure. Blocking operations such as LOCK_SH can wait here for as long as another file holds the
// exclusive lock.
void lockOrThrow(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) failSystem("flock");
  }
}

}  // namespace

SchemaLock::SchemaLock(const std::filesystem::path& databaseFile) {
  const std::string path = databaseFile.string() + ".lock";
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) failSystem("open " + path);
}

SchemaLock::~SchemaLock() {
  if (fd_ >= 0) ::close(fd_);
}

void SchemaLock::holdShared() { lockOrThrow(fd_, LOCK_SH); }

// Non-blocking: EWOULDBLOCK means another open file holds a conflicting lock, and it is reported
// as false rather than thrown; EINTR retries.
bool SchemaLock::tryExclusive() {
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) failSystem("flock");
  }
  return true;
}

void SchemaLock::release() { lockOrThrow(fd_, LOCK_UN); }

int SchemaLock::requestedVersion() const {
  char text[kRequestWidth] = {};
  // An empty file (n == 0) or a failed read counts as no request. Example: "12" followed by 14
  // spaces parses to 12, because from_chars stops at the first space; text it cannot parse leaves
  // version at 0.
  const ssize_t n = ::pread(fd_, text, sizeof text, 0);
  if (n <= 0) return 0;
  int version = 0;
  const char* begin = text;
  const char* end = text + n;
  while (begin < end && *begin == ' ') ++begin;
  std::from_chars(begin, end, version);
  return version;
}

void SchemaLock::requestVersion(int version) {
  // Only ever raises the request: if 7 is stored, asking for 5 writes nothing.
  if (requestedVersion() >= version) return;
  std::string text = std::to_string(version);
  text.resize(kRequestWidth, ' ');
  if (::pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    failSystem("pwrite lock file");
  }
}

void SchemaLock::withdrawRequest(int version) {
  if (requestedVersion() != version) return;
  std::string text = "0";
  text.resize(kRequestWidth, ' ');
  if (::pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    failSystem("pwrite lock file");
  }
}

}  // namespace kaveno::store
