#pragma once
// The sync engine in the program and the commands the interface reaches it
// by: "sync.status", "sync.force", "sync.clearQueue", "sync.deviceTools",
// "sync.runDeviceTool".

#include "host/command_registry.h"

namespace kaveno::host {

struct HostContext;

void registerSyncCommands(CommandRegistry& registry);

// Starts the engine of a long-running program (desktop window, serve mode)
// and has it push after every command. The headless `call` starts one only
// for the sync commands that need it.
void startSyncEngine(HostContext& context);

}  // namespace kaveno::host
