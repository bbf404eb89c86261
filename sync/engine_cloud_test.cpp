// The sync engine end to end against our cloud server, with several devices
// of one shop: realtime between devices, one leader per database file,
// convergence of random offline work, and devices killed mid-sync while the
// server restarts.

#include "sync/engine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "cloud/server.h"
#include "cloud/testing/cloud_environment.h"
#include "money/treasury.h"
#include "store/app_settings.h"
#include "store/change_capture.h"
#include "store/derived_figures.h"
#include "store/id_band.h"
#include "store/session_context.h"
#include "store/store.h"
#include "store/store_test_fixture.h"
#include "store/sync_policy.h"
#include "store/user_error.h"
#include "sync/cloud_client.h"
#include "sync/cloud_session.h"
#include "sync/payload.h"
#include "sync/push.h"
#include "sync/testing/device_workload.h"

namespace kaveno::sync {
namespace {

using namespace std::chrono_literals;
using cloud::testing::CloudEnvironment;
using nlohmann::json;
using store::Record;
using store::RecordId;

constexpr EngineTimings kFast{.push = 200ms,
                              .pull = 1s,
                              .health = 500ms,
                              .rejoin = 300ms,
                              .leaderPoll = 100ms,
                              .pullThrottle = 0ms,
                              .resetThrottle = 0ms};
constexpr const char* kPassword = "s3cret-pass";

CloudConfig cloudAt(unsigned short port) {
  return CloudConfig{"http://127.0.0.1:" + std::to_string(port), CloudEnvironment::apiKey(), ""};
}

// Nothing listens on port 1: every request fails at once, as when offline.
CloudConfig nowhere() { return cloudAt(1); }

// Polls `done` until it holds or the patience runs out (a guard against a
// hang, not a measured time); returns its last answer.
template <class Condition>
bool eventually(Condition done, std::chrono::milliseconds patience = 20s) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return done();
    std::this_thread::sleep_for(25ms);
  }
  return true;
}

// What must be equal between a device and the cloud: the record as the cloud
// keeps it, less the product's stock, which each device counts on its own.
json comparable(std::string_view table, json data) {
  if (table == "products") data.erase("stock");
  return data;
}

using TableRecords = std::map<RecordId, json>;           // comparable records by id
using Snapshot = std::map<std::string, TableRecords>;    // by local table

struct CloudSnapshot {
  Snapshot live;
  std::map<std::string, std::set<RecordId>> tombstones;
};

// One device: its database file, the shop's own connection to it (the
// window's) and, while it runs, its engine with its own connection.
struct Device {
  std::filesystem::path db;
  std::unique_ptr<store::Store> store;
  std::unique_ptr<SyncEngine> engine;

  void run(const CloudConfig& config, EngineTimings timings = kFast) {
    engine.reset();
    engine = std::make_unique<SyncEngine>(EngineOptions{db, config, timings});
    engine->start();
  }
  void requestPush() {
    if (engine) engine->requestPush();
  }
  // Runs nothing on the engine's thread, so everything the engine had begun
  // before the call (its start sequence included) has finished.
  void settle() { engine->runExclusive([] {}); }

  Snapshot records(std::span<const char* const> tables) {
    Snapshot snapshot;
    for (const char* table : tables) {
      auto& into = snapshot[table];
      for (const Record& record : store->all(table)) {
        into[record.at("id").get<RecordId>()] = comparable(table, buildPayload(table, record));
      }
    }
    return snapshot;
  }
};

class EngineCloudTest : public ::testing::Test {
 protected:
  EngineCloudTest()
      : account_(CloudEnvironment::confirmedAccount("engine." + std::to_string(++next_) + "@example.com")),
        tenant_(CloudEnvironment::createTenant(account_, "engine shop")),
        cloud_(cloudAt(CloudEnvironment::port()), [token = account_.accessToken] { return token; }) {}

