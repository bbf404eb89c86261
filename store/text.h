#pragma once
// Small text helpers used across the program.

#include <string>
#include <string_view>

#include "store/record.h"

namespace kaveno::store {

// Without the ASCII white space at both ends.
std::string trimmed(std::string_view text);

// Characters, not bytes: "ب" is one letter of two UTF-8 bytes.
std::size_t characterCount(std::string_view text);

// ASCII letters in lower case; other bytes (Arabic text) unchanged.
std::string lowered(std::string_view text);

// A text field of a JSON object; empty when the field is missing or not
// text, or the value is no object.
template <class Json>
std::string textOf(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->template get<std::string>() : std::string{};
}

// The text of a barcode as stored, empty for none: records from old clients
// may hold a scanned code as a number.
std::string barcodeText(const Record& value);

}  // namespace kaveno::store
