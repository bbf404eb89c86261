/*
 * Provides the sync commands and the start of the sync engine. startSyncEngine creates and starts
 * the engine once a store is open, and installs an after-call hook on the registry: every command
 * then requests a push, and settings and shared-currency commands also signal a settings change.
 * sync.status combines queue counts with the engine state into an indicator. sync.force starts the
 * engine on demand. sync.runDeviceTool checks ownership, builds a cloud client if configured, and
 * restarts the engine if the tool stopped it.
 */
#include "host/sync_commands.h"

#include <algorithm>

#include "host/currency_commands.h"
#include "host/host_context.h"
#include "store/session_context.h"
#include "store/user_error.h"
#include "sync/cloud_session.h"
#include "sync/device_tools.h"
#include "sync/engine.h"
#include "sync/push.h"

namespace kaveno::host {

using nlohmann::json;

namespace {

sync::SyncEngine& engineOf(HostContext& context) {
  // Starts the engine on first use, so sync.force works even before startSyncEngine has run
  // elsewhere.
  if (!context.sync) startSyncEngine(context);
  return *context.sync;
}

// The header indicator: the first state that holds, in this order.
std::string stateOf(bool configured, bool online, const sync::QueueCounts& counts) {
  if (!configured) return "unconfigured";
  if (!online) return "offline";
  if (counts.errors > 0) return "error";
  if (counts.processing > 0) return "syncing";
  if (counts.pending > 0) return "pending";
  // Example: configured and online with 0 errors, 1 processing and 4 pending gives "syncing",
  // because processing is checked before pending.
  return "synced";
}

bool signedInToCloud(HostContext& context) {
  // Without a cloud configuration the answer is false and device storage is never read.
  if (!context.cloud.configured()) return false;
  return sync::storedSession(storeOf(context).deviceStorage(), context.cloud).has_value();
}

// The wipes belong to the store's owner: with a cloud, the signed-in owner or
// administrator of the store; without one, the device's owner.
bool mayUseDeviceTools(CommandContext& context) {
  // Without a cloud, only a caller holding all permissions may use the tools. With a cloud, the
  // stored sync identity must have an admin role and a stored session must exist.
  if (!context.host.cloud.configured()) return context.caller.allPermissions;
  const auto identity = store::syncIdentity(storeOf(context.host).deviceStorage());
  return identity && store::isAdminRole(identity->role) && signedInToCloud(context.host);
}

json runTool(const json& args, CommandContext& context) {
  if (!mayUseDeviceTools(context)) throw UserError("هذه الأدوات لمالك المتجر وحده");
  HostContext& host = context.host;
  store::Store& store = storeOf(host);
  std::optional<sync::CloudClient> cloud;
  std::optional<sync::CloudAuth> auth;
  // auth is emplaced before cloud because the client's token callback reads auth by reference;
  // both are locals, so neither outlives the call.
  if (host.cloud.configured()) {
    auth.emplace(host.cloud, store.deviceStorage());
    cloud.emplace(host.cloud, [&auth] { return auth->accessToken(); });
  }
  const auto identity = store::syncIdentity(store.deviceStorage());
  bool stopped = false;
  sync::DeviceToolEnvironment environment{
      .store = store,
      .cloud = cloud ? &*cloud : nullptr,
      .tenantId = identity ? identity->tenantId : std::string{},
      .online = cloud && cloud->health(),
      .liveSession = auth && !auth->accessToken().empty(),
      .stopEngine =
          [&] {
            // The tool may ask to stop the engine; stopped records that, so the restart below
            // happens only in that case.
            if (host.sync) host.sync->stop();
            stopped = true;
          },
  };
  const auto outcome =
      sync::runDeviceTool(environment, args.at("tool").get<std::string>(), args.at("confirmation").get<std::string>());
  // A fresh engine pulls the store again after the adopt tool and finds
  // nothing to do after a factory reset.
  if (stopped && host.sync) host.sync->start();
  return json{{"message", outcome.message},
              {"reloadAfterMs", outcome.reloadAfterMs ? json(*outcome.reloadAfterMs) : json(nullptr)}};
}

}  // namespace

void startSyncEngine(HostContext& context) {
  // Does nothing if an engine already exists or no store is open, so repeated calls start at most
  // one engine.
  if (context.sync || !context.store) return;
  sync::EngineOptions options;
  options.databaseFile = context.store->file();
  options.config = context.cloud;
  context.sync = std::make_unique<sync::SyncEngine>(std::move(options));
  context.sync->start();
  // The hook captures the host context by reference and checks context.sync on each call, so it
  // does nothing if the engine has been removed.
  context.commands.setAfterCall([&context](std::string_view command) {
    if (!context.sync) return;
    context.sync->requestPush();
    // Only these command names, or those changesSharedCurrencySettings accepts, mark settings as
    // changed; every other command just requests a push.
    if (command == "settings.update" || command == "settings.setTheme" || changesSharedCurrencySettings(command)) {
      context.sync->settingsChanged();
    }
  });
}

void registerSyncCommands(CommandRegistry& registry) {
  registry.add({"sync.status", "", {}, [](const json&, CommandContext& context) {
                  HostContext& host = context.host;
                  const auto counts = sync::queueCounts(storeOf(host));
                  // With no engine, a default EngineState is reported, so online, the totals and
                  // first-run progress come from its defaults.
                  const sync::EngineState state = host.sync ? host.sync->state() : sync::EngineState{};
                  const bool configured = host.cloud.configured();
                  return json{{"configured", configured},
                              {"online", state.online},
                              {"state", stateOf(configured, state.online, counts)},
                              {"pending", counts.pending},
                              {"errors", counts.errors},
                              {"processing", counts.processing},
                              {"pushedTotal", state.pushedTotal},
                              {"appliedTotal", state.appliedTotal},
                              {"reloadGeneration", state.reloadGeneration},
                              {"firstRun",
                               {{"active", state.firstRun.active},
                                {"done", state.firstRun.done},
                                {"total", state.firstRun.total}}}};
                }});
  registry.add({"sync.force", "settings", {}, [](const json&, CommandContext& context) {
                  // Refused with kNotConfigured before any engine is created.
                  if (!context.host.cloud.configured()) throw UserError(std::string(sync::kNotConfigured));
                  engineOf(context.host).forceSync();
                  return json::object();
                }});
  registry.add({"sync.clearQueue", "settings", {}, [](const json&, CommandContext& context) {
                  // Clears the queue in the store directly, needing neither an engine nor a cloud.
                  sync::clearSyncQueue(storeOf(context.host));
                  return json::object();
                }});
  registry.add({"sync.deviceTools", "settings", {}, [](const json&, CommandContext& context) {
                  return json{{"allowed", mayUseDeviceTools(context)},
                              {"cloudConfigured", context.host.cloud.configured()}};
                }});
  // runTool is the handler itself; tool and confirmation are both required and passed to
  // runDeviceTool unchanged.
  registry.add({"sync.runDeviceTool",
                "settings",
                {{"tool", ArgType::String}, {"confirmation", ArgType::String}},
                runTool});
}

}  // namespace kaveno::host
