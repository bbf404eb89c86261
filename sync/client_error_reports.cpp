/*
 * Turns the interface's uncaught-error reports into client_errors rows and decides whether each
 * one may go. report first checks readiness without touching any state, then checks the
 * de-duplication key, the session count and the interval under mutex_, records the send, and calls
 * the sender only after releasing the lock. cutToUtf16Units bounds every text field and the key by
 * UTF-16 code units, using sequenceLength to step over whole UTF-8 characters.
 */
#include "sync/client_error_reports.h"

#include <algorithm>

namespace kaveno::sync {

namespace {

constexpr std::size_t kKeyLength = 250;
constexpr std::size_t kMessageLength = 1000;
constexpr std::size_t kStackLength = 4000;
constexpr std::size_t kContextLength = 250;
constexpr std::size_t kUserAgentLength = 400;

// Bytes of the UTF-8 sequence a lead byte starts (1 for a stray byte).
std::size_t sequenceLength(unsigned char lead) {
  // Four-byte leads are 0xF0–0xF7; leads of 0xF8 and above are treated as stray single bytes by
  // the next line, as are continuation bytes.
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::string_view outcomeName(ReportOutcome outcome) {
  switch (outcome) {
    case ReportOutcome::Sent: return "sent";
    case ReportOutcome::NotReady: return "not_ready";
    case ReportOutcome::TooSoon: return "too_soon";
    case ReportOutcome::Repeated: return "repeated";
    case ReportOutcome::SessionLimit: return "session_limit";
  }
  // Reached only for a value outside the enumerators.
  return "not_ready";
}

std::string cutToUtf16Units(std::string_view text, std::size_t units) {
  std::size_t pos = 0;
  std::size_t used = 0;
  while (pos < text.size()) {
    // The min keeps a sequence cut off at the end of the text from running past it; the truncated
    // tail then costs one unit.
    const std::size_t length = std::min(sequenceLength(static_cast<unsigned char>(text[pos])), text.size() - pos);
    // Characters outside the basic plane take a surrogate pair.
    const std::size_t cost = length == 4 ? 2 : 1;
    // Worked example: "a😀b" with units 2 uses 1 for "a", and the emoji's cost of 2 would make 3,
    // so the cut ends after "a".
    if (used + cost > units) break;
    used += cost;
    pos += length;
  }
  return std::string(text.substr(0, pos));
}

nlohmann::json clientErrorRow(const ClientErrorReport& report, const std::optional<std::string>& tenantId,
                              std::string_view appVersion) {
  return nlohmann::json{
      {"tenant_id", tenantId ? nlohmann::json(*tenantId) : nlohmann::json(nullptr)},
      {"message", cutToUtf16Units(report.message, kMessageLength)},
      {"stack", report.stack ? nlohmann::json(cutToUtf16Units(*report.stack, kStackLength)) : nlohmann::json(nullptr)},
      {"context", cutToUtf16Units(report.context, kContextLength)},
      {"user_agent", cutToUtf16Units(report.userAgent, kUserAgentLength)},
      {"app_version", appVersion},
  };
}

ClientErrorReports::ClientErrorReports(Send send, std::string appVersion, Now now)
    : send_(std::move(send)), appVersion_(std::move(appVersion)), now_(std::move(now)) {}

ReportOutcome ClientErrorReports::report(const ClientErrorReport& report, const ReportingConditions& conditions) {
  if (!conditions.configured || !conditions.online || !conditions.signedIn) return ReportOutcome::NotReady;
  // The key is cut to 250 units, so two messages that agree in their first 250 units of
  // "context::message" count as the same report.
  const std::string key = cutToUtf16Units(report.context + "::" + report.message, kKeyLength);
  {
    std::lock_guard lock(mutex_);
    // The checks run in this order: a repeat reports Repeated even after the session limit is
    // reached or within the interval.
    if (reported_.contains(key)) return ReportOutcome::Repeated;
    if (sent_ >= kMaxReportsPerSession) return ReportOutcome::SessionLimit;
    const auto now = now_();
    if (lastSentAt_ && now - *lastSentAt_ < kMinReportInterval) return ReportOutcome::TooSoon;
    // The report is counted before send_ runs, so an exception from send_ still leaves its key,
    // count and time recorded.
    reported_.insert(key);
    ++sent_;
    lastSentAt_ = now;
  }
  // The sender runs outside the lock, so a slow sender does not block other threads that are
  // reporting.
  send_(clientErrorRow(report, conditions.tenantId, appVersion_));
  return ReportOutcome::Sent;
}

std::chrono::milliseconds ClientErrorReports::waitBeforeNext() const {
  std::lock_guard lock(mutex_);
  if (!lastSentAt_) return std::chrono::milliseconds(0);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now_() - *lastSentAt_);
  // Worked example: 2,500 ms after the last send this returns 10,000 − 2,500 = 7,500 ms.
  return elapsed >= kMinReportInterval ? std::chrono::milliseconds(0) : kMinReportInterval - elapsed;
}

}  // namespace kaveno::sync
