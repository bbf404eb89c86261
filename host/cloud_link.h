#pragma once
// The program's own cloud calls beside the sync engine: the audit copies and
// the interface's error reports go out through one outbox, signed with the
// session this device keeps.

#include <functional>
#include <memory>

#include "store/device_storage.h"
#include "sync/client_error_reports.h"
#include "sync/cloud_client.h"
#include "sync/cloud_config.h"
#include "sync/cloud_outbox.h"
#include "sync/cloud_session.h"

namespace kaveno::host {

struct HostContext;

struct CloudLink {
  // Routes audit copies into the outbox for as long as the link lives.
  CloudLink(const sync::CloudConfig& config, store::DeviceStorage& storage);
  ~CloudLink();
  CloudLink(const CloudLink&) = delete;
  CloudLink& operator=(const CloudLink&) = delete;

  sync::CloudAuth auth;
  sync::CloudClient client;
  sync::CloudOutbox outbox;  // last: its thread stops before the client goes
};

// The link's client when the backend is configured and the link exists;
// null otherwise (offline only).
sync::CloudClient* cloudOf(HostContext& context);

// The cloud as an error report sees it now: configured, the engine online,
// a session stored on the device.
sync::ReportingConditions reportingConditions(HostContext& context);

// The program session's reporter: rows go into the link's outbox, with this
// build's version ("v0.1.25"); without a link they are held back.
std::shared_ptr<sync::ClientErrorReports> clientErrorReportsOf(HostContext& context);

}  // namespace kaveno::host
