/*
 * Tests the typed-number reader against a shared JSON table and the field readers against chosen
 * values. Each refusal is checked on four points: its code, its field name, the label appearing in
 * the message, and the message matching its template filled with its values. Acceptances check
 * rounding, bounds and Arabic digits and separators.
 */
#include "store/field_input.h"

#include <gtest/gtest.h>

#include <fstream>

#include "store/typed_number.h"
#include "store/user_error.h"

namespace kaveno::store {
namespace {

// The same table drives the interface's preview parser.
TEST(TypedNumber, ReadsTheSharedTableOfTypedInputs) {
  // The table's path comes from the KAVENO_TYPED_NUMBERS macro; each entry pairs a text with its
  // expected value, or with null when the text must be refused.
  std::ifstream file(KAVENO_TYPED_NUMBERS);
  ASSERT_TRUE(file) << KAVENO_TYPED_NUMBERS;
  const auto cases = Record::parse(file);
  ASSERT_TRUE(cases.is_array());
  for (const auto& entry : cases) {
    const std::string text = entry.at("text").get<std::string>();
    const auto parsed = parseTypedNumber(text);
    if (entry.at("value").is_null()) {
      EXPECT_FALSE(parsed) << "«" << text << "» read as " << parsed.value_or(0);
    } else {
      ASSERT_TRUE(parsed) << "«" << text << "» refused";
      // Exact equality: each table value must come out bit for bit, not approximately.
      EXPECT_EQ(*parsed, entry.at("value").get<double>()) << text;
    }
  }
}

struct Refusal {
  const char* name;
  Record value;
  NumberRule rule;
  const char* code;
};

TEST(FieldInput, RefusesEachBadValueWithItsCodeFieldAndMessage) {
  const auto price = moneyRule("price", "السعر", Sign::kZeroOrMore);
  const auto amount = moneyRule("amount", "المبلغ");
  const auto count = quantityRule("counted", "الكمية المعدودة", Sign::kZeroOrMore);
  // Text "1e30" is refused as invalid_number, not too_large, because parseTypedNumber refuses that
  // text, while the JSON number 1e30 reaches the limit check; 1e9 equals the quantity limit and is
  // refused, since the check is at or beyond.
  const Refusal cases[] = {
      {"letters", "abc", price, "invalid_number"},
      {"empty text", "  ", price, "required"},
      {"null", Record(), amount, "required"},
      {"a list", Record::array({1}), amount, "invalid_number"},
      {"exponent text", "1e30", count, "invalid_number"},
      {"1e23 price", 1e23, price, "too_large"},
      {"1e30 count", 1e30, count, "too_large"},
      {"a billion items", 1e9, count, "too_large"},
      {"1e309 text", "1e309", amount, "invalid_number"},
      {"negative price", -150, price, "negative"},
      {"negative typed count", "-10", count, "negative"},
      {"zero amount", 0, amount, "not_positive"},
      {"Arabic zero amount", "٠٫٠٠", amount, "not_positive"},
      {"rounds to zero", 0.0004, quantityRule("quantity", "الكمية"), "not_positive"},
  };
  for (const auto& c : cases) {
    try {
      numberFromValue(c.value, c.rule);
      // Reached only when nothing was thrown; a UserError with the wrong code fails the checks
      // below instead.
      ADD_FAILURE() << c.name << " accepted";
    } catch (const UserError& error) {
      EXPECT_EQ(error.code(), c.code) << c.name;
      EXPECT_EQ(error.field(), c.rule.field) << c.name;
      EXPECT_NE(std::string(error.what()).find(std::string(c.rule.label)), std::string::npos) << c.name << ": " << error.what();
      // what() must equal templateText() filled with values(), so the stored message and its parts
      // never disagree.
      EXPECT_EQ(error.what(), fillTemplate(error.templateText(), error.values())) << c.name;
    }
  }
}

TEST(FieldInput, AcceptsTypedAndJsonNumbersWithinBounds) {
  const auto count = quantityRule("counted", "الكمية المعدودة", Sign::kZeroOrMore);
  EXPECT_EQ(numberFromValue("١٬٥٠٠٫٢٥", moneyRule("price", "السعر")), 1500.25);
  EXPECT_EQ(numberFromValue(999999999999.99, moneyRule("price", "السعر")), 999999999999.99);
  EXPECT_EQ(numberFromValue("0", count), 0);
  // 2.0625 × 1000 = 2062.5, plus 0.5 floors to 2063; the negative case gives −2062.5 + 0.5 =
  // −2062, so halves go up, not away from zero.
  EXPECT_EQ(numberFromValue(2.0625, count), 2.063);  // three decimals, halves up
  EXPECT_EQ(numberFromValue(-2.0625, quantityRule("change", "التغيير", Sign::kAny)), -2.062);
  EXPECT_EQ(readOptionalNumber(Record{{"price", ""}}, moneyRule("price", "السعر")), std::nullopt);
  EXPECT_EQ(readOptionalNumber(Record::object(), moneyRule("price", "السعر")), std::nullopt);
  EXPECT_EQ(readNumber(Record{{"amount", "٢٥٠"}}, moneyRule("amount", "المبلغ")), 250);
}

TEST(FieldInput, TextsAreTrimmedAndBoundedInCharacters) {
  const TextRule name{.field = "name", .label = "الاسم", .maxCharacters = 5, .required = true};
  EXPECT_EQ(readText(Record{{"name", "  صندوق "}}, name), "صندوق");  // five letters, ten bytes
  // The first refused name is six letters, one over the limit of five, while the accepted one
  // above is five letters in ten bytes.
  const std::pair<Record, const char*> refused[] = {
      {Record{{"name", "صناديق"}}, "too_long"},
      {Record{{"name", "   "}}, "required"},
      {Record::object(), "required"},
      {Record{{"name", 5}}, "invalid_text"},
  };
  for (const auto& [args, code] : refused) {
    try {
      readText(args, name);
      ADD_FAILURE() << args.dump() << " accepted";
    } catch (const UserError& error) {
      EXPECT_EQ(error.code(), code) << args.dump();
      EXPECT_EQ(error.field(), "name");
    }
  }
}

}  // namespace
}  // namespace kaveno::store
