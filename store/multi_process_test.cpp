// Two programs on one database file: schema upgrades ("stale", "blocked")
// and saves that wait on another program's write (withDbTimeout). Each
// program is a forked process; the reasons raised are per process, so they
// are read inside the children and reported over pipes.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "store/db_timeout.h"
#include "store/store.h"
#include "store/store_test_fixture.h"

namespace kaveno::store {
namespace {

using namespace std::chrono_literals;
using testing::LinePipe;
using testing::RawDatabase;
using testing::ScratchFolder;
using testing::runInChild;
using testing::waitForChild;

std::string reasonText() { return getDbBlockedReason().value_or("none"); }

// Keeps using the store until it reports "stale" (or gives up after a while).
int useUntilStale(Store& store, LinePipe& out) {
  for (int attempt = 0; attempt < 400; ++attempt) {
    try {
      store.count("sales");
    } catch (const DbStaleError&) {
      out.send("stale-error " + reasonText());
      return 0;
    }
    std::this_thread::sleep_for(25ms);
  }
  out.send("never stale");
  return 1;
}

class TwoProgramsTest : public ::testing::Test {
 protected:
  TwoProgramsTest() {
    Store::open(file(), StoreOptions{.schemaVersion = 62});  // the older build's database
  }
  std::filesystem::path file() const { return folder_.file("shop.db"); }

  ScratchFolder folder_;
};

TEST_F(TwoProgramsTest, AnUpgradeByANewerProgramMakesTheOlderOneStale) {
  LinePipe fromOld;
  LinePipe toOld;
  const pid_t old = runInChild([&] {
    auto store = Store::open(file(), StoreOptions{.schemaVersion = 62, .onDbEvent = [&](std::string_view reason) {
                                                    fromOld.send("event " + std::string(reason));
                                                  }});
    fromOld.send("ready");
    toOld.receive();  // the newer program has opened
    return useUntilStale(*store, fromOld);
  });
  ASSERT_EQ(fromOld.receive(), "ready");

  LinePipe fromNew;
  const pid_t newer = runInChild([&] {
    auto store = Store::open(file());
    store->add("sales", Record{{"total", 1}});
    fromNew.send("opened " + std::to_string(store->version()) + " " + std::to_string(store->count("sales")));
    return 0;
  });
  EXPECT_EQ(fromNew.receive(), "opened 66 1");
  EXPECT_EQ(waitForChild(newer), 0);
  toOld.send("go");

  // The event comes from the store's background thread, the error from the
  // program's own: their order is free.
  std::set<std::string> said;
  for (int line = 0; line < 2; ++line) said.insert(fromOld.receive().value_or("nothing"));
  EXPECT_EQ(said, (std::set<std::string>{"event stale", "stale-error stale"}));
  EXPECT_EQ(waitForChild(old), 0);
  EXPECT_EQ(RawDatabase(file()).scalar("PRAGMA user_version"), "66");
}

TEST_F(TwoProgramsTest, AnUpgradeWaitsForAnOlderProgramInTheMiddleOfASale) {
  LinePipe fromOld;
  LinePipe toOld;
  const pid_t old = runInChild([&] {
    auto store = Store::open(file(), StoreOptions{.schemaVersion = 62});
    store->transaction({"sales"}, [&] {
      store->add("sales", Record{{"total", 5}});
      fromOld.send("selling");
      toOld.receive();  // the sale is still open
    });
    return useUntilStale(*store, fromOld);
  });
  ASSERT_EQ(fromOld.receive(), "selling");

  LinePipe fromNew;
  const pid_t newer = runInChild([&] {
    auto store = Store::open(file(), StoreOptions{.onDbEvent = [&](std::string_view reason) {
                                        fromNew.send("event " + std::string(reason));
                                      }});
    fromNew.send("opened " + std::to_string(store->version()) + " " + std::to_string(store->count("sales")) +
                 " " + reasonText());
    return 0;
  });
  // The newer program says it is blocked before it can open; the older one
  // finishes its sale, lets go, and the upgrade completes with the sale in it.
  EXPECT_EQ(fromNew.receive(), "event blocked");
  toOld.send("go");
  EXPECT_EQ(fromNew.receive(), "opened 66 1 blocked");
  EXPECT_EQ(fromOld.receive(), "stale-error stale");
  EXPECT_EQ(waitForChild(newer), 0);
  EXPECT_EQ(waitForChild(old), 0);
}

TEST_F(TwoProgramsTest, AnOlderProgramCannotOpenANewerDatabase) {
  Store::open(file());  // upgraded to 66
  LinePipe out;
  const pid_t old = runInChild([&] {
    try {
      Store::open(file(), StoreOptions{.schemaVersion = 62});
      out.send("opened");
    } catch (const DbStaleError& error) {
      out.send(std::string("refused ") + reasonText());
    }
    return 0;
  });
  EXPECT_EQ(out.receive(), "refused stale");
  EXPECT_EQ(waitForChild(old), 0);
}

class DbTimeoutTest : public ::testing::Test {
 protected:
  DbTimeoutTest() { Store::open(file()); }
  std::filesystem::path file() const { return folder_.file("shop.db"); }