  // A new device of the shop signed in through `config`, with the id band
  // band × 1,000,000,000 so the test knows its ids.
  Device newDevice(const std::string& name, std::uint32_t band, const CloudConfig& config) {
    Device device{folder_.file(name + ".db"), nullptr, nullptr};
    device.store = store::Store::open(device.db);
    store::testing::PinnedRandom draw({band - 1});
    store::reserveIdBand(*device.store, draw);
    CloudAuth(config, device.store->deviceStorage()).signInWithPassword(account_.email, kPassword);
    store::setSyncIdentity(device.store->deviceStorage(), {tenant_, "owner"});
    store::setCaptureTenantId(*device.store, tenant_);
    return device;
  }

  CloudSnapshot cloudRecords(std::span<const char* const> tables) {
    CloudSnapshot snapshot;
    for (const char* table : tables) {
      auto& live = snapshot.live[table];
      auto& tombstones = snapshot.tombstones[table];
      const json rows = cloud_.select(store::toSupabaseTable(table),
                                      "select=local_id,data,deleted_at&tenant_id=eq." + tenant_ + "&limit=100000");
      for (const json& row : rows) {
        const auto id = row.at("local_id").get<RecordId>();
        if (row.at("deleted_at").is_null()) {
          live[id] = comparable(table, row.at("data"));
        } else {
          tombstones.insert(id);
        }
      }
    }
    return snapshot;
  }

  static inline std::atomic<int> next_{0};
  cloud::testing::Account account_;
  std::string tenant_;
  store::testing::ScratchFolder folder_;
  CloudClient cloud_;
};

// ---------------------------------------------------------------- realtime

TEST_F(EngineCloudTest, RealtimeBringsAnotherDevicesChangeWithoutAPull) {
  const CloudConfig config = cloudAt(CloudEnvironment::port());
  Device a = newDevice("a", 11, config);
  Device b = newDevice("b", 12, config);
  EngineTimings noPulls = kFast;
  noPulls.pull = 1h;
  noPulls.pullThrottle = 1h;
  a.run(config);
  b.run(config, noPulls);
  ASSERT_TRUE(eventually([&] { return a.engine->state().leader && b.engine->state().leader; }));
  // B's start sequence (its only pull) is over before A changes anything.
  a.settle();
  b.settle();

  // The channel may still be joining: A edits its probe until B sees it.
  const RecordId probe = a.store->add("parties", Record{{"name", "probe 0"}, {"type", "customer"}});
  a.requestPush();
  int edits = 0;
  ASSERT_TRUE(eventually([&] {
    if (const auto arrived = b.store->get("parties", probe); arrived && arrived->at("name") == "probe " + std::to_string(edits)) return true;
    a.store->update("parties", probe, Record{{"name", "probe " + std::to_string(++edits)}});
    a.requestPush();
    std::this_thread::sleep_for(200ms);
    return false;
  }));

  const RecordId customer = a.store->add("parties", Record{{"name", "سعاد"}, {"type", "customer"}});
  const RecordId category = a.store->add("categories", Record{{"name", "مشروبات"}});
  a.requestPush();
  ASSERT_TRUE(eventually([&] { return b.store->get("parties", customer) && b.store->get("categories", category); }));
  EXPECT_EQ(b.store->get("parties", customer)->at("name"), "سعاد");
  a.store->remove("categories", category);
  a.requestPush();
  EXPECT_TRUE(eventually([&] { return !b.store->get("categories", category); }));
  // What arrived from the cloud is not sent back.
  EXPECT_EQ(b.store->count("syncQueue"), 0);
}

// ---------------------------------------------------------------- leadership

