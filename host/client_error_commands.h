#pragma once
// "clientErrors.report": the interface hands over one report of an uncaught
// error (fields message, context, stack, user_agent, as its queue keeps
// them); the host fills tenant_id and app_version itself, applies the limits
// of sync/client_error_reports.h and sends the row through the cloud outbox.
// The answer {outcome, retryInMs} tells the interface whether to keep the
// report: "not_ready" and "too_soon" mean "offer it again later".

#include <functional>
#include <memory>

#include "sync/client_error_reports.h"

namespace kaveno::host {

class CommandRegistry;

// Whether the cloud is configured, the device online and a user signed in;
// the tenant is read from the device's session context by the command.
using CloudReadiness = std::function<sync::ReportingConditions()>;

void registerClientErrorCommands(CommandRegistry& registry, std::shared_ptr<sync::ClientErrorReports> reports,
                                 CloudReadiness readiness);

}  // namespace kaveno::host
