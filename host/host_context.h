#pragma once
// Everything the host builds once at start: the asset table, the command
// registry, the per-launch command token, and the database path the commands
// work on. Built on a thread with an 8 MiB stack (see buildHostContext).

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "access/accounts.h"
#include "host/assets/asset_table.h"
#include "host/cloud_link.h"
#include "host/command_registry.h"
#include "host/image_resources.h"
#include "store/device_storage.h"
#include "store/store.h"
#include "sync/cloud_config.h"
#include "sync/engine.h"

namespace kaveno::host {

struct HostContext {
  const AssetTable* assets = nullptr;
  CommandRegistry commands;
  ImageResources images;
  std::filesystem::path databasePath;
  // The shop's database, opened, upgraded, seeded and banded at start; null
  // only in a context built without a database (listing the commands).
  std::unique_ptr<store::Store> store;
  // The interface's session storage: lives as long as the program.
  store::SessionStorage session;
  // Random per launch; only the program's own pages receive it (in a meta
  // element of the served HTML) and every bridge call must carry it.
  std::string commandToken;
  Caller owner;  // the caller until staff sign-in exists
  // The cloud backend this program syncs with (unconfigured: offline only),
  // and the engine, started by the long-running modes (sync_commands.h).
  sync::CloudConfig cloud;
  std::unique_ptr<sync::SyncEngine> sync;
  // Audit copies and error reports (cloud_link.h); present when the
  // database opened.
  std::unique_ptr<CloudLink> cloudLink;
  // Who is signed in, and the account operations (auth_commands.h); present
  // when the database opened.
  std::unique_ptr<access::Accounts> accounts;

  ~HostContext();  // stops the engine and the link before the store closes
};

// The database given at start did not open: its folder is missing or cannot
// be written, the file is damaged or not a database, or a newer version of the
// program made it. what() is the line for the user: Arabic first, then the
// file and the technical reason.
class DatabaseUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Builds the context on a dedicated thread with an 8 MiB stack and waits for
// it; an empty path builds it without a database. Throws DatabaseUnavailable
// when the database does not open, and std::runtime_error with the fatal
// message when the thread cannot be created ("unable to create thread with
// 8MiB stack") or the build fails otherwise.
std::unique_ptr<HostContext> buildHostContext(const std::filesystem::path& databasePath);

// The per-launch token as a meta element for the head of served pages.
std::string commandTokenMeta(const HostContext& context);

// The open database, or UserError "قاعدة البيانات غير متاحة" when it could not
// be opened.
store::Store& storeOf(HostContext& context);

// Constant-time comparison of a presented token with the context's.
bool tokenMatches(const HostContext& context, std::string_view presented);

}  // namespace kaveno::host
