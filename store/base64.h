#pragma once
// Standard Base64 (RFC 4648, with padding) over OpenSSL.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kaveno {

std::string base64Encode(std::span<const std::uint8_t> bytes);
// nullopt when the text is not valid Base64.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace kaveno