  ScratchFolder folder_;
};

TEST_F(DbTimeoutTest, ASaveBlockedByAnotherProgramGivesUpHavingWrittenNothing) {
  LinePipe fromOther;
  LinePipe toOther;
  const pid_t other = runInChild([&] {
    auto store = Store::open(file());
    store->transaction({"sales"}, [&] {
      store->add("sales", Record{{"total", 1}});
      fromOther.send("writing");
      toOther.receive();
    });
    return 0;
  });
  ASSERT_EQ(fromOther.receive(), "writing");

  auto store = Store::open(file(), StoreOptions{.busyTimeout = 200ms});
  const auto save = [&] {
    store->transaction({"sales", "inventoryMovements"}, [&] {
      const RecordId sale = store->add("sales", Record{{"total", 2}});
      store->add("inventoryMovements", Record{{"referenceId", sale}});
    });
  };
  struct Case {
    const char* what;
    std::function<void()> attempt;
  };
  const Case cases[] = {
      {"withDbTimeout", [&] { withDbTimeout(*store, save, 300ms); }},
      {"the store's own wait", save},
  };
  for (const Case& c : cases) {
    try {
      c.attempt();
      ADD_FAILURE() << c.what << ": the save went through a held lock";
    } catch (const DbTimeoutError& error) {
      EXPECT_STREQ(error.what(), "db_timeout") << c.what;
    }
    EXPECT_EQ(store->count("sales") + store->count("inventoryMovements") + store->count("syncQueue"), 0)
        << c.what;
  }

  toOther.send("done");
  EXPECT_EQ(waitForChild(other), 0);
  withDbTimeout(*store, save);  // the retry saves once
  EXPECT_EQ(store->count("sales"), 2);
  EXPECT_EQ(store->count("inventoryMovements"), 1);
  EXPECT_EQ(store->count("syncQueue"), 3);
}

TEST_F(DbTimeoutTest, ASaveThatRunsPastItsDeadlineRollsBackWhole) {
  auto store = Store::open(file());
  EXPECT_THROW(withDbTimeout(
                   *store,
                   [&] {
                     store->transaction({"sales", "inventoryMovements"}, [&] {
                       const RecordId sale = store->add("sales", Record{{"total", 2}});
                       std::this_thread::sleep_for(80ms);  // stands for slow work between writes
                       store->add("inventoryMovements", Record{{"referenceId", sale}});
                     });
                   },
                   20ms),
               DbTimeoutError);
  EXPECT_EQ(store->count("sales") + store->count("inventoryMovements") + store->count("syncQueue"), 0);
  store->add("sales", Record{{"total", 3}});  // the deadline ended with its scope
  EXPECT_EQ(store->count("sales"), 1);
}

}  // namespace
}  // namespace kaveno::store
