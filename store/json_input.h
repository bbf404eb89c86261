#pragma once
// JSON that comes from outside the program: a command from the page or the
// command line, a request to the cloud server, an answer or a frame from the
// cloud, a file the user imports. Its size and its nesting depth are checked
// on the text, in one linear pass, before anything is built: a value nested
// 200,000 levels deep parses, but every later copy, comparison or dump of it
// recurses once per level and overflows the stack.
//
// Header-only, so the cloud server (which does not link the program's core)
// uses the same check.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kaveno::store {

struct JsonLimits {
  std::size_t maxBytes;
  int maxDepth;  // arrays and objects inside one another
};

// Commands of the interface: the largest carry a product's pictures or a logo.
inline constexpr JsonLimits kCommandJson{32u << 20, 64};
// Request bodies the cloud server reads (its routes cap the bytes lower).
inline constexpr JsonLimits kCloudRequestJson{64u << 20, 128};
// What the program reads from the cloud: a row keeps the depth the cloud
// accepted inside its envelope, and a realtime frame wraps the row again.
inline constexpr JsonLimits kCloudAnswerJson{512u << 20, 160};

class JsonInputError : public std::runtime_error {
 public:
  enum class Problem { kTooLarge, kTooDeep, kMalformed };
  JsonInputError(Problem p, const std::string& message) : std::runtime_error(message), problem(p) {}
  Problem problem;
};

// The deepest nesting of arrays and objects in `text`, outside strings;
// stops counting as soon as it passes `stopAbove`.
inline int jsonNesting(std::string_view text, int stopAbove) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > stopAbove) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// Parses `text` within `limits`; throws JsonInputError naming the problem.
template <class Json = nlohmann::json>
Json parseJsonInput(std::string_view text, const JsonLimits& limits) {
  using Problem = JsonInputError::Problem;
  if (text.size() > limits.maxBytes) {
    throw JsonInputError(Problem::kTooLarge, "JSON text of " + std::to_string(text.size()) + " bytes is over the " +
                                                 std::to_string(limits.maxBytes) + " allowed");
  }
  if (jsonNesting(text, limits.maxDepth) > limits.maxDepth) {
    throw JsonInputError(Problem::kTooDeep,
                         "JSON nested deeper than " + std::to_string(limits.maxDepth) + " levels");
  }
  // A NUL byte is never JSON, not even inside a string; nlohmann stops reading
  // at one and would take the value before it for the whole text.
  Json value = text.find('\0') == std::string_view::npos ? Json::parse(text, nullptr, /*allow_exceptions=*/false)
                                                         : Json(Json::value_t::discarded);
  if (value.is_discarded()) throw JsonInputError(Problem::kMalformed, "malformed JSON");
  return value;
}

}  // namespace kaveno::store