TEST_F(EngineCloudTest, OneLeaderPerDatabaseAndTheOtherTakesOver) {
  const CloudConfig config = cloudAt(CloudEnvironment::port());
  Device device = newDevice("shared", 21, config);
  // No push timer: only a request pushes.
  EngineTimings timings = kFast;
  timings.push = 1h;
  SyncEngine first(EngineOptions{device.db, config, timings});
  SyncEngine second(EngineOptions{device.db, config, timings});
  first.start();
  ASSERT_TRUE(eventually([&] { return first.state().leader; }));
  second.start();
  // Many of the follower's lock attempts go by; it never leads meanwhile.
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(first.state().leader);
    ASSERT_FALSE(second.state().leader);
  }

  // A follower still pushes what its own window captured.
  const RecordId customer = device.store->add("parties", Record{{"name", "من النافذة الثانية"}});
  second.requestPush();
  ASSERT_TRUE(eventually([&] { return cloudRecords(std::array{"parties"}).live["parties"].contains(customer); }));

  first.stop();
  EXPECT_FALSE(first.state().leader);
  EXPECT_TRUE(eventually([&] { return second.state().leader; }));

  // A stopped engine started again (as the device tools do) leads again and
  // pushes.
  second.stop();
  first.start();
  ASSERT_TRUE(eventually([&] { return first.state().leader; }));
  const RecordId later = device.store->add("parties", Record{{"name", "بعد إعادة التشغيل"}});
  first.requestPush();
  EXPECT_TRUE(eventually([&] { return cloudRecords(std::array{"parties"}).live["parties"].contains(later); }));
}

// ---------------------------------------------------------------- settings

TEST_F(EngineCloudTest, ASettingsChangeReachesTheOtherDeviceLiveButNoLockPasswordTravels) {
  const CloudConfig config = cloudAt(CloudEnvironment::port());
  Device a = newDevice("a", 41, config);
  Device b = newDevice("b", 42, config);
  const auto settingsOf = [](Device& device) { return store::readAppSettings(device.store->deviceStorage()); };
  const auto set = [&](Device& device, const std::string& section, const std::string& key, const std::string& value) {
    Record settings = settingsOf(device);
    settings[section][key] = value;
    device.store->deviceStorage().set(store::kAppSettingsKey, settings.dump());
  };
  set(a, "security", "adminPassword", "pbkdf2:a-salt:a-key");
  set(b, "security", "adminPassword", "pbkdf2:b-salt:b-key");
  EngineOptions quick{a.db, config, kFast};
  quick.settingsDelays = {50ms, 50ms};
  a.engine = std::make_unique<SyncEngine>(quick);
  a.engine->start();
  b.run(config);
  ASSERT_TRUE(eventually([&] { return a.engine->state().leader && b.engine->state().leader; }));
  a.settle();
  b.settle();

  // The settings channel may still be joining: A renames the shop until B
  // hears a name.
  int edits = 0;
  ASSERT_TRUE(eventually([&] {
    const auto heard = settingsOf(b)["appearance"]["companyName"];
    if (edits > 0 && heard.get<std::string>().starts_with("متجر الحي ")) return true;
    set(a, "appearance", "companyName", "متجر الحي " + std::to_string(++edits));
    a.engine->settingsChanged();
    std::this_thread::sleep_for(300ms);
    return false;
  }));
  EXPECT_EQ(settingsOf(b)["security"]["adminPassword"], "pbkdf2:b-salt:b-key");
  const json rows = cloud_.select("settings", "select=extra&tenant_id=eq." + tenant_);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0]["extra"]["security"].contains("adminPassword"));
}

// ---------------------------------------------------------------- convergence

