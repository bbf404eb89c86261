#pragma once
// The content security policy every HTML page of the interface is served with.

#include <span>
#include <string>
#include <string_view>

namespace kaveno::host {

// The policy compiled into the program: directives in a fixed order, the host
// names taken from the deployment settings. Built once; never changes.
std::string_view compiledPolicy();

// Appends sources to one directive ("script-src", "style-src") with a single
// insertion, however many sources there are. A directive the policy lacks is
// added at its end.
void addPolicySources(std::string& policy, std::string_view directive, std::span<const std::string_view> sources);

// 128 random bits in Base64 for one response's nonce; empty if the system
// could not supply random bytes (a guessable nonce would defeat its purpose).
std::string freshNonce();

}  // namespace kaveno::host
