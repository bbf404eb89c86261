#pragma once
// The start-up seeding of the local database, run at every start after the
// store opens and before the id band (startup.h runs the three in order).
// Capture is paused throughout: nothing seeded or repaired here is queued for
// upload. Errors are logged and do not stop the program.
//
//  1. Warehouses: none → "المستودع الرئيسي" (active, default). Several → the
//     one marked default (else the lowest id) is the only default; all kept.
//  2. Staff still holding a plain-text password get it hashed.
//  3. No staff at all → the first administrator's credential is prepared from
//     the deployment's initial password; without one the administrator has no
//     usable password and mustSetPassword true, and sets it at first start.
//  4. In one transaction: categories, treasuries, roles and staff lose
//     duplicates by name (username for staff) except those still in use,
//     which are kept and logged; each gets its first record when empty
//     ("بدون تصنيف", "الصندوق الرئيسي", "المدير العام" with "all", "المدير").

#include <optional>
#include <string>

namespace kaveno::store {

class Store;

// The deployment setting the caller reads the initial password from.
inline constexpr const char* kInitialAdminPasswordVariable = "KAVENO_INITIAL_ADMIN_PASSWORD";

struct SeedOptions {
  std::optional<std::string> initialAdminPassword{};
};

void seedDatabase(Store& store, const SeedOptions& options);

}  // namespace kaveno::store
