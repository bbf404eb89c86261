// The device data tools.

#include "sync/device_tools.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>

#include "store/change_capture.h"
#include "store/clock.h"
#include "store/id_band.h"
#include "store/log.h"
#include "store/session_context.h"
#include "store/store.h"
#include "store/sync_policy.h"
#include "store/text.h"
#include "store/user_error.h"
#include "sync/pull.h"
#include "sync/tenant_data.h"

namespace kaveno::sync {

namespace {

using store::Record;

// Each entry holds, in order, the key, title, confirmation word, success message and an optional
// reload delay in milliseconds. Only adopt_cloud (1500) and factory_reset (1800) ask the interface
// to reload.
constexpr std::array<DeviceTool, 5> kTools = {{
    {"clear_temp", "مسح البيانات المؤقتة", "مسح", "تم مسح البيانات المؤقتة بنجاح", std::nullopt},
    {"adopt_cloud", "تهيئة هذا الجهاز من السحابة", "تهيئة", "تم المسح. جاري تنزيل بيانات المتجر...", 1500},
    {"empty_balances", "تصفير الأرصدة", "تصفير", "تم تصفير الأرصدة بنجاح", std::nullopt},
    {"delete_products", "حذف جميع المنتجات", "حذف المنتجات", "تم حذف جميع المنتجات والأقسام بنجاح", std::nullopt},
    {"factory_reset", "إعادة ضبط المصنع", "إعادة الضبط", "تم مسح جميع البيانات. جاري إعادة التشغيل...", 1800},
}};

void clearTables(store::Store& store, const std::vector<std::string>& tables) {
  // Sync hooks are paused and the transaction covers exactly these tables, so the deletions are
  // not captured as changes to send.
  store::SyncHooksPause pause(store);
  store.transaction(store::TableScope(tables), [&] {
    for (const auto& table : tables) store.clear(table);
  });
}

// The queue may hold changes not yet sent: the safety copy keeps them.
void clearTemporary(DeviceToolEnvironment& env) {
  saveSafetyCopy(env.store, "clear");
  // Clearing syncQueue drops changes not yet sent. If saveSafetyCopy throws, this line is never
  // reached and nothing is cleared.
  clearTables(env.store, {"auditLogs", "syncQueue"});
}

void adoptCloud(DeviceToolEnvironment& env) {
  // Both checks run before the safety copy, so a refusal leaves neither a copy nor any change.
  if (env.cloud == nullptr) throw UserError("المزامنة السحابية غير مفعّلة — لا توجد نسخة في السحابة لتنزيلها");
  if (!env.online) throw UserError("يلزم اتصال بالإنترنت لتنزيل بيانات المتجر");
  saveSafetyCopy(env.store, "adopt");
  // The engine is stopped before the wipe so it does not push or pull while the tables are half
  // cleared.
  if (env.stopEngine) env.stopEngine();
  std::vector<std::string> tables(store::kSyncTables.begin(), store::kSyncTables.end());
  tables.emplace_back("syncQueue");
  clearTables(env.store, tables);
  // The tenant's pull cursors and the settings sync mark are removed along with the rows, so later
  // pulls do not resume from positions in data that no longer exists.
  clearSyncCursors(env.store.deviceStorage(), env.tenantId);
  env.store.deviceStorage().remove("appSettings_syncedAt");
}

// Captured as ordinary updates, so every device gets the zeroes.
void emptyBalances(DeviceToolEnvironment& env) {
  saveSafetyCopy(env.store, "balances");
  // syncQueue is in the scope because these updates are captured there. Only openingBalance on
  // parties and balance on treasuries are set to 0.
  env.store.transaction({"parties", "treasuries", "syncQueue"}, [&] {
    for (const auto& party : env.store.all("parties")) {
      env.store.update("parties", party.at("id").get<store::RecordId>(), Record{{"openingBalance", 0}});
    }
    for (const auto& treasury : env.store.all("treasuries")) {
      env.store.update("treasuries", treasury.at("id").get<store::RecordId>(), Record{{"balance", 0}});
    }
  });
}

// Not captured: the cloud keeps the catalogue.
void deleteProducts(DeviceToolEnvironment& env) {
  saveSafetyCopy(env.store, "products");
  clearTables(env.store, {"products", "categories", "services"});
}

void factoryReset(DeviceToolEnvironment& env) {
  saveSafetyCopy(env.store, "reset");
  // With a backend, the cloud deletion runs before any local clearing, so a missing connection, a
  // missing session or a refused call leaves the device as it was, apart from the safety copy.
  if (env.cloud != nullptr) {
    if (!env.online) throw UserError("يلزم اتصال بالإنترنت لإتمام المسح الشامل من السحابة");
    if (!env.liveSession) {
      throw UserError("انتهت جلسة حساب المتجر. سجّل دخول المدير بحساب المتجر ثم أعد المحاولة.");
    }
    try {
      env.cloud->rpc("delete_my_tenant_data", nlohmann::json::object());
    } catch (const CloudError& error) {
      // The server's message is turned into the user message by factoryResetErrorMessage.
      throw UserError(factoryResetErrorMessage(error.what()));
    }
  }
  if (env.stopEngine) env.stopEngine();
  // Every table is cleared, syncQueue included, so nothing waits to be pushed afterwards.
  clearTables(env.store, env.store.tableNames());
  // The device id and its id band survive: ids already handed out from the
  // band must never be reused by a fresh one.
  env.store.deviceStorage().removeAllExcept({store::kDeviceIdKey, store::kIdBandKey});
  // The local wipe has already happened, so a failure here is only logged and the tool still
  // reports success.
  if (env.cloud != nullptr) {
    try {
      markResetSeenFromServer(env.store.deviceStorage(), *env.cloud, env.tenantId);
    } catch (const std::exception& error) {
      logLine("[Sync]", std::string("تعذّر فحص إعادة الضبط: ") + error.what());
    }
  }
}

}  // namespace

// A linear search of the five static entries. It returns a pointer into kTools, which lives for
// the whole program, or nullptr for an unknown key.
const DeviceTool* findDeviceTool(std::string_view key) {
  for (const auto& tool : kTools) {
    if (tool.key == key) return &tool;
  }
  return nullptr;
}

std::string factoryResetErrorMessage(std::string_view serverMessage) {
  // Matching is done on the lowered text, so letter case does not matter. Phrases are tried in
  // order and the first match wins; a message that matches none comes back unchanged.
  const std::string text = store::lowered(serverMessage);
  if (text.find("permission denied") != std::string::npos) {
    return "الخادم رفض الطلب: حسابك الحالي غير مصرّح له بالمسح السحابي. سجّل دخول المدير بحساب المتجر (لا حساب "
           "موظف محلي) ثم أعد المحاولة.";
  }
  if (text.find("insufficient privileges") != std::string::npos) {
    return "صلاحيتك في المتجر لا تسمح بإعادة ضبط المصنع — تحتاج صلاحية مدير.";
  }
  if (text.find("no tenant") != std::string::npos) return "حسابك غير مرتبط بمتجر على السحابة.";
  if (text.find("does not exist") != std::string::npos || text.find("schema cache") != std::string::npos) {
    return "دالة المسح غير موجودة على الخادم — لم تُطبَّق آخر تحديثات قاعدة البيانات.";
  }
  return std::string(serverMessage);
}

DeviceToolOutcome runDeviceTool(DeviceToolEnvironment& environment, std::string_view key,
                                std::string_view confirmation) {
  const DeviceTool* tool = findDeviceTool(key);
  if (tool == nullptr) throw UserError("أداة غير معروفة");
  // The comparison is exact, so extra spaces or any other variation of the word are refused before
  // anything runs.
  if (confirmation != tool->word) {
    throw UserError("اكتب \"{word}\" للتأكيد", {{"word", std::string(tool->word)}}, "not_confirmed", "confirmation");
  }
  // Only one of these branches can match, because key equals tool->key. A UserError thrown by the
  // tool skips the success outcome.
  if (key == "clear_temp") clearTemporary(environment);
  if (key == "adopt_cloud") adoptCloud(environment);
  if (key == "empty_balances") emptyBalances(environment);
  if (key == "delete_products") deleteProducts(environment);
  if (key == "factory_reset") factoryReset(environment);
  return {std::string(tool->successMessage), tool->reloadAfterMs};
}

std::string saveSafetyCopy(store::Store& store, std::string_view what) {
  // Seconds come from the store's clock, so a test with a fixed clock gets a predictable file
  // name.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(store.clock().now().time_since_epoch()).count();
  const std::string target =
      store.file().string() + ".before-" + std::string(what) + "-" + std::to_string(now) + ".sqlite";
  sqlite3* db = nullptr;
  // A separate read-only connection is used. VACUUM INTO writes a consistent copy to the target
  // file, and the 10-second busy timeout waits out other connections that are holding the
  // database.
  int rc = sqlite3_open_v2(store.file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, 10'000);
    sqlite3_stmt* statement = nullptr;
    rc = sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_text(statement, 1, target.c_str(), -1, SQLITE_TRANSIENT);
      // Any step result other than SQLITE_DONE counts as failure.
      rc = sqlite3_step(statement) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    }
    sqlite3_finalize(statement);
  }
  // The message is read before the close. db stays null only when sqlite could not allocate a
  // handle, and closing a null handle does nothing.
  const std::string error = db ? sqlite3_errmsg(db) : "out of memory";
  sqlite3_close(db);
  // Wiping without the copy would risk the shop's data for good.
  if (rc != SQLITE_OK) {
    logLine("[Sync]", "safety copy failed: " + error);
    throw UserError("تعذّر حفظ نسخة احتياطية قبل المسح؛ لم يُمسح شيء");
  }
  return target;
}

}  // namespace kaveno::sync
