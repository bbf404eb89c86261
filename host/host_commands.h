#pragma once
// The host's own commands the interface may call: application identity,
// restart, read-only window and web-view queries, image conversion.

namespace kaveno::host {

class CommandRegistry;

void registerHostCommands(CommandRegistry& registry);

}  // namespace kaveno::host
