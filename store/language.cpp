/*
 * Picks the interface language from the stored choice or the system's preferred tags, keeps it in
 * device storage, and adjusts the stored currency symbol at the first start or on a switch, moving
 * between the Arabic and Turkish spellings of the lira. The pure functions decide the values, and
 * startLanguage and changeLanguage read and write the storage.
 */
#include "store/language.h"

#include <cctype>

#include "store/user_error.h"

namespace kaveno::store {

namespace {

constexpr std::string_view kLiraArabic = "ل.ت";
constexpr std::string_view kLiraSign = "₺";

// Only a rule that produced a symbol writes it; none leaves the stored symbol as it was.
void storeSymbol(DeviceStorage& storage, const std::optional<std::string>& symbol) {
  if (symbol) storage.set(kCurrencySymbolKey, *symbol);
}

}  // namespace

bool isSupportedLanguage(std::string_view language) { return language == "ar" || language == "en" || language == "tr"; }

std::string chooseLanguage(const std::optional<std::string>& stored, std::span<const std::string> preferred) {
  if (stored && isSupportedLanguage(*stored)) return *stored;
  for (const std::string& tag : preferred) {
    // Keeps the primary subtag before the first '-' or '_' and lowercases it, so "EN-gb" is tried
    // as "en"; a tag without a separator is tried whole.
    std::string primary = tag.substr(0, tag.find_first_of("-_"));
    for (char& c : primary) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (isSupportedLanguage(primary)) return primary;
  }
  return "ar";
}

std::string_view directionOf(std::string_view language) { return language == "ar" ? "rtl" : "ltr"; }

std::optional<std::string> symbolAfterSwitch(std::string_view symbol, std::string_view previous,
                                             std::string_view next) {
  // Leaving Arabic for Turkish turns any symbol into the sign, so "$" becomes "₺" from ar to tr,
  // but stays "$" from en to tr.
  if (next == "tr" && (symbol == kLiraArabic || previous == "ar")) return std::string(kLiraSign);
  if (next == "ar" && symbol == kLiraSign) return std::string(kLiraArabic);
  return std::nullopt;
}

std::optional<std::string> symbolAtFirstStart(std::string_view symbol, std::string_view language) {
  if (language == "tr" && (symbol.empty() || symbol == kLiraArabic)) return std::string(kLiraSign);
  return std::nullopt;
}

std::string startLanguage(DeviceStorage& storage, std::span<const std::string> preferred) {
  const auto stored = storage.get(kAppLanguageKey);
  const std::string language = chooseLanguage(stored, preferred);
  // Writes back only when nothing was stored or the stored value was unsupported.
  if (stored != language) storage.set(kAppLanguageKey, language);
  // Runs only at the first start; a missing symbol is treated as empty.
  if (!stored) storeSymbol(storage, symbolAtFirstStart(storage.get(kCurrencySymbolKey).value_or(""), language));
  return language;
}

void changeLanguage(DeviceStorage& storage, std::string_view language) {
  if (!isSupportedLanguage(language)) throw UserError("اللغة غير مدعومة");
  // With no preferred tags, an unset or unsupported stored language counts as "ar".
  const std::string previous = chooseLanguage(storage.get(kAppLanguageKey), {});
  storage.set(kAppLanguageKey, language);
  storeSymbol(storage, symbolAfterSwitch(storage.get(kCurrencySymbolKey).value_or(""), previous, language));
}

}  // namespace kaveno::store
