/*
 * Byte-string helpers: trimming ASCII blanks, counting UTF-8 characters, lower-casing ASCII
 * letters only, and turning a stored barcode value into trimmed text.
 */
#include "store/text.h"

#include <algorithm>
#include <cctype>

namespace kaveno::store {

std::string trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\f\v";
  const auto begin = text.find_first_not_of(kBlank);
  if (begin == std::string_view::npos) return {};
  return std::string(text.substr(begin, text.find_last_not_of(kBlank) - begin + 1));
}

std::size_t characterCount(std::string_view text) {
  // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so a letter of two or three
  // bytes adds one.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string lowered(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

std::string barcodeText(const Record& value) {
  if (value.is_string()) return trimmed(value.get_ref<const std::string&>());
  // A zero number means no barcode; any other float is written as dump() prints it.
  if (value.is_number_integer()) return value.get<RecordId>() == 0 ? "" : std::to_string(value.get<RecordId>());
  if (value.is_number_float()) return value.get<double>() == 0 ? "" : value.dump();
  return {};
}

}  // namespace kaveno::store
