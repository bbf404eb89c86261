/*
 * Turns raw JSON values and typed text into checked numbers and trimmed texts, throwing a
 * UserError with a code and the field name at the first problem. readNumber, readOptionalNumber
 * and readText locate the field; numberFromValue sorts null, blank, number and text; checkNumber
 * applies finiteness, the limit, rounding and the sign rule in that order.
 */
#include "store/field_input.h"

#include <cmath>

#include "store/text.h"
#include "store/typed_number.h"
#include "store/user_error.h"

namespace kaveno::store {

namespace {

// 1000000000 as "1,000,000,000", for messages.
std::string groupedWhole(double value) {
  // Truncates toward zero, then inserts a comma every three digits from the right: 1000000000 has
  // ten digits, so commas go in at positions 7, 4 and 1.
  std::string digits = std::to_string(static_cast<long long>(value));
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

[[noreturn]] void refuse(const char* templateText, const NumberRule& rule, const char* code) {
  throw UserError(templateText, {{"label", std::string(rule.label)}, {"limit", groupedWhole(rule.limit)}}, code,
                  std::string(rule.field));
}

double roundedTo(double value, int decimals) {
  if (decimals < 0) return value;
  const double scale = std::pow(10.0, decimals);
  // Halves go up, as everywhere in the program (2.5 → 3, −2.5 → −2).
  const double rounded = std::floor(value * scale + 0.5) / scale;
  // A zero result is returned as plain 0.0.
  return rounded == 0 ? 0.0 : rounded;
}

bool isBlankText(const Record& value) { return value.is_string() && trimmed(value.get_ref<const std::string&>()).empty(); }

}  // namespace

void refuseInvalidField(std::string_view field) {
  throw UserError("قيمة غير صالحة للحقل: {name}", {{"name", std::string(field)}}, "invalid_field", std::string(field));
}

double checkNumber(double value, const NumberRule& rule) {
  // The limit is checked on the raw value and the sign on the rounded one, so 0.0004 at three
  // decimals becomes 0 and a positive rule refuses it as not_positive.
  if (!std::isfinite(value)) refuse("قيمة «{label}» ليست رقماً صالحاً", rule, "invalid_number");
  if (std::fabs(value) >= rule.limit) refuse("قيمة «{label}» أكبر من الحد المسموح ({limit})", rule, "too_large");
  const double kept = roundedTo(value, rule.decimals);
  if (rule.sign == Sign::kPositive && kept <= 0) refuse("قيمة «{label}» يجب أن تكون أكبر من صفر", rule, "not_positive");
  if (rule.sign == Sign::kZeroOrMore && kept < 0) refuse("قيمة «{label}» لا يمكن أن تكون سالبة", rule, "negative");
  return kept;
}

double numberFromValue(const Record& value, const NumberRule& rule) {
  // Blank text counts as missing, so "  " is refused as required rather than invalid_number.
  if (value.is_null() || isBlankText(value)) refuse("الحقل «{label}» مطلوب", rule, "required");
  if (value.is_number()) return checkNumber(value.get<double>(), rule);
  if (value.is_string()) {
    if (const auto typed = parseTypedNumber(value.get_ref<const std::string&>())) return checkNumber(*typed, rule);
  }
  // Reached by text that parseTypedNumber refuses and by arrays, objects and booleans.
  refuse("قيمة «{label}» ليست رقماً صالحاً", rule, "invalid_number");
}

double readNumber(const Record& from, const NumberRule& rule) {
  // A source that is not an object reads as an absent field, which numberFromValue refuses as
  // required.
  const auto found = from.is_object() ? from.find(std::string(rule.field)) : from.end();
  return numberFromValue(found == from.end() ? Record() : *found, rule);
}

std::optional<double> readOptionalNumber(const Record& from, const NumberRule& rule) {
  const auto found = from.is_object() ? from.find(std::string(rule.field)) : from.end();
  if (found == from.end() || found->is_null() || isBlankText(*found)) return std::nullopt;
  return numberFromValue(*found, rule);
}

std::string checkText(std::string_view text, const TextRule& rule) {
  std::string kept = trimmed(text);
  const UserError::Values values{{"label", std::string(rule.label)}, {"limit", std::to_string(rule.maxCharacters)}};
  if (kept.empty() && rule.required) throw UserError("الحقل «{label}» مطلوب", values, "required", std::string(rule.field));
  if (characterCount(kept) > rule.maxCharacters) {
    throw UserError("«{label}» أطول من المسموح ({limit} حرفاً)", values, "too_long", std::string(rule.field));
  }
  return kept;
}

std::string readText(const Record& from, const TextRule& rule) {
  const auto found = from.is_object() ? from.find(std::string(rule.field)) : from.end();
  // Absent and null both go through checkText as empty text, so they are refused only under a
  // required rule and otherwise give an empty string.
  if (found == from.end() || found->is_null()) return checkText("", rule);
  if (!found->is_string()) {
    throw UserError("قيمة «{label}» يجب أن تكون نصاً", {{"label", std::string(rule.label)}}, "invalid_text",
                    std::string(rule.field));
  }
  return checkText(found->get_ref<const std::string&>(), rule);
}

}  // namespace kaveno::store
