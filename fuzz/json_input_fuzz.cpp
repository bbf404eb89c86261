// store::parseJsonInput against nlohmann's own parser. Whatever it accepts,
// nlohmann accepts with the same value, nested no deeper than jsonNesting
// reported; what it refuses as too deep is deeper than the limit; what it
// refuses as malformed, nlohmann refuses too. The first byte sets the depth
// limit, so inputs meet limits above and below their own depth.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/json_input.h"

namespace {

using nlohmann::json;
using kaveno::store::JsonInputError;

int depthOf(const json& value) {
  if (!value.is_structured()) return 0;
  int deepest = 0;
  for (const json& item : value) {
    const int depth = depthOf(item);
    if (depth > deepest) deepest = depth;
  }
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const kaveno::store::JsonLimits limits{1u << 20, data[0] % 80};
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::optional<json> ours;
  std::optional<JsonInputError::Problem> refused;
  try {
    ours = kaveno::store::parseJsonInput(text, limits);
  } catch (const JsonInputError& error) {
    refused = error.problem;
  }
  // nlohmann stops reading at a NUL byte and takes what came before it for
  // the whole text: a text holding one is not JSON, whatever it answers.
  const json theirs = text.find('\0') == std::string_view::npos
                          ? json::parse(text, nullptr, /*allow_exceptions=*/false)
                          : json(json::value_t::discarded);

  if (ours) {
    if (theirs.is_discarded() || theirs != *ours) std::abort();
    const int depth = depthOf(*ours);
    if (depth > kaveno::store::jsonNesting(text, limits.maxDepth) || depth > limits.maxDepth) std::abort();
  } else if (*refused == JsonInputError::Problem::kTooDeep) {
    if (!theirs.is_discarded() && depthOf(theirs) <= limits.maxDepth) std::abort();
  } else if (*refused == JsonInputError::Problem::kMalformed) {
    if (!theirs.is_discarded()) std::abort();
  }
  return 0;
}
