#pragma once
// Currencies and exchange rates: the rate table, the display currency, the
// market data read from the cloud, conversion for the forms, and the mass
// repricing of products anchored in another currency.

#include "host/command_registry.h"

namespace kaveno::host {

void registerCurrencyCommands(CommandRegistry& registry);

// True for the commands that change settings the other devices share (the
// sync engine then pushes the settings copy).
bool changesSharedCurrencySettings(std::string_view command);

}  // namespace kaveno::host
