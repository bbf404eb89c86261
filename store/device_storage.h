#pragma once
// Device storage: the small key-value state of one device that is no record
// of the shop, under fixed key names ("kaveno_id_band_v1", "kaveno_device_id",
// ...). Values are text.
//
// DeviceStorage persists beside the database, in "<db>.device.json", outside
// the data tables: wiping or restoring the tables keeps the device id and the
// id band. Every change rewrites the file whole (temporary file, fsync,
// rename, fsync of the folder), so after a crash or a power cut the file holds
// either the old or the new content. Several programs may share the file: a
// writer holds an exclusive lock on "<file>.lock" across read-change-write.
//
// SessionStorage lives as long as the running program, in memory.

#include <filesystem>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kaveno::store {

class DeviceStorage {
 public:
  explicit DeviceStorage(std::filesystem::path file);

  static std::filesystem::path besideDatabase(const std::filesystem::path& databaseFile);

  std::optional<std::string> get(std::string_view key) const;
  void set(std::string_view key, std::string_view value);
  void remove(std::string_view key);
  // Removes every key but those listed (a factory reset keeps the device's
  // identity).
  void removeAllExcept(std::initializer_list<std::string_view> kept);

  const std::filesystem::path& file() const { return file_; }

 private:
  template <class Change>
  void rewrite(Change&& change);

  std::filesystem::path file_;
};

class SessionStorage {
 public:
  std::optional<std::string> get(std::string_view key) const;
  void set(std::string_view key, std::string_view value);
  void remove(std::string_view key);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> values_;  // guarded by mutex_
};

}  // namespace kaveno::store
