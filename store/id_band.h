#pragma once
// The id band: every device numbers the records of the synchronised tables
// from its own band [band, band + 1,000,000,000), band being a random multiple
// of one billion, so that ids made offline on several devices of one shop
// never meet in the cloud. The band is chosen once per device, kept in device
// storage under "kaveno_id_band_v1", and survives wiping the data tables.

#include <cstdint>
#include <string_view>

#include "store/random_source.h"

namespace kaveno::store {

class Store;

inline constexpr std::int64_t kIdBandStep = 1'000'000'000;
inline constexpr std::string_view kIdBandKey = "kaveno_id_band_v1";

// The band stored in the device storage beside the database, or 0.
std::int64_t storedIdBand(Store& store);

// Runs after seeding at every start. When the device has no band yet: draws
// one, moves the counter of every synchronised table into it (a table whose
// ids already run inside the band keeps its counter), stores it and tells the
// store. Capture is paused throughout. Returns the band.
std::int64_t reserveIdBand(Store& store, RandomSource& random = cryptoRandom());

}  // namespace kaveno::store
