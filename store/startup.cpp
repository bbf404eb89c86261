/*
 * Opens the shop database, seeds it, then reserves this device's id band, drawing from
 * settings.random or the crypto source. A failure to reserve the band is only logged, so the store
 * is still returned.
 */
#include "store/startup.h"

#include "store/id_band.h"
#include "store/log.h"

namespace kaveno::store {

std::unique_ptr<Store> openShopDatabase(const std::filesystem::path& file, StartupSettings settings) {
  RandomSource& random = settings.random != nullptr ? *settings.random : cryptoRandom();
  std::unique_ptr<Store> store = Store::open(file, std::move(settings.store));
  seedDatabase(*store, settings.seed);
  try {
    reserveIdBand(*store, random);
  } catch (const std::exception& error) {
    logLine("[IdBand]", std::string("تعذّر حجز نطاق المعرّفات: ") + error.what());
  }
  return store;
}

}  // namespace kaveno::store
