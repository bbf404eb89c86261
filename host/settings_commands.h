#pragma once
// The settings, language, theme and device-session commands, and the
// database's "blocked"/"stale" state the interface covers the window for.

namespace kaveno::host {

class CommandRegistry;

void registerSettingsCommands(CommandRegistry& registry);

}  // namespace kaveno::host
