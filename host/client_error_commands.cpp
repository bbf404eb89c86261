/*
 * Registers the open "clientErrors.report" command. Its handler builds a report from the
 * interface's fields and takes the cloud conditions from the readiness callback. It sets the
 * tenant from the device's sync identity and lets the shared reporter decide. The answer names the
 * outcome and gives a wait only for too_soon.
 */
#include "host/client_error_commands.h"

#include <string>

#include "host/command_registry.h"
#include "host/host_context.h"
#include "store/field_input.h"
#include "store/session_context.h"
#include "store/user_error.h"

namespace kaveno::host {

using nlohmann::json;

namespace {

// No tenant is given when there is no store, no stored sync identity, or an empty tenant id.
std::optional<std::string> tenantOf(HostContext& host) {
  if (!host.store) return std::nullopt;
  const auto identity = store::syncIdentity(host.store->deviceStorage());
  if (!identity || identity->tenantId.empty()) return std::nullopt;
  return identity->tenantId;
}

// Only message, context, stack and user_agent are copied, so any tenant_id or app_version sent by
// the interface is dropped. Stack is declared Any, so its type is checked here, and a null stack
// counts as absent.
sync::ClientErrorReport reportOf(const json& args) {
  sync::ClientErrorReport report;
  report.message = args.at("message").get<std::string>();
  report.context = args.at("context").get<std::string>();
  if (args.contains("stack") && !args.at("stack").is_null()) {
    if (!args.at("stack").is_string()) store::refuseInvalidField("stack");
    report.stack = args.at("stack").get<std::string>();
  }
  if (args.contains("user_agent")) report.userAgent = args.at("user_agent").get<std::string>();
  return report;
}

}  // namespace

void registerClientErrorCommands(CommandRegistry& registry, std::shared_ptr<sync::ClientErrorReports> reports,
                                 CloudReadiness readiness) {
  // Open to every caller: an error may happen on any page, before sign-in
  // included; the limits decide what reaches the cloud.
  registry.add({"clientErrors.report",
                "",
                {{"message", ArgType::String},
                 {"context", ArgType::String},
                 {"stack", ArgType::Any, false},
                 {"user_agent", ArgType::String, false}},
                [reports, readiness](const json& args, CommandContext& context) {
                  const auto report = reportOf(args);
                  // Without a callback every condition keeps its default; whatever the callback
                  // returns, the tenant is always replaced by the device's.
                  sync::ReportingConditions conditions = readiness ? readiness() : sync::ReportingConditions{};
                  conditions.tenantId = tenantOf(context.host);
                  const auto outcome = reports->report(report, conditions);
                  const auto wait =
                      outcome == sync::ReportOutcome::TooSoon ? reports->waitBeforeNext().count() : 0;
                  return json{{"outcome", std::string(sync::outcomeName(outcome))}, {"retryInMs", wait}};
                }});
}

}  // namespace kaveno::host