TEST_F(EngineCloudTest, ThreeDevicesWorkingOfflineAndOnlineConverge) {
  constexpr const char* kTables[] = {"parties", "categories", "expenses", "products"};
  constexpr int kDevices = 3;
  constexpr int kRounds = 4;
  constexpr int kChangesPerRound = 36;
  const CloudConfig online = cloudAt(CloudEnvironment::port());
  std::mt19937 random(20261215);
  const auto pick = [&](std::size_t bound) { return static_cast<std::size_t>(random() % bound); };

  std::vector<Device> devices;
  for (int d = 0; d < kDevices; ++d) devices.push_back(newDevice("device" + std::to_string(d), 31 + d, online));

  // What the test did, to know what each record must end as.
  struct Story {
    std::set<int> writers;  // devices that edited or deleted it, its creator included
    bool deleted = false;
    json expected;          // the creator's last version while nobody else wrote
  };
  std::map<std::pair<std::string, RecordId>, Story> stories;
  int serial = 0;

  for (int round = 0; round < kRounds; ++round) {
    for (Device& device : devices) {
      switch (pick(4)) {
        case 0:
          device.engine.reset();  // the program is closed
          break;
        case 1:
          device.run(nowhere());  // running, without a network
          break;
        default:
          device.run(online);
      }
    }
    for (int change = 0; change < kChangesPerRound; ++change) {
      const int d = static_cast<int>(pick(kDevices));
      Device& device = devices[static_cast<std::size_t>(d)];
      const std::string table = kTables[pick(4)];
      const std::string tag = "r" + std::to_string(round) + "-" + std::to_string(++serial);
      const std::vector<Record> present = device.store->all(table);
      const std::size_t roll = pick(100);
      if (present.empty() || roll < 40) {
        Record record{{"origin", tag}, {"name", "record " + tag}};
        if (table == "expenses") record["amount"] = static_cast<int>(pick(900));
        if (table == "products") record["stock"] = static_cast<int>(pick(50));
        const RecordId id = device.store->add(table, record);
        record["id"] = id;
        stories[{table, id}] = Story{{d}, false, comparable(table, buildPayload(table, record))};
      } else {
        const RecordId id = present[pick(present.size())].at("id").get<RecordId>();
        Story& story = stories.at({table, id});
        if (roll < 60) {
          if (!device.store->remove(table, id)) continue;
          story.deleted = true;
        } else if (table == "products" && roll < 75) {
          // Counted on each device; never captured.
          device.store->update(table, id, Record{{"stock", static_cast<int>(pick(100))}});
          continue;
        } else {
          if (!device.store->update(table, id, Record{{"name", "edited " + tag}})) continue;
          story.expected["name"] = "edited " + tag;
        }
        story.writers.insert(d);
      }
      device.requestPush();
      if (pick(4) == 0) std::this_thread::sleep_for(20ms);  // lets realtime bring some changes over
    }
  }

  // Everyone comes online and syncs until every device matches the cloud.
  for (Device& device : devices) device.run(online);
  for (Device& device : devices) ASSERT_TRUE(eventually([&] { return device.engine->state().leader; }));
  std::string lastError;
  const bool converged = eventually(
      [&] {
        for (Device& device : devices) {
          try {
            device.engine->forceSync();
          } catch (const std::exception& error) {
            lastError = error.what();
            return false;
          }
        }
        const Snapshot cloud = cloudRecords(kTables).live;
        for (Device& device : devices) {
          if (device.records(kTables) != cloud || device.store->count("syncQueue") != 0) return false;
        }
        return true;
      },
      60s);
  ASSERT_TRUE(converged) << "last sync error: " << lastError;

  const CloudSnapshot cloud = cloudRecords(kTables);
  int uncontested = 0;
  int contested = 0;
  for (const auto& [key, story] : stories) {
    const auto& [table, id] = key;
    const bool alone = story.writers.size() == 1;
    (alone ? uncontested : contested) += 1;
    if (!story.deleted) {
      // Nothing lost: never deleted anywhere, so present everywhere.
      EXPECT_TRUE(cloud.live.at(table).contains(id)) << table << " #" << id;
      if (alone && cloud.live.at(table).contains(id)) {
        EXPECT_EQ(cloud.live.at(table).at(id), story.expected) << table << " #" << id;
      }
    } else if (alone) {
      // Deleted by the only device that wrote it: a tombstone, gone everywhere.
      EXPECT_TRUE(cloud.tombstones.at(table).contains(id)) << table << " #" << id;
      EXPECT_FALSE(cloud.live.at(table).contains(id)) << table << " #" << id;
    }
  }
  // Every record in the cloud is one the devices made, each exactly once.
  std::size_t records = 0;
  for (const auto& [table, live] : cloud.live) {
    std::set<std::string> origins;
    for (const auto& [id, data] : live) {
      EXPECT_TRUE(stories.contains({table, id})) << table << " #" << id;
      EXPECT_TRUE(origins.insert(data.value("origin", "")).second) << "duplicate of " << data.value("origin", "");
    }
    records += live.size() + cloud.tombstones.at(table).size();
  }
  EXPECT_EQ(records, stories.size());
  // The workload really had both kinds of record.
  EXPECT_GT(contested, 0);
  EXPECT_GT(uncontested, 0);
}

