/*
 * Builds the host's one HostContext on its own thread with an 8 MiB stack, opens the shop database
 * for it, and offers the helpers for the command token. buildOnThread fills the context in a set
 * order. First come the asset table, token and owner, and the commands that need no database. Then
 * the store opens, and the remaining commands are registered. The cloud link and accounts are
 * created only when the store opened. A BuildJob carries the finished context or the captured
 * exception back, and buildHostContext reads it only after joining. The destructor tears down the
 * pieces that depend on the store before the store closes.
 */
#include "host/host_context.h"

#include <pthread.h>

#include <array>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "host/assets/asset_server.h"
#include "host/auth_commands.h"
#include "host/client_error_commands.h"
#include "host/cloud_link.h"
#include "host/currency_commands.h"
#include "host/host_commands.h"
#include "host/product_pictures.h"
#include "host/settings_commands.h"
#include "host/setup_commands.h"
#include "host/stock_commands.h"
#include "host/sync_commands.h"
#include "host/treasury_commands.h"
#include "store/session_context.h"
#include "store/startup.h"
#include "store/user_error.h"

namespace kaveno::host {

namespace {

// 8 × 1024 × 1024 = 8,388,608 bytes, the size the thread-creation error names.
constexpr std::size_t kContextStackBytes = 8u * 1024u * 1024u;

// Turns 32 bytes from OpenSSL's generator into 64 lowercase hex digits, high nibble first; for
// example, the byte 0xa7 becomes "a7". If no random bytes are available, it throws, which makes
// the whole build fail.
std::string randomToken() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("no random source for the command token");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    token += kHex[byte >> 4];
    token += kHex[byte & 15];
  }
  return token;
}

std::unique_ptr<store::Store> openStore(const std::filesystem::path& file) {
  store::StartupSettings settings;
  // An unset or empty variable leaves the seed password at its default.
  if (const char* password = std::getenv(store::kInitialAdminPasswordVariable); password && *password) {
    settings.seed.initialAdminPassword = password;
  }
  try {
    // If the device already stores a sync identity, captured changes are tagged with that tenant
    // from the moment the store opens.
    auto store = store::openShopDatabase(file, std::move(settings));
    // Changes are queued for the tenant the device works for.
    if (const auto identity = store::syncIdentity(store->deviceStorage())) {
      setCaptureTenantId(*store, identity->tenantId);
    }
    return store;
  } catch (const store::DbStaleError&) {
    throw DatabaseUnavailable("قاعدة البيانات من إصدار أحدث من هذا البرنامج؛ حدّث كافينو لفتحها (" + file.string() +
                              ": made by a newer version of the program)");
  } catch (const std::exception& error) {
    throw DatabaseUnavailable("تعذّر فتح قاعدة البيانات؛ تأكد أن مجلدها موجود وقابل للكتابة وأن الملف سليم (" +
                              file.string() + ": " + error.what() + ")");
  }
}

// The job lives on the caller's stack. The build thread writes either `context` or `failure`, and
// the caller reads them only after pthread_join.
struct BuildJob {
  std::filesystem::path databasePath;
  std::unique_ptr<HostContext> context;
  std::exception_ptr failure;
};

// An exception cannot leave the thread's start function, so every exception is captured into
// job->failure and rethrown later on the caller's thread.
void* buildOnThread(void* arg) {
  auto* job = static_cast<BuildJob*>(arg);
  try {
    auto context = std::make_unique<HostContext>();
    context->assets = &appAssets();
    context->databasePath = job->databasePath;
    context->commandToken = randomToken();
    context->owner.userId = "owner";
    context->owner.allPermissions = true;
    context->owner.isAdmin = true;
    registerHostCommands(context->commands);
    registerSettingsCommands(context->commands);
    registerSyncCommands(context->commands);
    // The lambdas capture a reference to the heap object itself. Moving the unique_ptr into the
    // job later does not move that object, so the reference stays valid for the context's
    // lifetime.
    HostContext& host = *context;
    registerClientErrorCommands(context->commands, clientErrorReportsOf(host),
                                [&host] { return reportingConditions(host); });
    context->cloud = sync::cloudConfigFromEnvironment();
    // An empty path, as used when listing commands, leaves `store` null. Commands that need the
    // store then fail at call time through storeOf.
    if (!job->databasePath.empty()) context->store = openStore(job->databasePath);
    registerAuthCommands(context->commands);
    registerSetupCommands(context->commands);
    registerCurrencyCommands(context->commands);
    registerStockCommands(context->commands);
    registerPictureCommands(context->commands);
    registerTreasuryCommands(context->commands);
    if (context->store) {
      // The link and the accounts both need the device storage, so they exist only when the store
      // opened.
      context->cloudLink = std::make_unique<CloudLink>(context->cloud, context->store->deviceStorage());
      access::AccountsHooks hooks;
      // The sync engine is started after the build, so `sync` may still be null when an identity
      // change fires; in that case the hook does nothing.
      hooks.identityChanged = [&host] {
        if (host.sync) host.sync->identityChanged();
      };
      if (const char* password = std::getenv(store::kInitialAdminPasswordVariable)) hooks.initialAdminPassword = password;
      context->accounts = std::make_unique<access::Accounts>(*context->store, context->session, context->cloud,
                                                             context->cloudLink->auth, context->cloudLink->client,
                                                             std::move(hooks));
      // Runs last, once the store, session, cloud config and link are all in place.
      context->accounts->restore();
    }
    job->context = std::move(context);
  } catch (...) {
    job->failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<HostContext> buildHostContext(const std::filesystem::path& databasePath) {
  BuildJob job{databasePath, nullptr, nullptr};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // Only the stack size is changed; every other attribute keeps its default.
  pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, buildOnThread, &job);
  // The attributes are needed only by pthread_create, so they are released before the result is
  // checked.
  pthread_attr_destroy(&attributes);
  if (created != 0) throw std::runtime_error("unable to create thread with 8MiB stack");
  // Joining blocks until the build ends, which is what lets `job` live on this stack.
  pthread_join(thread, nullptr);
  if (job.failure) {
    try {
      std::rethrow_exception(job.failure);
    } catch (const DatabaseUnavailable&) {
      throw;
    } catch (const std::exception& error) {
      throw std::runtime_error(std::string("failed to build the application context: ") + error.what());
    }
  }
  return std::move(job.context);
}

// The engine stops first. Then the accounts, which were built from the link's auth and client, are
// released before the link. All of this happens before the members declared earlier, such as
// `store`, are destroyed.
HostContext::~HostContext() {
  if (sync) sync->stop();
  accounts.reset();
  cloudLink.reset();
}

store::Store& storeOf(HostContext& context) {
  if (!context.store) throw UserError("قاعدة البيانات غير متاحة");
  return *context.store;
}

std::string commandTokenMeta(const HostContext& context) {
  return "<meta name=\"kaveno-token\" content=\"" + context.commandToken + "\">";
}

bool tokenMatches(const HostContext& context, std::string_view presented) {
  // The lengths are compared first. For equal lengths, CRYPTO_memcmp takes the same time whatever
  // the contents.
  return presented.size() == context.commandToken.size() &&
         CRYPTO_memcmp(presented.data(), context.commandToken.data(), presented.size()) == 0;
}

}  // namespace kaveno::host
