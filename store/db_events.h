#pragma once
// The two reasons a program stops using its database because of another
// program on the same file:
//   "stale":   another program upgraded the schema past this build's;
//   "blocked": this program must upgrade, and an older program still has the
//              database open (the upgrade waits until it lets go).
// Only the first reason raised in this process is kept and announced; the
// interface covers the window with the matching dialog.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kaveno::store {

inline constexpr std::string_view kDbStale = "stale";
inline constexpr std::string_view kDbBlocked = "blocked";

// Called with "stale" or "blocked". "blocked" comes on the thread opening the
// store; "stale" on the store's background thread.
using DbEventCallback = std::function<void(std::string_view reason)>;

std::optional<std::string> getDbBlockedReason();

// Records `reason` if it is the first one; true when it was (and so must be
// announced).
bool recordDbBlockedReason(std::string_view reason);

}  // namespace kaveno::store
