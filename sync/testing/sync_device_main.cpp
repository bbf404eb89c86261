// A test device as its own program, so a test can kill it at any instant
// (SIGKILL) and start it again: it opens its database, signs in or reuses the
// stored session, runs the sync engine, makes the rest of its scripted
// changes (device_workload.h) and syncs until its queue is empty.
//
//   kaveno_sync_device <db> <cloud url> <api key> <email> <password> <tenant>
//                      <device> <seed> <steps>
//
// Prints "step {k}" after each change, "syncing" when the changes are done
// and "synced" before a clean exit (0). The database's id band must already
// be reserved (the test does it), so the test knows the ids.

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "store/change_capture.h"
#include "store/id_band.h"
#include "store/session_context.h"
#include "store/store.h"
#include "sync/cloud_client.h"
#include "sync/cloud_session.h"
#include "sync/engine.h"
#include "sync/push.h"
#include "sync/testing/device_workload.h"

namespace {

using namespace kaveno;
using namespace std::chrono_literals;

int run(char** argv) {
  const std::filesystem::path db = argv[1];
  const sync::CloudConfig config{argv[2], argv[3], ""};
  const std::string email = argv[4];
  const std::string password = argv[5];
  const std::string tenant = argv[6];
  const int device = std::stoi(argv[7]);
  const auto seed = static_cast<std::uint32_t>(std::stoul(argv[8]));
  const int steps = std::stoi(argv[9]);

  auto store = store::Store::open(db);
  const store::RecordId band = store::storedIdBand(*store);
  if (band == 0) {
    std::cerr << "no id band reserved\n";
    return 2;
  }
  store->setIdBand(band);
  store::DeviceStorage& storage = store->deviceStorage();
  // The server may be restarting under the test: sign-in waits for it.
  for (int attempt = 0; !sync::storedSession(storage, config); ++attempt) {
    try {
      sync::CloudAuth(config, storage).signInWithPassword(email, password);
    } catch (const sync::CloudError& error) {
      if (!error.networkFailure() || attempt >= 100) throw;
      std::this_thread::sleep_for(100ms);
    }
  }
  store::setSyncIdentity(storage, {tenant, "owner"});
  store::setCaptureTenantId(*store, tenant);

  sync::EngineOptions options{db, config};
  options.timings = {.push = 200ms, .pull = 1s, .health = 300ms, .rejoin = 300ms, .leaderPoll = 100ms,
                     .pullThrottle = 0ms, .resetThrottle = 0ms};
  sync::SyncEngine engine(options);
  engine.start();

  const auto script = sync::testing::deviceWorkload(device, seed, steps, band);
  for (int k = sync::testing::workloadProgress(*store); k < steps; ++k) {
    sync::testing::applyWorkloadStep(*store, script[static_cast<std::size_t>(k)], k);
    engine.requestPush();
    std::cout << "step " << k << std::endl;
    std::this_thread::sleep_for(5ms);
  }
  std::cout << "syncing" << std::endl;
  // Until a whole push and pull went through with nothing left behind; the
  // server may be restarting meanwhile.
  for (int attempt = 0; attempt < 300; ++attempt) {
    try {
      engine.forceSync();
      const sync::QueueCounts left = sync::queueCounts(*store);
      if (left.pending + left.processing + left.errors == 0) {
        std::cout << "synced" << std::endl;
        return 0;
      }
    } catch (const std::exception& error) {
      std::cerr << "sync attempt failed: " << error.what() << "\n";
    }
    std::this_thread::sleep_for(100ms);
  }
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 10) {
    std::cerr << "usage: kaveno_sync_device <db> <url> <key> <email> <password> <tenant> <device> <seed> <steps>\n";
    return 64;
  }
  try {
    return run(argv);
  } catch (const std::exception& error) {
    std::cerr << "device failed: " << error.what() << "\n";
    return 1;
  }
}