// ---------------------------------------------------------------- faults

// A server of our own over the suite's database, so the test can stop it and
// start it again on the same port.
class RestartableServer {
 public:
  RestartableServer() {
    config_.databaseUrl = CloudEnvironment::serverUrl();
    config_.jwtSecret = CloudEnvironment::jwtSecret();
    config_.anonKey = CloudEnvironment::apiKey();
    config_.port = 0;
    start();
  }
  void start() {
    server_ = std::make_unique<cloud::Server>(config_);
    config_.port = server_->start();
  }
  void stop() { server_.reset(); }
  unsigned short port() const { return config_.port; }

 private:
  cloud::Config config_;
  std::unique_ptr<cloud::Server> server_;
};

// The device program (kaveno_sync_device), built beside this test.
std::filesystem::path deviceProgram() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kaveno_sync_device";
}

// Starts the device program with its output appended to `log`.
pid_t startDevice(const std::vector<std::string>& arguments, const std::filesystem::path& log) {
  const std::string program = deviceProgram().string();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const std::string logPath = log.string();
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// The exit code, -signal when a signal ended it, or nullopt when it is still
// running after `patience` (it is then killed).
std::optional<int> finish(pid_t pid, std::chrono::milliseconds patience) {
  const auto until = std::chrono::steady_clock::now() + patience;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(20ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST_F(EngineCloudTest, DevicesKilledMidSyncAndARestartedServerLoseNothing) {
  ASSERT_TRUE(std::filesystem::exists(deviceProgram())) << deviceProgram();
  constexpr int kDevices = 2;
  constexpr int kSteps = 80;
  constexpr std::uint32_t kSeed = 4242;
  RestartableServer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
  std::mt19937 random(kSeed);

  // Each device's band is reserved before its program first runs.
  std::vector<std::vector<std::string>> arguments;
  std::vector<std::filesystem::path> databases;
  std::vector<testing::WorkloadOutcome> outcomes;
  for (int d = 0; d < kDevices; ++d) {
    const auto db = folder_.file("killed" + std::to_string(d) + ".db");
    const std::uint32_t band = 41 + d;
    {
      auto store = store::Store::open(db);
      store::testing::PinnedRandom draw({band - 1});
      store::reserveIdBand(*store, draw);
    }
    databases.push_back(db);
    arguments.push_back({db.string(), url, CloudEnvironment::apiKey(), account_.email, kPassword, tenant_,
                         std::to_string(d), std::to_string(kSeed), std::to_string(kSteps)});
    outcomes.push_back(testing::outcomeOf(testing::deviceWorkload(d, kSeed, kSteps, band * store::kIdBandStep)));
  }
  const auto logOf = [&](int d) { return folder_.file("device" + std::to_string(d) + ".log"); };
  const auto logText = [&](int d) {
    std::ostringstream text;
    text << std::ifstream(logOf(d)).rdbuf();
    return text.str();
  };

  // Both devices work at once and are killed at random points: while
  // changing, pushing, pulling or starting. Once the server goes down and
  // comes back under them.
  for (int life = 0; life < 6; ++life) {
    std::vector<pid_t> running;
    for (int d = 0; d < kDevices; ++d) running.push_back(startDevice(arguments[d], logOf(d)));
    if (life == 3) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 400));
      server.stop();
      std::this_thread::sleep_for(400ms);
      server.start();
    }
    for (int d = 0; d < kDevices; ++d) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 700));
      ::kill(running[d], SIGKILL);
      const std::optional<int> code = finish(running[d], 20s);
      ASSERT_TRUE(code == -SIGKILL || code == 0) << "device ended with " << code.value_or(-1000) << "\n" << logText(d);
    }
  }

  // Then each finishes its work and syncs; the server restarts during the
  // first device's sync. The first device runs again to pull the second's.
  bool restarted = false;
  for (const int d : {0, 1, 0}) {
    const pid_t pid = startDevice(arguments[d], logOf(d));
    if (!std::exchange(restarted, true)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150 + random() % 300));
      server.stop();
      std::this_thread::sleep_for(500ms);
      server.start();
    }
    const std::optional<int> code = finish(pid, 60s);
    ASSERT_EQ(code, std::optional<int>(0)) << "device " << d << " did not finish its sync:\n" << logText(d);
  }

  constexpr auto& kTables = testing::kWorkloadTables;
  Snapshot expected;
  std::map<std::string, std::set<RecordId>> deleted;
  for (const auto& outcome : outcomes) {
    for (const auto& [key, record] : outcome.live) expected[key.first][key.second] = comparable(key.first, record);
    for (const auto& key : outcome.deleted) deleted[key.first].insert(key.second);
  }
  for (const char* table : kTables) {
    expected[table];
    deleted[table];
  }

  const CloudSnapshot cloud = cloudRecords(kTables);
  EXPECT_EQ(cloud.live, expected);
  EXPECT_EQ(cloud.tombstones, deleted);
  for (int d = 0; d < kDevices; ++d) {
    Device device{databases[d], store::Store::open(databases[d]), nullptr};
    EXPECT_EQ(device.records(kTables), expected) << "device " << d;
    EXPECT_EQ(device.store->count("syncQueue"), 0) << "device " << d;
  }
}

