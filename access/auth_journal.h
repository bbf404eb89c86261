#pragma once
// The authentication journal: the last 120 sign-in, session and sign-out
// events of this device, for diagnosing "I was signed out" reports. Entries
// name the event and describe the stored cloud session (present, split into
// pieces, its expiry); tokens themselves never enter it.

#include <cstdint>
#include <string>
#include <string_view>

#include "store/device_storage.h"

namespace kaveno::access {

inline constexpr std::string_view kAuthJournalKey = "kaveno_auth_journal";
inline constexpr std::size_t kAuthJournalLength = 120;

// Appends {t, ev, tok, exp, note, keyCount}; `sessionKey` is the cloud
// session's storage key ("sb-{project}-auth-token"), empty without a cloud.
void journalAuth(store::DeviceStorage& storage, std::string_view sessionKey, std::string_view event,
                 std::string_view note, std::int64_t nowMs);

}  // namespace kaveno::access
