/*
 * Builds the cloud link: the client signs each call with the auth's access token, and the outbox
 * posts through the client. While a link exists, audit copies go into its outbox. The helpers read
 * readiness, build the error reporter and expose the client.
 */
#include "host/cloud_link.h"

#include <string>

#include "host/app_identity.h"
#include "host/host_context.h"
#include "sync/audit_log.h"

namespace kaveno::host {

CloudLink::CloudLink(const sync::CloudConfig& config, store::DeviceStorage& storage)
    : auth(config, storage), client(config, [this] { return auth.accessToken(); }), outbox(client) {
  sync::routeAuditCopies(&outbox);
}

// Audit copies stop being routed here before the outbox is destroyed.
CloudLink::~CloudLink() { sync::routeAuditCopies(nullptr); }

sync::ReportingConditions reportingConditions(HostContext& context) {
  sync::ReportingConditions conditions;
  conditions.configured = context.cloud.configured();
  conditions.online = context.sync && context.sync->state().online;
  conditions.signedIn = context.cloudLink && context.cloudLink->auth.current().has_value();
  return conditions;
}

std::shared_ptr<sync::ClientErrorReports> clientErrorReportsOf(HostContext& context) {
  return std::make_shared<sync::ClientErrorReports>(
      [&context](nlohmann::json row) {
        // The link is checked at each send because the reporter holds the context by reference;
        // with no link, nothing is posted.
        if (context.cloudLink) context.cloudLink->outbox.post("client_errors", std::move(row));
      },
      "v" + std::string(kVersion));
}

sync::CloudClient* cloudOf(HostContext& context) {
  if (!context.cloud.configured() || !context.cloudLink) return nullptr;
  return &context.cloudLink->client;
}

}  // namespace kaveno::host
