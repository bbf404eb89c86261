#pragma once
// withDbTimeout: runs a save against a deadline (10 s unless told otherwise).
// Waiting on another program's lock and running SQL past the deadline both
// end the operation with DbTimeoutError ("db_timeout"); the transaction it was
// in rolls back, so a save that timed out has written nothing and a retry
// cannot save twice. Plain C++ work inside the operation is not interrupted:
// the deadline is checked whenever the store waits or runs SQL.

#include <chrono>
#include <optional>
#include <utility>

#include "store/store.h"

namespace kaveno::store {

class DeadlineScope {
 public:
  DeadlineScope(Store& store, std::chrono::milliseconds limit);
  ~DeadlineScope();
  DeadlineScope(const DeadlineScope&) = delete;
  DeadlineScope& operator=(const DeadlineScope&) = delete;

 private:
  Store& store_;
  std::optional<std::chrono::steady_clock::time_point> previous_;
};

template <class Operation>
decltype(auto) withDbTimeout(Store& store, Operation&& operation,
                             std::chrono::milliseconds limit = kDbTimeout) {
  DeadlineScope deadline(store, limit);
  return std::forward<Operation>(operation)();
}

}  // namespace kaveno::store
