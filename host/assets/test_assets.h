#pragma once
// The fixture table generated from host/assets/testdata/ for the asset tests
// and the lookup benchmark.

#include "host/assets/asset_table.h"

namespace kaveno::host {

const AssetTable& testAssets();

}  // namespace kaveno::host
