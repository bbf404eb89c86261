/*
 * A table-driven test of mergeIncoming. Each MergeCase gives a table, the cloud record, the
 * optional local record and the queued figure changes, and states the record the merge must
 * produce. One loop runs every case and compares the whole JSON, tagging a failure with the case's
 * name.
 */
#include "sync/merge_rules.h"

#include <gtest/gtest.h>

namespace kaveno::sync {
namespace {

using store::Record;

// expected is compared whole, so any field the merge wrongly adds, drops or keeps fails the case.
struct MergeCase {
  const char* name;
  const char* table;
  Record incoming;
  std::optional<Record> local;
  // Entries are written as {id, change}; only an entry whose id matches the incoming record moves
  // its figure, as the entries for ids 2 and 9 show.
  FigureChanges queued;
  Record expected;
};

Record json(const char* text) { return Record::parse(text); }

// Staff credentials from the cloud are stripped even with no local record, and one the local
// record lacks stays absent. A further-along local shift keeps only its status, endTime,
// endingCash and notes, so userName still comes from the cloud. An unknown status ranks below
// open. An http image replaces an inline one, and inline list entries are appended after the
// cloud's entries in local order.
TEST(MergeRules, EachTableKeepsWhatOnlyThisDeviceKnows) {
  // Queued {1, 10} lifts the cloud balance 1020 to 1030, while {2, 99} belongs to another
  // treasury. Cloud stock 15 with a queued -3 gives 12, not the local 7. A record lacking the
  // figure ends with 0 plus its changes, so a new treasury with {1, -50} reads -50. 12:00+02:00 is
  // 1714557600000 ms, so the local 1714557600001 is later and its fields stay. "00:00:00Z" and
  // "00:00:00.000Z" are equal, so the cloud copy wins.
  const MergeCase cases[] = {
      {"staff keeps the local PIN hash and password hash, never the cloud's", "staff",
       json(R"({"id":4,"name":"سامر","pinHash":"cloud-pin","password":"plain"})"),
       json(R"({"id":4,"name":"old","pinHash":"local-pin","passwordHash":"local-pw"})"), {},
       json(R"({"id":4,"name":"سامر","pinHash":"local-pin","passwordHash":"local-pw"})")},
      {"a new staff member arrives without any credential", "staff",
       json(R"({"id":5,"name":"ليلى","pinHash":"h","pinCode":"1234","passwordHash":"p","password":"x"})"),
       std::nullopt, {}, json(R"({"id":5,"name":"ليلى"})")},
      {"credentials the local record lacks are not taken from the cloud", "staff",
       json(R"({"id":6,"name":"n","pinCode":"9999","passwordHash":"cloud"})"), json(R"({"id":6,"name":"n"})"), {},
       json(R"({"id":6,"name":"n"})")},
      {"a treasury edited here later keeps its own fields but the cloud's balance", "treasuries",
       json(R"({"id":1,"name":"cloud","updatedAt":"2024-05-01T09:00:00.000Z","balance":1030})"),
       json(R"({"id":1,"name":"local","updatedAt":"2024-05-01T09:00:00.001Z","balance":1020})"), {},
       json(R"({"id":1,"name":"local","updatedAt":"2024-05-01T09:00:00.001Z","balance":1030})")},
      {"local milliseconds against cloud text compare as dates", "treasuries",
       json(R"({"id":1,"name":"cloud","updatedAt":"2024-05-01T12:00:00+02:00","balance":0})"),
       json(R"({"id":1,"name":"local","updatedAt":1714557600001,"balance":40})"), {},
       json(R"({"id":1,"name":"local","updatedAt":1714557600001,"balance":0})")},
      {"a newer cloud treasury is taken with the cloud's balance", "treasuries",
       json(R"({"id":1,"name":"cloud","updatedAt":"2024-05-02T00:00:00.000Z","balance":60})"),
       json(R"({"id":1,"name":"local","updatedAt":"2024-05-01T00:00:00.000Z","balance":75.5})"), {},
       json(R"({"id":1,"name":"cloud","updatedAt":"2024-05-02T00:00:00.000Z","balance":60})")},
      {"equal edit times take the cloud copy; a missing balance counts as 0", "treasuries",
       json(R"({"id":1,"name":"cloud","updatedAt":"2024-05-01T00:00:00Z"})"),
       json(R"({"id":1,"name":"local","updatedAt":"2024-05-01T00:00:00.000Z","balance":9})"), {},
       json(R"({"id":1,"name":"cloud","updatedAt":"2024-05-01T00:00:00Z","balance":0})")},
      {"movements still queued here add to the cloud's balance, whichever copy is newer", "treasuries",
       json(R"({"id":1,"name":"cloud","updatedAt":"2024-05-01T00:00:00.000Z","balance":1020})"),
       json(R"({"id":1,"name":"local","updatedAt":"2024-05-03T00:00:00.000Z","balance":1010})"), {{1, 10}, {2, 99}},
       json(R"({"id":1,"name":"local","updatedAt":"2024-05-03T00:00:00.000Z","balance":1030})")},
      {"a treasury new to this device takes the cloud's balance and its queued movements", "treasuries",
       json(R"({"id":1,"name":"cloud"})"), std::nullopt, {{1, -50}}, json(R"({"id":1,"name":"cloud","balance":-50})")},
      {"a shift closed here is not reopened by an open cloud copy", "shifts",
       json(R"({"id":3,"userName":"cloud","status":"open","notes":"cloud note"})"),
       json(R"({"id":3,"userName":"local","status":"closed","endTime":"2024-05-01T18:00:00.000Z","endingCash":120,"notes":"counted"})"),
       {},
       json(R"({"id":3,"userName":"cloud","status":"closed","notes":"counted","endTime":"2024-05-01T18:00:00.000Z","endingCash":120})")},
      {"pending review outranks open, and a missing local note stays missing", "shifts",
       json(R"({"id":3,"status":"open","notes":"cloud note","endingCash":5})"),
       json(R"({"id":3,"status":"pending_review","endingCash":80})"), {},
       json(R"({"id":3,"status":"pending_review","endingCash":80})")},
      {"a shift closed in the cloud closes the local one", "shifts",
       json(R"({"id":3,"status":"closed","endingCash":90})"), json(R"({"id":3,"status":"pending_review","endingCash":80})"),
       {}, json(R"({"id":3,"status":"closed","endingCash":90})")},
      {"an unknown local status ranks below open", "shifts", json(R"({"id":3,"status":"open"})"),
       json(R"({"id":3,"status":"suspended","notes":"x"})"), {}, json(R"({"id":3,"status":"open"})")},
      {"a product keeps its inline image when the cloud has none", "products",
       json(R"({"id":8,"name":"شاي","stock":10})"), json(R"({"id":8,"name":"old","image":"data:image/png;base64,AA","stock":3})"),
       {}, json(R"({"id":8,"name":"شاي","stock":10,"image":"data:image/png;base64,AA"})")},
      {"an uploaded image replaces the local inline one", "products",
       json(R"({"id":8,"image":"https://img.example/8.png"})"), json(R"({"id":8,"image":"data:image/png;base64,AA"})"), {},
       json(R"({"id":8,"image":"https://img.example/8.png","stock":0})")},
      {"local inline images missing from the cloud list are appended", "products",
       json(R"({"id":8,"images":["https://img.example/b.png"]})"),
       json(R"({"id":8,"images":["https://img.example/a.png","data:image/png;base64,AA","data:image/png;base64,BB"]})"), {},
       json(R"({"id":8,"images":["https://img.example/b.png","data:image/png;base64,AA","data:image/png;base64,BB"],"stock":0})")},
      {"inline images make a list when the cloud has none", "products", json(R"({"id":8})"),
       json(R"({"id":8,"images":["data:image/png;base64,AA"]})"), {},
       json(R"({"id":8,"images":["data:image/png;base64,AA"],"stock":0})")},
      {"queued stock movements add to the cloud's stock", "products", json(R"({"id":8,"stock":10})"),
       json(R"({"id":8,"stock":7})"), {{8, -3}}, json(R"({"id":8,"stock":7})")},
      {"the cloud's stock brings the other devices' movements", "products", json(R"({"id":8,"stock":15})"),
       json(R"({"id":8,"stock":7})"), {{8, -3}}, json(R"({"id":8,"stock":12})")},
      {"another product's movements do not change this stock", "products", json(R"({"id":8,"stock":10})"),
       json(R"({"id":8,"stock":7})"), {{9, -3}}, json(R"({"id":8,"stock":10})")},
      {"other tables take the cloud copy whole", "sales", json(R"({"id":2,"total":50})"),
       json(R"({"id":2,"total":40,"note":"local only"})"), {}, json(R"({"id":2,"total":50})")},
  };
  // EXPECT_EQ rather than ASSERT_EQ, so one failing case does not hide the rest. c.incoming is
  // const, so each call receives a copy of it.
  for (const MergeCase& c : cases) {
    EXPECT_EQ(mergeIncoming(c.table, c.incoming, c.local, c.queued), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kaveno::sync
