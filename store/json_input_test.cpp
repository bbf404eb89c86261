/*
 * Checks parseJsonInput against a table of texts, each of which must either parse to a value or
 * fail with one named JsonInputError problem; deep nesting is built by a helper that alternates
 * objects and arrays.
 */
#include "store/json_input.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kaveno::store {
namespace {

using Problem = JsonInputError::Problem;

// Wraps `inside` in `depth` levels, an object under key "k" on even levels and an array on odd
// ones, then closes them in reverse order; nested(3) gives {"k":[{"k":1}]}.
std::string nested(int depth, const std::string& inside = "1") {
  std::string text;
  for (int i = 0; i < depth; ++i) text += i % 2 ? "[" : "{\"k\":";
  text += inside;
  for (int i = depth - 1; i >= 0; --i) text += i % 2 ? "]" : "}";
  return text;
}

TEST(JsonInput, DepthAndSizeAreCheckedBeforeAnythingIsBuilt) {
  constexpr JsonLimits kLimits{1000, 4};
  struct Case {
    std::string name;
    std::string text;
    std::optional<Problem> problem;
  } cases[] = {
      {"at the depth limit", nested(4), std::nullopt},
      {"one level deeper", nested(5), Problem::kTooDeep},
      {"brackets inside strings do not count", R"({"a":"[[[[[[{{{{{"})", std::nullopt},
      {"an escaped quote keeps the string open", R"({"a":"\"[[[[[["})", std::nullopt},
      {"an escaped backslash closes it", R"({"a":"\\","b":[[[[]]]]})", Problem::kTooDeep},
      {"over the size", std::string(1001, ' '), Problem::kTooLarge},
      {"not JSON", "{\"a\":", Problem::kMalformed},
      {"empty", "", Problem::kMalformed},
      {"a NUL byte after the value", std::string("{}") + '\0' + R"({"more":1})", Problem::kMalformed},
      {"a NUL byte inside a string", std::string(R"(["a)") + '\0' + R"(b"])", Problem::kMalformed},
      {"200,000 levels", std::string(200'000, '[') + std::string(200'000, ']'), Problem::kTooDeep},
  };
  for (const Case& c : cases) {
    // The 200,000-level text is 400,000 bytes, far over the 1000 of kLimits, so it gets a larger
    // byte cap to make it fail on depth and not on size.
    const JsonLimits limits = c.name == "200,000 levels" ? JsonLimits{1u << 20, 64} : kLimits;
    try {
      const auto value = parseJsonInput(c.text, limits);
      // Parsing without an exception is right only for a case that expects no problem.
      EXPECT_FALSE(c.problem) << c.name;
      EXPECT_FALSE(value.is_discarded()) << c.name;
    } catch (const JsonInputError& error) {
      ASSERT_TRUE(c.problem) << c.name << ": " << error.what();
      EXPECT_EQ(error.problem, *c.problem) << c.name;
    }
  }
}

}  // namespace
}  // namespace kaveno::store
