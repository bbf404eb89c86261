/*
 * Tests the order of the language choice, the currency symbol rules for a switch and for the first
 * start, and their effect on a DeviceStorage file in a scratch folder.
 */
#include "store/language.h"

#include <gtest/gtest.h>

#include <vector>

#include "store/store_test_fixture.h"
#include "store/user_error.h"

namespace kaveno::store {
namespace {

TEST(LanguageChoice, StoredThenPreferredThenArabic) {
  struct Case {
    std::optional<std::string> stored;
    std::vector<std::string> preferred;
    const char* expected;
  };
  // An unsupported stored "fr" or an empty stored value falls through to the preferred tags, and
  // "fr" and "de" alone match nothing, giving "ar".
  const Case cases[] = {
      {"en", {"tr-TR"}, "en"},         {"fr", {"de-DE", "tr-TR", "en-US"}, "tr"},
      {std::nullopt, {"EN-gb"}, "en"}, {std::nullopt, {"fr", "de"}, "ar"},
      {std::nullopt, {}, "ar"},        {"", {"ar-SY"}, "ar"},
  };
  for (const Case& c : cases) EXPECT_EQ(chooseLanguage(c.stored, c.preferred), c.expected) << c.expected;
  EXPECT_EQ(directionOf("ar"), "rtl");
  EXPECT_EQ(directionOf("tr"), "ltr");
}

TEST(LanguageChoice, CurrencySymbolFollowsTheLanguage) {
  struct Case {
    const char* symbol;
    const char* previous;
    const char* next;
    std::optional<std::string> expected;
  };
  // Only a switch from Arabic into Turkish replaces a symbol that is not the Arabic lira spelling,
  // and leaving Turkish for English keeps the sign.
  const Case cases[] = {
      {"ل.ت", "ar", "tr", "₺"},        {"ل.ت", "en", "tr", "₺"}, {"$", "ar", "tr", "₺"},
      {"$", "en", "tr", std::nullopt}, {"₺", "tr", "ar", "ل.ت"}, {"$", "tr", "ar", std::nullopt},
      {"₺", "tr", "en", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(symbolAfterSwitch(c.symbol, c.previous, c.next), c.expected)
        << c.symbol << " " << c.previous << "→" << c.next;
  }
  EXPECT_EQ(symbolAtFirstStart("", "tr"), "₺");
  EXPECT_EQ(symbolAtFirstStart("ل.ت", "tr"), "₺");
  EXPECT_EQ(symbolAtFirstStart("$", "tr"), std::nullopt);
  EXPECT_EQ(symbolAtFirstStart("", "ar"), std::nullopt);
}

TEST(LanguageChoice, SwitchingArabicTurkishAndBackRestoresTheSymbol) {
  testing::ScratchFolder folder;
  DeviceStorage storage(folder.file("d.json"));
  storage.set(kCurrencySymbolKey, "ل.ت");
  // The symbol is set but no language is stored, so this is a first start; in Arabic the
  // first-start rule leaves the symbol alone.
  EXPECT_EQ(startLanguage(storage, std::vector<std::string>{"ar-SY"}), "ar");
  EXPECT_EQ(storage.get(kCurrencySymbolKey), "ل.ت");
  changeLanguage(storage, "tr");
  EXPECT_EQ(storage.get(kAppLanguageKey), "tr");
  EXPECT_EQ(storage.get(kCurrencySymbolKey), "₺");
  changeLanguage(storage, "ar");
  EXPECT_EQ(storage.get(kCurrencySymbolKey), "ل.ت");
  // The unsupported language throws before anything is stored, so the stored language stays "ar".
  EXPECT_THROW(changeLanguage(storage, "fr"), UserError);
  EXPECT_EQ(storage.get(kAppLanguageKey), "ar");
}

TEST(LanguageChoice, FirstStartInTurkishSetsTheLiraSign) {
  testing::ScratchFolder folder;
  DeviceStorage storage(folder.file("d.json"));
  // Nothing is stored yet, so a first start in Turkish turns the empty symbol into the sign.
  EXPECT_EQ(startLanguage(storage, std::vector<std::string>{"tr-TR"}), "tr");
  EXPECT_EQ(storage.get(kCurrencySymbolKey), "₺");
  // Later starts keep whatever the shop chose.
  storage.set(kCurrencySymbolKey, "ل.ت");
  // The language is now stored, so the first-start rule does not run again and the Arabic spelling
  // stays.
  EXPECT_EQ(startLanguage(storage, std::vector<std::string>{"tr-TR"}), "tr");
  EXPECT_EQ(storage.get(kCurrencySymbolKey), "ل.ت");
}

}  // namespace
}  // namespace kaveno::store
