/*
 * Backs DeviceStorage with a JSON object file and SessionStorage with a mutex-guarded map. Reads
 * parse the whole file each time; every change goes through rewrite, which takes an exclusive
 * flock on a sibling lock file, re-reads the file, applies the change in memory and replaces the
 * file through writeAtomically. Re-reading under the lock is what lets two programs add different
 * keys without one overwriting the other's.
 */
#include "store/device_storage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "store/log.h"

namespace kaveno::store {

namespace {

using Values = nlohmann::ordered_json;

[[noreturn]] void failSystem(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A missing file reads as an empty object, so the first set creates the file; parsing without
// exceptions sends truncated or non-object content to the fallback below.
Values readValues(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Values::object();
  std::ostringstream text;
  text << in.rdbuf();
  Values values = Values::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (!values.is_object()) {
    // A damaged file cannot be repaired by guessing; start over and say so.
    logLine("[DeviceStorage]", "تعذّرت قراءة " + file.string() + "؛ تُستعمل قيم فارغة");
    return Values::object();
  }
  return values;
}

void writeWhole(int fd, const std::string& text, const std::string& path) {
  std::size_t done = 0;
  // write may store fewer bytes than asked; the loop resumes after the last byte written and
  // repeats a write interrupted by a signal.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      failSystem("write " + path);
    }
    done += static_cast<std::size_t>(n);
  }
}

void writeAtomically(const std::filesystem::path& file, const std::string& text) {
  // The process id in the name keeps two programs from writing into the same temporary file, and
  // it sits in the target's folder so rename can replace the target in one step.
  const std::string temporary = file.string() + ".tmp." + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) failSystem("open " + temporary);
  try {
    writeWhole(fd, text, temporary);
    if (::fsync(fd) != 0) failSystem("fsync " + temporary);
  } catch (...) {
    ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  ::close(fd);
  // Runs only after the data is synced, so the target name never points at a half-written file.
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    failSystem("rename " + temporary);
  }
  // The rename itself is durable only once the folder is synced.
  const std::string folder = file.parent_path().empty() ? "." : file.parent_path().string();
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace

DeviceStorage::DeviceStorage(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path DeviceStorage::besideDatabase(const std::filesystem::path& databaseFile) {
  return databaseFile.string() + ".device.json";
}

std::optional<std::string> DeviceStorage::get(std::string_view key) const {
  const Values values = readValues(file_);
  const auto found = values.find(key);
  if (found == values.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

template <class Change>
void DeviceStorage::rewrite(Change&& change) {
  const std::string lockPath = file_.string() + ".lock";
  const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) failSystem("open " + lockPath);
  // Blocks until no other program holds the lock, waiting again when a signal interrupts the wait.
  while (::flock(lockFd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(lockFd);
      failSystem("flock " + lockPath);
    }
  }
  try {
    Values values = readValues(file_);
    change(values);
    writeAtomically(file_, values.dump(2));
  } catch (...) {
    ::close(lockFd);  // closing releases the lock
    throw;
  }
  ::close(lockFd);
}

void DeviceStorage::set(std::string_view key, std::string_view value) {
  rewrite([&](Values& values) { values[std::string(key)] = std::string(value); });
}

void DeviceStorage::remove(std::string_view key) {
  rewrite([&](Values& values) { values.erase(std::string(key)); });
}

// Builds a fresh object from the listed keys that exist, so a listed key that was never set stays
// absent rather than appearing empty.
void DeviceStorage::removeAllExcept(std::initializer_list<std::string_view> kept) {
  rewrite([&](Values& values) {
    Values remaining = Values::object();
    for (const auto key : kept) {
      if (const auto found = values.find(std::string(key)); found != values.end()) remaining[std::string(key)] = *found;
    }
    values = std::move(remaining);
  });
}

std::optional<std::string> SessionStorage::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

void SessionStorage::set(std::string_view key, std::string_view value) {
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::string(key), std::string(value));
}

void SessionStorage::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  const auto found = values_.find(key);
  if (found != values_.end()) values_.erase(found);
}

}  // namespace kaveno::store
