/*
 * Tests CloudOutbox with a sender lambda that records each row it receives. The first test blocks
 * the sender on its first row and checks that posts still return at once, and that with a capacity
 * of 3 the fifth row is refused. The second test checks that a sender which throws loses only that
 * row and later rows still go. waitUntilIdle lets each test read what was sent after the queue has
 * drained.
 */
#include "sync/cloud_outbox.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace kaveno::sync {
namespace {

TEST(CloudOutbox, APostNeverWaitsForTheCloudAndAFullQueueDropsTheNewRow) {
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex mutex;
  std::vector<int> sent;  // guarded by mutex
  bool first = true;
  CloudOutbox outbox(
      [&](const std::string&, const nlohmann::json& row) {
        if (first) {
          first = false;
          started.set_value();
          released.wait();  // the cloud hangs
        }
        std::lock_guard lock(mutex);
        sent.push_back(row["n"].get<int>());
      },
      true, /*capacity=*/3);

  ASSERT_TRUE(outbox.post("client_errors", {{"n", 0}}));
  // Waiting here makes sure row 0 has left the queue before rows 1 to 3 are posted, so the
  // capacity of 3 counts only those three and row 4 is the one refused.
  started.get_future().wait();
  // Row 0 is being sent; three more fit, the fifth does not.
  for (int n = 1; n <= 3; ++n) EXPECT_TRUE(outbox.post("client_errors", {{"n", n}}));
  EXPECT_FALSE(outbox.post("client_errors", {{"n", 4}}));
  release.set_value();
  outbox.waitUntilIdle();
  std::lock_guard lock(mutex);
  EXPECT_EQ(sent, (std::vector<int>{0, 1, 2, 3}));
}

TEST(CloudOutbox, AFailedSendIsDroppedAndTheNextRowStillGoes) {
  std::vector<std::string> sent;
  CloudOutbox outbox(
      [&](const std::string& table, const nlohmann::json&) {
        // The outbox is expected to swallow this throw; the test then checks that only the later
        // client_errors row was recorded.
        if (table == "audit_logs") throw std::runtime_error("401");
        sent.push_back(table);
      },
      true);
  outbox.post("audit_logs", nlohmann::json::object());
  outbox.post("client_errors", nlohmann::json::object());
  outbox.waitUntilIdle();
  EXPECT_EQ(sent, std::vector<std::string>{"client_errors"});
}

}  // namespace
}  // namespace kaveno::sync
