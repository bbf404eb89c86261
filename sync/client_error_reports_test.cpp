/*
 * Tests for the client-error reporter and its row builder, driven by a fixture that records every
 * row handed to the sender and supplies a clock the tests move by hand. The step table feeds
 * reports in sequence and checks each outcome, so later steps depend on the state left by earlier
 * ones. Other tests cover the 25-report limit, the countdown of waitBeforeNext, the field lengths
 * of a row and UTF-16 cutting.
 */
#include "sync/client_error_reports.h"

#include <gtest/gtest.h>

#include <vector>

namespace kaveno::sync {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

const ReportingConditions kReady{true, true, true, "tenant-1"};

class ClientErrorReportsTest : public ::testing::Test {
 protected:
  ClientErrorReport error(const std::string& message, const std::string& context = "window.onerror") {
    return {message, std::nullopt, context, "WebKit"};
  }

  // The clock starts at an arbitrary 1,000 s and only moves when a test adds to it.
  Clock::time_point now = Clock::time_point(seconds(1000));
  std::vector<nlohmann::json> sent;
  // The sender only records rows, so sent.size() counts exactly the reports that returned Sent.
  ClientErrorReports reports{[this](nlohmann::json row) { sent.push_back(std::move(row)); }, "v0.1.25",
                             [this] { return now; }};
};

TEST_F(ClientErrorReportsTest, EachLimitHoldsBackWhatItShould) {
  struct Step {
    const char* name;
    seconds advance;
    ClientErrorReport report;
    ReportingConditions conditions;
    ReportOutcome expected;
  };
  const std::string head(300, 'x');
  // Trace: "a" is sent at 1,000 s; "b" is refused at 1,009 s and sent at 1,010 s, because exactly
  // 10 s is not too soon; the ErrorBoundary "a" is sent at 1,070 s; head+"1" is sent at 1,080 s.
  const Step steps[] = {
      {"not configured", seconds(0), error("a"), {false, true, true, {}}, ReportOutcome::NotReady},
      {"offline", seconds(0), error("a"), {true, false, true, {}}, ReportOutcome::NotReady},
      {"signed out", seconds(0), error("a"), {true, true, false, {}}, ReportOutcome::NotReady},
      {"ready: the held-back report was not counted", seconds(0), error("a"), kReady, ReportOutcome::Sent},
      {"within 10 s of the last", seconds(9), error("b"), kReady, ReportOutcome::TooSoon},
      {"10 s later, the report held back as too soon goes", seconds(1), error("b"), kReady, ReportOutcome::Sent},
      {"the same context and message", seconds(60), error("a"), kReady, ReportOutcome::Repeated},
      {"the same message in another context", seconds(0), error("a", "ErrorBoundary"), kReady,
       ReportOutcome::Sent},
      {"a long message", seconds(10), error(head + "1"), kReady, ReportOutcome::Sent},
      {"equal in the first 250 characters of the key", seconds(10), error(head + "2"), kReady,
       ReportOutcome::Repeated},
  };
  // The steps share one reporter and one clock, so reordering them changes the expected outcomes.
  for (const auto& step : steps) {
    now += step.advance;
    EXPECT_EQ(reports.report(step.report, step.conditions), step.expected) << step.name;
  }
  // Four Sent steps: the three NotReady steps left nothing counted, and the TooSoon and Repeated
  // steps sent nothing.
  EXPECT_EQ(sent.size(), 4u);
}

TEST_F(ClientErrorReportsTest, AtMost25ReportsPerProgramSession) {
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(reports.report(error("failure " + std::to_string(i)), kReady), ReportOutcome::Sent) << i;
    // Advancing exactly the minimum interval keeps every one of the 25 reports clear of TooSoon,
    // so only the session limit can stop the 26th.
    now += seconds(10);
  }
  EXPECT_EQ(reports.report(error("failure 25"), kReady), ReportOutcome::SessionLimit);
  ASSERT_EQ(sent.size(), 25u);
  // The refused 26th report never reached the sender.
  EXPECT_EQ(sent.back()["message"], "failure 24");
}

TEST_F(ClientErrorReportsTest, TheWaitBeforeTheNextReportCountsDownFromTheLastOne) {
  EXPECT_EQ(reports.waitBeforeNext(), std::chrono::milliseconds(0));
  reports.report(error("a"), kReady);
  now += std::chrono::milliseconds(2500);
  EXPECT_EQ(reports.waitBeforeNext(), std::chrono::milliseconds(7500));
  // After a further 8 s, 10.5 s have passed since the send, which is past the interval, so the
  // wait is zero.
  now += seconds(8);
  EXPECT_EQ(reports.waitBeforeNext(), std::chrono::milliseconds(0));
}

TEST(ClientErrorRow, FillsAndCutsEveryField) {
  // ASCII text costs one unit per byte, so each field's cut equals its limit in bytes.
  const ClientErrorReport report{std::string(1500, 'm'), std::string(5000, 's'), "ErrorBoundary",
                                 std::string(600, 'u')};
  EXPECT_EQ(clientErrorRow(report, "tenant-1", "v0.1.25"), (nlohmann::json{{"tenant_id", "tenant-1"},
                                                                            {"message", std::string(1000, 'm')},
                                                                            {"stack", std::string(4000, 's')},
                                                                            {"context", "ErrorBoundary"},
                                                                            {"user_agent", std::string(400, 'u')},
                                                                            {"app_version", "v0.1.25"}}));
  // Without a tenant or a stack, both columns are JSON null, not empty strings.
  const auto bare = clientErrorRow({"db_timeout", std::nullopt, "unhandledrejection", ""}, std::nullopt, "v0.1.25");
  EXPECT_TRUE(bare["tenant_id"].is_null());
  EXPECT_TRUE(bare["stack"].is_null());
}

TEST(ClientErrorRow, CutsCountUtf16UnitsAndNeverSplitACharacter) {
  struct Case {
    std::string text;
    std::size_t units;
    std::string expected;
  };
  const Case cases[] = {
      {"abc", 2, "ab"},
      {"خطأ في الحفظ", 3, "خطأ"},          // two-byte letters count one unit each
      {"a😀b", 3, "a😀"},                  // an emoji is a surrogate pair: two units
      {"a😀b", 2, "a"},                    // half a pair is never kept
      {"€€", 1, "€"},                      // three-byte characters count one
      {"short", 250, "short"},
  };
  for (const auto& c : cases) EXPECT_EQ(cutToUtf16Units(c.text, c.units), c.expected) << c.text;
}

}  // namespace
}  // namespace kaveno::sync
