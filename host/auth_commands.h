#pragma once
// The account commands: the session the interface shows ("session.current"),
// sign-in and sign-out, registration and the mailed links, the person's own
// account, and the store's members. Every other command runs as the caller
// these sign-ins establish (currentCaller).

#include "host/command_registry.h"

namespace kaveno::host {

struct HostContext;

void registerAuthCommands(CommandRegistry& registry);

// The caller of the next command: the signed-in user with their
// permissions, or nobody (open commands only).
Caller currentCaller(HostContext& context);

}  // namespace kaveno::host
