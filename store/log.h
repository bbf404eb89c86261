#pragma once
// Log lines of the program: a bracketed area tag ("[Sync]", "[desktop]") and a
// message on standard error. Debug lines appear only when KAVENO_DEBUG is set.

#include <string_view>

namespace kaveno {

void logLine(std::string_view tag, std::string_view message);
void logDebug(std::string_view tag, std::string_view message);

}  // namespace kaveno
