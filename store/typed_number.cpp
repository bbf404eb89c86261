/*
 * Parses a typed number by decoding the UTF-8 into code points, trimming blanks and direction
 * marks, then rewriting the sign, digits and decimal point as ASCII while checking the thousands
 * grouping, and finally reading that ASCII with std::from_chars. Any character outside these
 * rules, a broken byte sequence, an out-of-range value or a result that is not finite gives
 * nullopt.
 */
#include "store/typed_number.h"

#include <charconv>
#include <cmath>
#include <string>

namespace kaveno::store {

namespace {

constexpr std::size_t kMaxTypedLength = 64;

// One character of UTF-8 text: its code point and its length in bytes; a
// broken sequence reads as U+FFFD, which no rule accepts.
char32_t nextCodePoint(std::string_view text, std::size_t& at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  // The lead byte sets the length: 0xxxxxxx is 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a
  // continuation or invalid lead byte gives 0 and reads as U+FFFD.
  int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) {
    ++at;
    return 0xFFFD;
  }
  // 0x7F >> length masks the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
  // 0x07 for four.
  char32_t point = length == 1 ? byte : byte & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) {
      // Only the lead byte is consumed on a bad continuation, so the following byte is decoded
      // afresh.
      ++at;
      return 0xFFFD;
    }
    point = (point << 6) | (next & 0x3F);
  }
  at += length;
  return point;
}

bool isBlank(char32_t c) {
  return c == ' ' || c == '\t' || c == 0xA0 || c == 0x202F || c == 0x2009 ||  // spaces
         c == 0x200E || c == 0x200F || c == 0x061C;  // direction marks
}

int digitOf(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 0x0660 && c <= 0x0669) return static_cast<int>(c - 0x0660);
  if (c >= 0x06F0 && c <= 0x06F9) return static_cast<int>(c - 0x06F0);
  return -1;
}

bool isDecimalPoint(char32_t c) { return c == '.' || c == 0x066B; }
bool isGroupSeparator(char32_t c) { return c == ',' || c == 0x066C || c == 0x060C; }
bool isMinus(char32_t c) { return c == '-' || c == 0x2212; }

}  // namespace

std::optional<double> parseTypedNumber(std::string_view text) {
  // A character takes at most four bytes, so a longer text cannot fit in 64 characters and is
  // refused before decoding.
  if (text.size() > kMaxTypedLength * 4) return std::nullopt;
  std::u32string characters;
  for (std::size_t at = 0; at < text.size();) characters.push_back(nextCodePoint(text, at));
  std::size_t begin = 0;
  std::size_t end = characters.size();
  while (begin < end && isBlank(characters[begin])) ++begin;
  while (end > begin && isBlank(characters[end - 1])) --end;
  if (begin == end || end - begin > kMaxTypedLength) return std::nullopt;

  std::string ascii;
  std::size_t at = begin;
  if (isMinus(characters[at]) || characters[at] == '+') {
    if (isMinus(characters[at])) ascii += '-';
    ++at;
  }
  // The whole part: digits, optionally grouped by threes.
  int groupDigits = 0;  // digits since the last group separator
  bool grouped = false;
  bool wholeDigits = false;
  for (; at < end && !isDecimalPoint(characters[at]); ++at) {
    const int digit = digitOf(characters[at]);
    if (digit >= 0) {
      ascii += static_cast<char>('0' + digit);
      ++groupDigits;
      wholeDigits = true;
      if (grouped && groupDigits > 3) return std::nullopt;
      continue;
    }
    if (!isGroupSeparator(characters[at])) return std::nullopt;
    // The first group may hold one to three digits, each later one exactly three. For "1,5" the
    // separator passes here with one digit before it, then the check after the loop sees one digit
    // after it and refuses; "1234,567" fails here with four.
    if (groupDigits == 0 || (grouped ? groupDigits != 3 : groupDigits > 3)) return std::nullopt;
    grouped = true;
    groupDigits = 0;
  }
  if (grouped && groupDigits != 3) return std::nullopt;
  bool fractionDigits = false;
  if (at < end) {  // the decimal point
    ascii += '.';
    for (++at; at < end; ++at) {
      const int digit = digitOf(characters[at]);
      if (digit < 0) return std::nullopt;
      ascii += static_cast<char>('0' + digit);
      fractionDigits = true;
    }
  }
  if (!wholeDigits && !fractionDigits) return std::nullopt;
  if (!wholeDigits) ascii.insert(ascii[0] == '-' ? 1 : 0, "0");  // ".5" is 0.5
  // A trailing point, as in "12.", is dropped so the text read is "12".
  if (ascii.back() == '.') ascii.pop_back();

  double value = 0;
  const auto [rest, problem] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  // The whole ASCII text must be consumed; from_chars reports a value beyond double's range as an
  // error, which is refused too.
  if (problem != std::errc() || rest != ascii.data() + ascii.size() || !std::isfinite(value)) return std::nullopt;
  return value == 0 ? 0.0 : value;  // "-0" is 0
}

}  // namespace kaveno::store
