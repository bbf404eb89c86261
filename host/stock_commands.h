#pragma once
// The catalogue and stock commands: products (list, one product with its
// movements and branch balances, the form's save), categories, SKUs and
// GTINs, quick count, damage, and the stock report.

#include "host/command_registry.h"

namespace kaveno::host {

void registerStockCommands(CommandRegistry& registry);

}  // namespace kaveno::host
