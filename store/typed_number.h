#pragma once
// A number as a person types it: ASCII digits, Arabic-Indic (٠–٩) or Persian
// (۰–۹) digits, "." or the Arabic decimal separator "٫", thousands grouped by
// ",", "٬" or "،" (groups of three only, so "1,5" is refused rather than read
// as 15), an optional sign, blanks and direction marks around it. No
// exponents, no "NaN" or "Infinity", at most 64 characters. The interface's
// preview parser follows the same rules; one table of cases drives both tests
// (store/testdata/typed_numbers.json).

#include <optional>
#include <string_view>

namespace kaveno::store {

// The number, or nothing when the text is empty or not a number.
std::optional<double> parseTypedNumber(std::string_view text);

}  // namespace kaveno::store
