#pragma once
// A scratch shop for the treasury tests: an empty database whose clock the
// test moves, and a few helpers to put treasuries in it.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>

#include "money/treasury.h"
#include "store/store.h"
#include "store/store_test_fixture.h"
#include "store/user_error.h"
#include "sync/iso_time.h"

namespace kaveno::money::testing {

// The Arabic message an operation was refused with; empty when it went through.
inline std::string failureOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const UserError& error) {
    return error.what();
  }
  return "";
}

class SettableClock final : public store::Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return time_; }
  void set(std::string_view iso) { time_ = *sync::parseIsoTime(iso); }

 private:
  std::chrono::system_clock::time_point time_ = *sync::parseIsoTime("2026-12-16T09:00:00.000Z");
};

class TreasuryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store::StoreOptions options;
    options.clock = &clock;
    shop = store::Store::open(folder.file("shop.db"), options);
  }

  std::int64_t addTreasury(const std::string& name, double balance = 0, const std::string& type = "cash") {
    return shop->add("treasuries", Record{{"name", name}, {"type", type}, {"balance", balance}, {"isActive", true}});
  }

  double balance(std::int64_t treasuryId) { return balanceOf(*shop->get("treasuries", treasuryId)); }
  std::int64_t movementCount() { return shop->count("treasuryMovements"); }

  store::testing::ScratchFolder folder;
  SettableClock clock;
  std::unique_ptr<store::Store> shop;
};

}  // namespace kaveno::money::testing
