#pragma once
// What the program does with its database at every start, in order: open
// (creating or upgrading it), seed it, make sure the device has its id band.
// Seeding and id band failures are logged and the store still opens.

#include <filesystem>
#include <memory>

#include "store/seeding.h"
#include "store/store.h"

namespace kaveno::store {

struct StartupSettings {
  StoreOptions store{};
  SeedOptions seed{};
  RandomSource* random = nullptr;  // the id band's draw; default crypto
};

std::unique_ptr<Store> openShopDatabase(const std::filesystem::path& file, StartupSettings settings = {});

}  // namespace kaveno::store
