#pragma once
// Reports of the interface's uncaught errors, sent to the cloud table
// client_errors so that faults seen in shops reach the developers. The limits
// keep an interface stuck in an error loop from flooding the table: only with
// a configured backend, online and signed in; one report per distinct
// context and message; at least 10 seconds apart; at most 25 per program
// session. A report held back because the cloud is not ready does not count,
// so the interface can offer it again later.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kaveno::sync {

inline constexpr std::size_t kMaxReportsPerSession = 25;
inline constexpr std::chrono::milliseconds kMinReportInterval{10'000};

struct ClientErrorReport {
  std::string message;
  std::optional<std::string> stack;
  std::string context;  // "window.onerror", "unhandledrejection", "ErrorBoundary"
  std::string userAgent;
};

// The cloud as the reporter sees it at the moment of a report.
struct ReportingConditions {
  bool configured = false;
  bool online = false;
  bool signedIn = false;
  std::optional<std::string> tenantId;  // the row's tenant_id (null without one)
};

enum class ReportOutcome {
  Sent,          // handed to the sender
  NotReady,      // not configured, offline or signed out: offer it again later
  TooSoon,       // within 10 s of the last one: offer it again later
  Repeated,      // this context and message were reported already
  SessionLimit,  // 25 reports in this program session
};

std::string_view outcomeName(ReportOutcome outcome);  // "sent", "not_ready", …

// The first `units` UTF-16 code units of UTF-8 text, as the interface's
// String.slice counts them, never splitting a character.
std::string cutToUtf16Units(std::string_view text, std::size_t units);

// The client_errors row: tenant_id, message (1,000), stack (4,000, or null),
// context (250), user_agent (400), app_version.
nlohmann::json clientErrorRow(const ClientErrorReport& report, const std::optional<std::string>& tenantId,
                              std::string_view appVersion);

// The once-per-program-session limits and the hand-over to the sender.
// Thread-safe.
class ClientErrorReports {
 public:
  using Send = std::function<void(nlohmann::json row)>;
  using Now = std::function<std::chrono::steady_clock::time_point()>;

  ClientErrorReports(Send send, std::string appVersion, Now now = &std::chrono::steady_clock::now);

  ReportOutcome report(const ClientErrorReport& report, const ReportingConditions& conditions);

  // How long until a report would no longer be TooSoon (zero when it would
  // not be now).
  std::chrono::milliseconds waitBeforeNext() const;

 private:
  const Send send_;
  const std::string appVersion_;
  const Now now_;
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> reported_;                       // guarded by mutex_
  std::size_t sent_ = 0;                                              // guarded by mutex_
  std::optional<std::chrono::steady_clock::time_point> lastSentAt_;   // guarded by mutex_
};

}  // namespace kaveno::sync
