#pragma once
// The owner's device data tools: each runs only when the typed confirmation
// equals its word exactly, and answers the message to show. The wipes save a
// copy of the database first, pause capture and (through the caller) stop the
// engine so nothing is pushed or pulled halfway.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sync/cloud_client.h"

namespace kaveno::store {
class Store;
}

namespace kaveno::sync {

struct DeviceTool {
  std::string_view key;
  std::string_view title;
  std::string_view word;
  std::string_view successMessage;
  std::optional<int> reloadAfterMs;
};

// clear_temp, adopt_cloud, empty_balances, delete_products, factory_reset.
const DeviceTool* findDeviceTool(std::string_view key);

struct DeviceToolEnvironment {
  store::Store& store;
  CloudClient* cloud = nullptr;  // null without a configured backend
  std::string tenantId;
  bool online = false;
  bool liveSession = false;      // a signed-in account session on this device
  // Stops the engine before a wipe (and forgets its state).
  std::function<void()> stopEngine{};
};

struct DeviceToolOutcome {
  std::string message;
  std::optional<int> reloadAfterMs;
};

// Throws UserError with the Arabic reason: a wrong confirmation, a missing
// connection or session, the cloud's refusal.
DeviceToolOutcome runDeviceTool(DeviceToolEnvironment& environment, std::string_view key,
                                std::string_view confirmation);

// The Arabic message for an error of delete_my_tenant_data.
std::string factoryResetErrorMessage(std::string_view serverMessage);

// Copies the database to "<db>.before-<what>-<time>.sqlite" beside it;
// returns the copy's path.
std::string saveSafetyCopy(store::Store& store, std::string_view what);

}  // namespace kaveno::sync
