#pragma once
// The shape of an e-mail address, checked in one linear pass with a length
// bound: outside text never meets a backtracking pattern engine, which
// recurses once per character and overflows the stack on a long address.
// Header-only, so the cloud server checks addresses the same way.

#include <cstddef>
#include <string_view>

namespace kaveno::store {

inline constexpr std::size_t kMaxEmailLength = 254;

namespace email_detail {
inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace email_detail

// Non-blank text, "@", non-blank text, ".", non-blank text, where the parts
// may hold further "@" (what the sign-in screen takes for an address rather
// than a user name).
inline bool isEmailIdentifier(std::string_view text) {
  if (text.size() > kMaxEmailLength) return false;
  for (const char c : text) {
    if (email_detail::isSpace(c)) return false;
  }
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  const std::size_t dot = text.find('.', at + 2);
  return dot != std::string_view::npos && dot + 1 < text.size();
}

// One "@" between a non-empty name and a domain with a "." inside it, no
// blanks anywhere.
inline bool looksLikeEmail(std::string_view text) {
  return text.find('@') == text.rfind('@') && isEmailIdentifier(text);
}

// The address a staff login without an e-mail username is known by:
// "staff_{id}" followed by this suffix. No real mailbox uses the domain, so
// nothing about the person may be read from such an address.
inline constexpr std::string_view kLocalStaffSuffix = "@staff.kaveno.invalid";

inline bool isLocalStaffAddress(std::string_view text) { return text.ends_with(kLocalStaffSuffix); }

}  // namespace kaveno::store
