#pragma once
// The first-run store setup: what the dialog proposes ("setup.defaults") and
// completing it ("setup.complete", administrators only).

#include "host/command_registry.h"

namespace kaveno::host {

struct HostContext;

void registerSetupCommands(CommandRegistry& registry);

}  // namespace kaveno::host
