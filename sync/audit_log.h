#pragma once
// The audit trail's one writer. Every audited action adds a local `auditLogs`
// row whose details start with the severity tag ("[critical] …"), and, when
// the backend is configured and this device belongs to a tenant, a copy in
// the cloud table audit_logs. The local table is never synchronised: each
// device keeps its own log, and the copies let the owner see them all.
//
// Neither write may disturb the audited operation: a failure to add the row
// or to send the copy is ignored (logged at debug level).

#include <string>
#include <string_view>

#include "store/record.h"

namespace kaveno::store {
class Store;
}

namespace kaveno::sync {

class CloudOutbox;

// "critical", "high", "medium" or "low": with k = "{action}:{entity type}",
// the first rule whose two words both occur in k decides.
std::string_view severityOf(std::string_view action, std::string_view entityType);

// Who the records name for automatic postings and for changes made without
// a signed-in name; records are read by people, in Arabic.
inline constexpr const char* kSystemActor = "النظام";

struct AuditEntry {
  std::string action;      // "delete", "update", "adjust", …
  std::string entityType;  // "sale", "product", "inventory", …
  store::Record entityId;  // the record's id (number or text); null for none
  std::string userName;    // the actor, kSystemActor for automatic postings
  std::string text;        // what happened, without the tag
};

// Where cloud copies go; null (the default, and in tests) sends none. Set once
// at start with the outbox of a configured backend, cleared before the
// outbox is destroyed.
void routeAuditCopies(CloudOutbox* outbox);

// Adds the entry on its own: call it after the audited operation's
// transaction has ended, never from inside one (the row must not be rolled
// back with the operation, and the operation's transaction does not name
// `auditLogs`).
void writeAuditEntry(store::Store& store, const AuditEntry& entry);

}  // namespace kaveno::sync
