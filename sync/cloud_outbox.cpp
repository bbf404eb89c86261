/*
 * post appends to a bounded queue under the mutex. One worker thread takes rows in order and calls
 * the send function with the lock released. waitUntilIdle and the destructor coordinate with that
 * worker through the same condition variable and the sending_ and stopping_ flags.
 */
#include "sync/cloud_outbox.h"

#include <exception>

#include "store/log.h"

namespace kaveno::sync {

CloudOutbox::CloudOutbox(CloudClient& cloud, std::size_t capacity)
    : CloudOutbox([&cloud](const std::string& table, const nlohmann::json& row) { cloud.insert(table, row); },
                  cloud.config().configured(), capacity) {}

CloudOutbox::CloudOutbox(Send send, bool backendConfigured, std::size_t capacity)
    : send_(std::move(send)), configured_(backendConfigured), capacity_(capacity), worker_([this] { run(); }) {}

CloudOutbox::~CloudOutbox() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Rows not yet sent are dropped. join() then waits for a send already in progress.
    queue_.clear();
  }
  wake_.notify_all();
  worker_.join();
}

bool CloudOutbox::post(std::string table, nlohmann::json row) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= capacity_) return false;
    queue_.push_back({std::move(table), std::move(row)});
  }
  wake_.notify_all();
  return true;
}

void CloudOutbox::waitUntilIdle() {
  std::unique_lock lock(mutex_);
  // Also returns once stopping, so a waiter is not left blocked on a queue that will never drain.
  wake_.wait(lock, [this] { return (queue_.empty() && !sending_) || stopping_; });
}

void CloudOutbox::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Item item = std::move(queue_.front());
    queue_.pop_front();
    sending_ = true;
    // The send runs unlocked, so post never waits on the network.
    lock.unlock();
    try {
      send_(item.table, item.row);
    } catch (const std::exception& error) {
      // Only std::exception is caught. The row is logged and dropped, never retried.
      logDebug("[Sync]", "cloud insert into " + item.table + " dropped: " + error.what());
    }
    lock.lock();
    // Clearing sending_ and notifying lets waitUntilIdle see the idle state.
    sending_ = false;
    wake_.notify_all();
  }
}

}  // namespace kaveno::sync
