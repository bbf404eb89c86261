#pragma once
// Numbers and texts that arrive from outside (a form, a dialog, a command):
// one reading and one set of bounds for every field, and one message per
// problem naming the field. A number arrives as a JSON number or as the text
// the person typed (read by parseTypedNumber); either way it must lie within
// its rule's bounds, which keep every figure exact in a double at its
// decimals — a stock of 1e30 or a balance of 1e308 would turn the next
// subtraction into 0 or infinity. Refusals are UserErrors with a code the
// interface decides by and the field's name:
//   "required"        nothing given where a value is needed
//   "invalid_number"  text that is not a number, or a value of another type
//   "negative"        below zero where only zero or more is allowed
//   "not_positive"    zero or below where only more than zero is allowed
//   "too_large"       at or beyond the rule's limit
//   "too_long"        a text longer than its rule allows
//   "invalid_text"    a value that is not text where text is needed

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "store/record.h"

namespace kaveno::store {

// Amounts of money and exchange rates stay below 10^12, quantities below
// 10^9 with three decimals: far inside a double's 2^53 exact integers at
// cents and thousandths.
inline constexpr double kMoneyLimit = 1e12;
inline constexpr double kRateLimit = 1e12;
inline constexpr double kQuantityLimit = 1e9;
inline constexpr int kQuantityDecimals = 3;

enum class Sign { kPositive, kZeroOrMore, kAny };

// What one numeric field may hold.
struct NumberRule {
  std::string_view field;  // the name the command receives it under ("amount")
  std::string_view label;  // its Arabic name in messages ("المبلغ")
  double limit = kMoneyLimit;
  Sign sign = Sign::kPositive;
  int decimals = -1;  // rounded to this many places; -1 keeps the value as given
};

// What one text field may hold.
struct TextRule {
  std::string_view field;
  std::string_view label;
  std::size_t maxCharacters = 200;
  bool required = false;
};

// Common rules.
inline constexpr std::size_t kNameCharacters = 200;
inline constexpr std::size_t kNoteCharacters = 1000;
inline constexpr std::size_t kPasswordCharacters = 128;

constexpr NumberRule moneyRule(std::string_view field, std::string_view label, Sign sign = Sign::kPositive) {
  return {.field = field, .label = label, .limit = kMoneyLimit, .sign = sign};
}
constexpr NumberRule quantityRule(std::string_view field, std::string_view label, Sign sign = Sign::kPositive) {
  return {.field = field, .label = label, .limit = kQuantityLimit, .sign = sign, .decimals = kQuantityDecimals};
}
constexpr NumberRule rateRule(std::string_view field, std::string_view label) {
  return {.field = field, .label = label, .limit = kRateLimit, .sign = Sign::kPositive};
}

// The value within the rule (rounded to its decimals), or the refusal.
double checkNumber(double value, const NumberRule& rule);

// Refuses a value of a command or a record field that is not one the field
// takes: "قيمة غير صالحة للحقل: {name}", code "invalid_field".
[[noreturn]] void refuseInvalidField(std::string_view field);

// A required number of a JSON object: a number or typed text.
double readNumber(const Record& from, const NumberRule& rule);
// The same, or nothing when the field is absent, null or blank text.
std::optional<double> readOptionalNumber(const Record& from, const NumberRule& rule);
// A value already taken out of its object (null or blank text: "required").
double numberFromValue(const Record& value, const NumberRule& rule);

// The text trimmed, within the rule's length; empty when absent and not
// required. A value that is not text is refused as "invalid_text".
std::string readText(const Record& from, const TextRule& rule);
// A text already in hand, trimmed and checked against the rule.
std::string checkText(std::string_view text, const TextRule& rule);

}  // namespace kaveno::store
