/*
 * Exercises DeviceStorage against real files in a scratch folder and SessionStorage in memory:
 * persistence across instances, recovery from a damaged file, concurrent writers in separate
 * processes, and values living only as long as their instance.
 */
#include "store/device_storage.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "store/store_test_fixture.h"

namespace kaveno::store {
namespace {

using testing::ScratchFolder;

TEST(DeviceStorage, ValuesPersistBesideTheDatabaseAcrossInstances) {
  ScratchFolder folder;
  const auto file = DeviceStorage::besideDatabase(folder.file("shop.db"));
  EXPECT_EQ(file, folder.file("shop.db.device.json"));
  {
    DeviceStorage storage(file);
    EXPECT_FALSE(storage.get("kaveno_device_id").has_value());
    storage.set("kaveno_device_id", "c0ffee");
    storage.set("kaveno_id_band_v1", "3000000000");
    storage.set("kaveno_device_id", "c0ffee-2");
    storage.set("appSettings", R"({"appearance":{"darkMode":true}})");
    storage.remove("kaveno_id_band_v1");
    storage.remove("never-set");
  }
  DeviceStorage reopened(file);
  EXPECT_EQ(reopened.get("kaveno_device_id"), "c0ffee-2");
  EXPECT_EQ(reopened.get("appSettings"), R"({"appearance":{"darkMode":true}})");
  EXPECT_FALSE(reopened.get("kaveno_id_band_v1").has_value());
  // After successful writes no temporary file may remain; writeAtomically renames each one onto
  // the target.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << entry.path();
  }
}

TEST(DeviceStorage, ADamagedFileReadsAsEmptyAndIsReplacedByTheNextWrite) {
  ScratchFolder folder;
  const auto file = folder.file("shop.db.device.json");
  // The truncated JSON fails to parse, so readValues falls back to an empty object and the next
  // set writes a complete file.
  std::ofstream(file) << "{\"kaveno_device_id\": \"abc";  // cut off mid-write by an old program
  DeviceStorage storage(file);
  EXPECT_FALSE(storage.get("kaveno_device_id").has_value());
  storage.set("kaveno_device_id", "new");
  EXPECT_EQ(DeviceStorage(file).get("kaveno_device_id"), "new");
}

TEST(DeviceStorage, TwoProgramsWritingAtOnceLoseNoKey) {
  ScratchFolder folder;
  const auto file = folder.file("shop.db.device.json");
  constexpr int kWrites = 40;
  std::vector<pid_t> children;
  for (int program = 0; program < 2; ++program) {
    // Separate processes, not threads, so only the flock in rewrite keeps each read-change-write
    // whole; without it one child's rewrite could drop keys the other had just added, and the
    // check of all 80 keys would fail.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      DeviceStorage storage(file);
      for (int i = 0; i < kWrites; ++i) storage.set("p" + std::to_string(program) + "_" + std::to_string(i), "1");
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by an uncaught exception does not exit normally with status 0 and fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  DeviceStorage storage(file);
  for (int program = 0; program < 2; ++program) {
    for (int i = 0; i < kWrites; ++i) {
      EXPECT_EQ(storage.get("p" + std::to_string(program) + "_" + std::to_string(i)), "1") << program << " " << i;
    }
  }
}

TEST(SessionStorage, ValuesLiveInMemoryOnly) {
  SessionStorage session;
  session.set("kaveno_pin_prompt_dismissed_1", "1");
  EXPECT_EQ(session.get("kaveno_pin_prompt_dismissed_1"), "1");
  session.remove("kaveno_pin_prompt_dismissed_1");
  EXPECT_FALSE(session.get("kaveno_pin_prompt_dismissed_1").has_value());
  // A fresh instance starts empty; instances share nothing.
  EXPECT_FALSE(SessionStorage().get("kaveno_pin_prompt_dismissed_1").has_value());
}

}  // namespace
}  // namespace kaveno::store
