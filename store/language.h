#pragma once
// The interface language (Arabic, English or Turkish), its writing
// direction, and the currency symbol that follows a change of language: the
// Turkish lira is written "ل.ت" in Arabic and "₺" in Turkish.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "store/device_storage.h"

namespace kaveno::store {

inline constexpr std::string_view kAppLanguageKey = "appLanguage";
// The display currency's symbol (money/currency.h reads and sets it).
inline constexpr std::string_view kCurrencySymbolKey = "appCurrency";

bool isSupportedLanguage(std::string_view language);

// `stored` when it is "ar", "en" or "tr"; else the first preferred language
// ("en-GB", "tr") whose primary subtag is one of them; else "ar".
std::string chooseLanguage(const std::optional<std::string>& stored, std::span<const std::string> preferred);

// "rtl" for Arabic, "ltr" otherwise.
std::string_view directionOf(std::string_view language);

// The symbol after switching from `previous` to `next`, or none to keep it.
std::optional<std::string> symbolAfterSwitch(std::string_view symbol, std::string_view previous, std::string_view next);

// The symbol at the very first start in `language`, or none to keep it.
std::optional<std::string> symbolAtFirstStart(std::string_view symbol, std::string_view language);

// The language for this start: chosen as above and stored. At the very first
// start (no stored choice) the currency symbol is set for the language.
std::string startLanguage(DeviceStorage& storage, std::span<const std::string> preferred);

// Stores the language and switches the currency symbol. Throws UserError for
// an unsupported language.
void changeLanguage(DeviceStorage& storage, std::string_view language);

}  // namespace kaveno::store
