/*
 * Appends one entry per authentication event to a JSON array in device storage, keeping only the
 * newest kAuthJournalLength entries. Before it appends, it looks at the cloud session stored under
 * `sessionKey`, held either whole or as numbered pieces `key.0`, `key.1` and so on. It records
 * only how the session was stored, how many keys held it and its numeric expires_at.
 */
#include "access/auth_journal.h"

#include <nlohmann/json.hpp>

namespace kaveno::access {

namespace {

using nlohmann::json;

std::string pieceKey(std::string_view key, int index) { return std::string(key) + "." + std::to_string(index); }

}  // namespace

void journalAuth(store::DeviceStorage& storage, std::string_view sessionKey, std::string_view event,
                 std::string_view note, std::int64_t nowMs) {
  std::string tok = "no";
  json expiry = nullptr;
  int keyCount = 0;
  if (!sessionKey.empty()) {
    std::string whole;
    if (auto stored = storage.get(sessionKey)) {
      tok = "yes";
      keyCount = 1;
      whole = *stored;
    } else {
      // Pieces are read from index 0 until the first missing one, so a gap ends the scan; keyCount
      // ends up as the number of pieces joined.
      for (int index = 0; auto piece = storage.get(pieceKey(sessionKey, index)); ++index) {
        tok = "chunked";
        ++keyCount;
        whole += *piece;
      }
    }
    // The parse does not throw: text that is empty or not JSON leaves the expiry null and the
    // entry is still written.
    const json session = json::parse(whole, nullptr, false);
    if (session.is_object() && session.contains("expires_at") && session["expires_at"].is_number())
      expiry = session["expires_at"];
  }
  json entries = json::parse(storage.get(kAuthJournalKey).value_or("[]"), nullptr, false);
  if (!entries.is_array()) entries = json::array();
  entries.push_back(
      json{{"t", nowMs}, {"ev", event}, {"tok", tok}, {"exp", expiry}, {"note", note}, {"keyCount", keyCount}});
  // With 121 entries after the push, the first one is erased, which leaves the newest 120.
  if (entries.size() > kAuthJournalLength) entries.erase(entries.begin(), entries.end() - kAuthJournalLength);
  storage.set(kAuthJournalKey, entries.dump());
}

}  // namespace kaveno::access