// Our cloud as a program of its own over the suite's database, so the test
// can kill it (SIGKILL) in the middle of a request and start it again on the
// same port.
class CloudProgram {
 public:
  CloudProgram() : port_(freePort()) { start(); }
  ~CloudProgram() { kill(); }
  CloudProgram(const CloudProgram&) = delete;
  CloudProgram& operator=(const CloudProgram&) = delete;

  unsigned short port() const { return port_; }

  void start() {
    std::vector<std::string> environment = {
        "KAVENO_CLOUD_DATABASE_URL=" + CloudEnvironment::serverUrl(),
        "KAVENO_CLOUD_JWT_SECRET=" + CloudEnvironment::jwtSecret(),
        "KAVENO_CLOUD_ANON_KEY=" + CloudEnvironment::apiKey(),
        "KAVENO_CLOUD_LISTEN=127.0.0.1:" + std::to_string(port_),
    };
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = KAVENO_CLOUD_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, 2);
      ::execve(argv[0], argv, envp.data());
      ::_exit(127);
    }
    ASSERT_TRUE(eventually([&] { return accepts(); }, 30s)) << "the cloud program did not start";
  }

  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  static unsigned short freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
  }

  bool accepts() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
  }

  unsigned short port_;
  pid_t pid_ = -1;
};

