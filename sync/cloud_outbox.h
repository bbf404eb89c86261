#pragma once
// Fire-and-forget cloud inserts (audit copies, client error reports): the
// caller hands over a row and carries on; one sender thread posts the rows
// in order. Nothing here is durable: rows still queued when the program ends
// are lost, and a row the cloud refuses or cannot be reached for is dropped
// (logged at debug level). Work that must reach the cloud goes through the
// sync queue instead.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "sync/cloud_client.h"

namespace kaveno::sync {

inline constexpr std::size_t kOutboxCapacity = 256;

class CloudOutbox {
 public:
  using Send = std::function<void(const std::string& table, const nlohmann::json& row)>;

  // Posts through `cloud.insert`; configured() follows the cloud's config.
  explicit CloudOutbox(CloudClient& cloud, std::size_t capacity = kOutboxCapacity);
  CloudOutbox(Send send, bool backendConfigured, std::size_t capacity = kOutboxCapacity);
  // Drops what is still queued and waits for a send in progress.
  ~CloudOutbox();
  CloudOutbox(const CloudOutbox&) = delete;
  CloudOutbox& operator=(const CloudOutbox&) = delete;

  bool configured() const { return configured_; }

  // Never blocks on the network. False when the queue is full (the row is
  // dropped: a burst must not grow memory without bound).
  bool post(std::string table, nlohmann::json row);

  // Returns once every row posted so far has been sent or dropped.
  void waitUntilIdle();

 private:
  struct Item {
    std::string table;
    nlohmann::json row;
  };

  void run();

  const Send send_;
  const bool configured_;
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a new row, the stop, or the end of a send
  std::deque<Item> queue_;        // guarded by mutex_
  bool sending_ = false;          // guarded by mutex_
  bool stopping_ = false;         // guarded by mutex_
  std::thread worker_;            // started last
};

}  // namespace kaveno::sync
