/*
 * Writes an audit entry twice: a local auditLogs row whose details begin with the tag from
 * severityOf, then a snake-case copy for the cloud audit_logs table through the outbox last given
 * to routeAuditCopies. The outbox pointer is a process-wide atomic, read once per copy. Each write
 * is wrapped in its own try, so a failure in one neither stops the other nor reaches the caller;
 * both are only logged at debug level.
 */
#include "sync/audit_log.h"

#include <array>
#include <atomic>
#include <exception>

#include "store/clock.h"
#include "store/log.h"
#include "store/session_context.h"
#include "store/store.h"
#include "sync/cloud_outbox.h"

namespace kaveno::sync {

namespace {

struct SeverityRule {
  std::string_view first;
  std::string_view second;
  std::string_view severity;
};

// Checked in order; the first match wins.
constexpr std::array<SeverityRule, 12> kSeverityRules = {{
    {"delete", "sale", "critical"},
    {"delete", "purchase", "critical"},
    {"adjust", "inventory", "critical"},
    {"delete", "return", "critical"},
    {"delete", "product", "high"},
    {"delete", "customer", "high"},
    {"delete", "supplier", "high"},
    {"delete", "staff", "high"},
    {"delete", "expense", "medium"},
    {"delete", "shift", "medium"},
    {"update", "staff", "medium"},
    {"create", "return", "medium"},
}};

std::atomic<CloudOutbox*> gAuditOutbox{nullptr};

std::string idText(const store::Record& id) {
  if (id.is_string()) return id.get<std::string>();
  return id.dump();
}

void sendCloudCopy(store::Store& store, const store::Record& row) {
  CloudOutbox* outbox = gAuditOutbox.load();
  // No copy goes without an outbox, a configured backend and a non-empty tenant id; each of these
  // returns is silent.
  if (!outbox || !outbox->configured()) return;
  auto& storage = store.deviceStorage();
  const auto identity = store::syncIdentity(storage);
  if (!identity || identity->tenantId.empty()) return;
  // A null entityId is sent as JSON null; a text id goes as it is and a number as its JSON text,
  // so 5 becomes "5".
  const store::Record& id = row["entityId"];
  outbox->post("audit_logs", nlohmann::json{
                                 {"tenant_id", identity->tenantId},
                                 {"device_id", store::deviceId(storage)},
                                 {"action", row["action"].get<std::string>()},
                                 {"entity_type", row["entityType"].get<std::string>()},
                                 {"entity_id", id.is_null() ? nlohmann::json(nullptr) : nlohmann::json(idText(id))},
                                 {"user_name", row["userName"].get<std::string>()},
                                 {"details", row["details"].get<std::string>()},
                             });
}

}  // namespace

std::string_view severityOf(std::string_view action, std::string_view entityType) {
  std::string key(action);
  key += ':';
  key += entityType;
  for (const auto& rule : kSeverityRules) {
    // Both words are searched as substrings anywhere in "action:entityType", so
    // "delete:purchaseReturn" meets the purchase rule before the return rule, and any entity type
    // containing "sale" matches the sale rule.
    if (key.find(rule.first) != std::string::npos && key.find(rule.second) != std::string::npos) {
      return rule.severity;
    }
  }
  return "low";
}

void routeAuditCopies(CloudOutbox* outbox) { gAuditOutbox.store(outbox); }

void writeAuditEntry(store::Store& store, const AuditEntry& entry) {
  // The date comes from the store's clock, so a store opened with a fixed clock writes a
  // predictable date.
  const store::Record row = {
      {"date", store::toIsoString(store.clock().now())},
      {"action", entry.action},
      {"entityType", entry.entityType},
      {"entityId", entry.entityId},
      {"userName", entry.userName},
      {"details", "[" + std::string(severityOf(entry.action, entry.entityType)) + "] " + entry.text},
  };
  try {
    store.add("auditLogs", row);
  } catch (const std::exception& error) {
    logDebug("[Audit]", std::string("audit entry not written: ") + error.what());
  }
  try {
    sendCloudCopy(store, row);
  } catch (const std::exception& error) {
    logDebug("[Audit]", std::string("audit copy not sent: ") + error.what());
  }
}

}  // namespace kaveno::sync
