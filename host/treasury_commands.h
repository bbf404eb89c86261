#pragma once
// The treasury commands: the list and page of treasuries, deposits,
// withdrawals, transfers, opening entries, end-of-day cash sessions and the
// review of shift transfers. Permission "treasury"; what a non-administrator
// may see is checked here against the device's branch.

namespace kaveno::host {

class CommandRegistry;

void registerTreasuryCommands(CommandRegistry& registry);

}  // namespace kaveno::host