// Two devices move cash on shared treasuries while the cloud program is
// killed and started again under their pushes. Afterwards every movement is
// on both devices and in the cloud once, and each treasury's balance is the
// same on both devices and in the cloud: the test's own ledger of what it did.
TEST_F(EngineCloudTest, TreasuryBalancesAgreeAfterTheCloudIsKilledDuringPushes) {
  CloudProgram server;
  const CloudConfig config = cloudAt(server.port());
  Device a = newDevice("cash-a", 51, config);
  Device b = newDevice("cash-b", 52, config);
  std::map<RecordId, double> ledger;  // treasury → the balance the test expects
  for (const char* name : {"الصندوق الرئيسي", "صندوق الفرع", "الخزنة"}) {
    money::NewTreasury treasury;
    treasury.name = name;
    treasury.opening.emplace().amount = 1000;
    ledger[money::createTreasury(*a.store, treasury)] = 1000;
  }
  a.run(config);
  b.run(config);
  ASSERT_TRUE(eventually([&] {
    return std::all_of(ledger.begin(), ledger.end(), [&](const auto& t) { return b.store->get("treasuries", t.first); });
  }));

  std::vector<RecordId> ids;
  for (const auto& [id, balance] : ledger) ids.push_back(id);
  std::mt19937 random(1812);
  const auto pick = [&](std::size_t bound) { return static_cast<std::size_t>(random() % bound); };
  int kills = 0;
  for (int step = 0; step < 240; ++step) {
    if (step % 60 == 20) {
      server.kill();
      ++kills;
    }
    if (step % 60 == 40) server.start();
    Device& device = step % 2 == 0 ? a : b;
    const RecordId treasury = ids[pick(ids.size())];
    const double amount = static_cast<double>(1 + pick(50));
    money::MovementRequest cash;
    cash.treasuryId = treasury;
    cash.amount = amount;
    try {
      switch (pick(3)) {
        case 0:
          money::deposit(*device.store, cash);
          ledger[treasury] += amount;
          break;
        case 1:
          money::withdraw(*device.store, cash);
          ledger[treasury] -= amount;
          break;
        default: {
          money::TransferRequest transfer;
          transfer.fromId = treasury;
          transfer.toId = ids[(std::find(ids.begin(), ids.end(), treasury) - ids.begin() + 1) % ids.size()];
          transfer.amount = amount;
          money::transferBetweenTreasuries(*device.store, transfer);
          ledger[transfer.fromId] -= amount;
          ledger[transfer.toId] += amount;
        }
      }
    } catch (const UserError&) {
      // Not enough in this device's view of the treasury: nothing written.
    }
    device.requestPush();
    std::this_thread::sleep_for(std::chrono::milliseconds(2 + pick(15)));
  }
  ASSERT_EQ(kills, 4);

  // The cloud stays up now: both sync until nothing is left, then once more
  // so each has the other's last rows.
  const auto drained = [](Device& device) {
    try {
      device.engine->forceSync();
    } catch (const std::exception&) {
      return false;
    }
    return queueCounts(*device.store).pending + queueCounts(*device.store).processing == 0;
  };
  ASSERT_TRUE(eventually([&] { return drained(a) && drained(b); }, 60s));
  for (Device* device : {&a, &b}) device->engine->forceSync();
  a.engine->forceSync();
  a.engine->stop();
  b.engine->stop();

  const json cloudMovements = cloud_.select(
      "treasury_movements", "select=data&tenant_id=eq." + tenant_ + "&deleted_at=is.null&limit=100000");
  for (const auto& [treasury, expected] : ledger) {
    SCOPED_TRACE("treasury #" + std::to_string(treasury));
    double cloudSum = 0;
    std::size_t cloudCount = 0;
    for (const json& row : cloudMovements) {
      if (row["data"].value("treasuryId", RecordId{0}) != treasury) continue;
      cloudSum += store::signedAmount(row["data"]);
      ++cloudCount;
    }
    const json cloudRow = cloud_.select("treasuries", "select=data&tenant_id=eq." + tenant_ +
                                                          "&local_id=eq." + std::to_string(treasury));
    ASSERT_EQ(cloudRow.size(), 1u);
    EXPECT_EQ(cloudRow[0]["data"].value("balance", -1.0), expected);
    EXPECT_EQ(cloudSum, expected);
    for (Device* device : {&a, &b}) {
      double sum = 0;
      std::size_t count = 0;
      for (const Record& movement : device->store->where("treasuryMovements", "treasuryId", treasury)) {
        sum += store::signedAmount(movement);
        ++count;
      }
      EXPECT_EQ(count, cloudCount);
      EXPECT_EQ(sum, expected);
      EXPECT_EQ(device->store->get("treasuries", treasury)->value("balance", -1.0), expected);
    }
  }
}

}  // namespace
}  // namespace kaveno::sync
