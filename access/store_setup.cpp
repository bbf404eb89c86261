/*
 * Backs the first-run store setup form. Fixed tables list the offered currencies, the countries
 * with dial codes and names, and default currencies per country. Helpers guess the country from a
 * stored approximate location or from language tags, and validators check store name, phone and
 * logo. completeSetup validates the whole form before writing any setting, then writes the
 * settings in a set order. It uploads the tenant profile when a configured cloud client and a
 * tenant id exist, and queues it as pending otherwise.
 */
#include "access/store_setup.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <exception>
#include <memory>

#include "store/email_address.h"
#include "store/log.h"
#include "store/session_context.h"
#include "store/text.h"
#include "store/user_error.h"
#include "sync/cloud_client.h"
#include "sync/tenant_profile.h"

namespace kaveno::access {

using nlohmann::json;
using store::characterCount;
using store::isLocalStaffAddress;
using store::Record;
using store::toIsoString;

namespace {

// The currencies the form offers, returned in this order by setupCurrencies and searched by code
// in isSetupCurrency.
constexpr std::array kCurrencies = {
    SetupCurrency{"SYP", "الليرة السورية", "ل.س"},     SetupCurrency{"USD", "الدولار الأمريكي", "$"},
    SetupCurrency{"TRY", "الليرة التركية", "₺"},       SetupCurrency{"EUR", "اليورو", "€"},
    SetupCurrency{"SAR", "الريال السعودي", "ر.س"},     SetupCurrency{"AED", "الدرهم الإماراتي", "د.إ"},
    SetupCurrency{"EGP", "الجنيه المصري", "ج.م"},      SetupCurrency{"IQD", "الدينار العراقي", "د.ع"},
    SetupCurrency{"JOD", "الدينار الأردني", "د.أ"},    SetupCurrency{"KWD", "الدينار الكويتي", "د.ك"},
    SetupCurrency{"QAR", "الريال القطري", "ر.ق"},      SetupCurrency{"BHD", "الدينار البحريني", "د.ب"},
    SetupCurrency{"OMR", "الريال العماني", "ر.ع"},     SetupCurrency{"LBP", "الليرة اللبنانية", "ل.ل"},
    SetupCurrency{"MAD", "الدرهم المغربي", "د.م"},     SetupCurrency{"TND", "الدينار التونسي", "د.ت"},
    SetupCurrency{"DZD", "الدينار الجزائري", "د.ج"},   SetupCurrency{"LYD", "الدينار الليبي", "د.ل"},
    SetupCurrency{"SDG", "الجنيه السوداني", "ج.س"},    SetupCurrency{"YER", "الريال اليمني", "ر.ي"},
    SetupCurrency{"GBP", "الجنيه الإسترليني", "£"},    SetupCurrency{"ILS", "الشيكل", "₪"},
};

// ITU-T E.164 country codes by ISO 3166-1 alpha-2 code (plus XK, which
// phones and browsers use for Kosovo), sorted by code for the lookup. The
// North American plan shares +1; its area codes belong to the number.
constexpr Country kCountries[] = {
    {"AD", "+376", "أندورا", "Andorra"},
    {"AE", "+971", "الإمارات العربية المتحدة", "United Arab Emirates"},
    {"AF", "+93", "أفغانستان", "Afghanistan"},
    {"AG", "+1", "أنتيغوا وباربودا", "Antigua and Barbuda"},
    {"AI", "+1", "أنغويلا", "Anguilla"},
    {"AL", "+355", "ألبانيا", "Albania"},
    {"AM", "+374", "أرمينيا", "Armenia"},
    {"AO", "+244", "أنغولا", "Angola"},
    {"AQ", "+672", "القارة القطبية الجنوبية", "Antarctica"},
    {"AR", "+54", "الأرجنتين", "Argentina"},
    {"AS", "+1", "ساموا الأمريكية", "American Samoa"},
    {"AT", "+43", "النمسا", "Austria"},
    {"AU", "+61", "أستراليا", "Australia"},
    {"AW", "+297", "أروبا", "Aruba"},
    {"AX", "+358", "جزر أولاند", "Åland Islands"},
    {"AZ", "+994", "أذربيجان", "Azerbaijan"},
    {"BA", "+387", "البوسنة والهرسك", "Bosnia and Herzegovina"},
    {"BB", "+1", "باربادوس", "Barbados"},
    {"BD", "+880", "بنغلاديش", "Bangladesh"},
    {"BE", "+32", "بلجيكا", "Belgium"},
    {"BF", "+226", "بوركينا فاسو", "Burkina Faso"},
    {"BG", "+359", "بلغاريا", "Bulgaria"},
    {"BH", "+973", "البحرين", "Bahrain"},
    {"BI", "+257", "بوروندي", "Burundi"},
    {"BJ", "+229", "بنين", "Benin"},
    {"BL", "+590", "سان بارتيلمي", "Saint Barthélemy"},
    {"BM", "+1", "برمودا", "Bermuda"},
    {"BN", "+673", "بروناي", "Brunei"},
    {"BO", "+591", "بوليفيا", "Bolivia"},
    {"BQ", "+599", "هولندا الكاريبية", "Caribbean Netherlands"},
    {"BR", "+55", "البرازيل", "Brazil"},
    {"BS", "+1", "جزر البهاما", "Bahamas"},
    {"BT", "+975", "بوتان", "Bhutan"},
    {"BW", "+267", "بوتسوانا", "Botswana"},
    {"BY", "+375", "بيلاروسيا", "Belarus"},
    {"BZ", "+501", "بليز", "Belize"},
    {"CA", "+1", "كندا", "Canada"},
    {"CC", "+61", "جزر كوكوس", "Cocos (Keeling) Islands"},
    {"CD", "+243", "جمهورية الكونغو الديمقراطية", "Democratic Republic of the Congo"},
    {"CF", "+236", "جمهورية أفريقيا الوسطى", "Central African Republic"},
    {"CG", "+242", "جمهورية الكونغو", "Republic of the Congo"},
    {"CH", "+41", "سويسرا", "Switzerland"},
    {"CI", "+225", "ساحل العاج", "Côte d'Ivoire"},
    {"CK", "+682", "جزر كوك", "Cook Islands"},
    {"CL", "+56", "تشيلي", "Chile"},
    {"CM", "+237", "الكاميرون", "Cameroon"},
    {"CN", "+86", "الصين", "China"},
    {"CO", "+57", "كولومبيا", "Colombia"},
    {"CR", "+506", "كوستاريكا", "Costa Rica"},
    {"CU", "+53", "كوبا", "Cuba"},
    {"CV", "+238", "الرأس الأخضر", "Cape Verde"},
    {"CW", "+599", "كوراساو", "Curaçao"},
    {"CX", "+61", "جزيرة كريسماس", "Christmas Island"},
    {"CY", "+357", "قبرص", "Cyprus"},
    {"CZ", "+420", "التشيك", "Czechia"},
    {"DE", "+49", "ألمانيا", "Germany"},
    {"DJ", "+253", "جيبوتي", "Djibouti"},
    {"DK", "+45", "الدنمارك", "Denmark"},
    {"DM", "+1", "دومينيكا", "Dominica"},
    {"DO", "+1", "جمهورية الدومينيكان", "Dominican Republic"},
    {"DZ", "+213", "الجزائر", "Algeria"},
    {"EC", "+593", "الإكوادور", "Ecuador"},
    {"EE", "+372", "إستونيا", "Estonia"},
    {"EG", "+20", "مصر", "Egypt"},
    {"EH", "+212", "الصحراء الغربية", "Western Sahara"},
    {"ER", "+291", "إريتريا", "Eritrea"},
    {"ES", "+34", "إسبانيا", "Spain"},
    {"ET", "+251", "إثيوبيا", "Ethiopia"},
    {"FI", "+358", "فنلندا", "Finland"},
    {"FJ", "+679", "فيجي", "Fiji"},
    {"FK", "+500", "جزر فوكلاند", "Falkland Islands"},
    {"FM", "+691", "ميكرونيزيا", "Micronesia"},
    {"FO", "+298", "جزر فارو", "Faroe Islands"},
    {"FR", "+33", "فرنسا", "France"},
    {"GA", "+241", "الغابون", "Gabon"},
    {"GB", "+44", "المملكة المتحدة", "United Kingdom"},
    {"GD", "+1", "غرينادا", "Grenada"},
    {"GE", "+995", "جورجيا", "Georgia"},
    {"GF", "+594", "غويانا الفرنسية", "French Guiana"},
    {"GG", "+44", "غيرنزي", "Guernsey"},
    {"GH", "+233", "غانا", "Ghana"},
    {"GI", "+350", "جبل طارق", "Gibraltar"},
    {"GL", "+299", "غرينلاند", "Greenland"},
    {"GM", "+220", "غامبيا", "Gambia"},
    {"GN", "+224", "غينيا", "Guinea"},
    {"GP", "+590", "غوادلوب", "Guadeloupe"},
    {"GQ", "+240", "غينيا الاستوائية", "Equatorial Guinea"},
    {"GR", "+30", "اليونان", "Greece"},
    {"GS", "+500", "جورجيا الجنوبية وجزر ساندويتش الجنوبية", "South Georgia and the South Sandwich Islands"},
    {"GT", "+502", "غواتيمالا", "Guatemala"},
    {"GU", "+1", "غوام", "Guam"},
    {"GW", "+245", "غينيا بيساو", "Guinea-Bissau"},
    {"GY", "+592", "غيانا", "Guyana"},
    {"HK", "+852", "هونغ كونغ", "Hong Kong"},
    {"HN", "+504", "هندوراس", "Honduras"},
    {"HR", "+385", "كرواتيا", "Croatia"},
    {"HT", "+509", "هايتي", "Haiti"},
    {"HU", "+36", "المجر", "Hungary"},
    {"ID", "+62", "إندونيسيا", "Indonesia"},
    {"IE", "+353", "أيرلندا", "Ireland"},
    {"IL", "+972", "إسرائيل", "Israel"},
    {"IM", "+44", "جزيرة مان", "Isle of Man"},
    {"IN", "+91", "الهند", "India"},
    {"IO", "+246", "إقليم المحيط الهندي البريطاني", "British Indian Ocean Territory"},
    {"IQ", "+964", "العراق", "Iraq"},
    {"IR", "+98", "إيران", "Iran"},
    {"IS", "+354", "آيسلندا", "Iceland"},
    {"IT", "+39", "إيطاليا", "Italy"},
    {"JE", "+44", "جيرسي", "Jersey"},
    {"JM", "+1", "جامايكا", "Jamaica"},
    {"JO", "+962", "الأردن", "Jordan"},
    {"JP", "+81", "اليابان", "Japan"},
    {"KE", "+254", "كينيا", "Kenya"},
    {"KG", "+996", "قيرغيزستان", "Kyrgyzstan"},
    {"KH", "+855", "كمبوديا", "Cambodia"},
    {"KI", "+686", "كيريباتي", "Kiribati"},
    {"KM", "+269", "جزر القمر", "Comoros"},
    {"KN", "+1", "سانت كيتس ونيفيس", "Saint Kitts and Nevis"},
    {"KP", "+850", "كوريا الشمالية", "North Korea"},
    {"KR", "+82", "كوريا الجنوبية", "South Korea"},
    {"KW", "+965", "الكويت", "Kuwait"},
    {"KY", "+1", "جزر كايمان", "Cayman Islands"},
    {"KZ", "+7", "كازاخستان", "Kazakhstan"},
    {"LA", "+856", "لاوس", "Laos"},
    {"LB", "+961", "لبنان", "Lebanon"},
    {"LC", "+1", "سانت لوسيا", "Saint Lucia"},
    {"LI", "+423", "ليختنشتاين", "Liechtenstein"},
    {"LK", "+94", "سريلانكا", "Sri Lanka"},
    {"LR", "+231", "ليبيريا", "Liberia"},
    {"LS", "+266", "ليسوتو", "Lesotho"},
    {"LT", "+370", "ليتوانيا", "Lithuania"},
    {"LU", "+352", "لوكسمبورغ", "Luxembourg"},
    {"LV", "+371", "لاتفيا", "Latvia"},
    {"LY", "+218", "ليبيا", "Libya"},
    {"MA", "+212", "المغرب", "Morocco"},
    {"MC", "+377", "موناكو", "Monaco"},
    {"MD", "+373", "مولدوفا", "Moldova"},
    {"ME", "+382", "الجبل الأسود", "Montenegro"},
    {"MF", "+590", "سان مارتن", "Saint Martin"},
    {"MG", "+261", "مدغشقر", "Madagascar"},
    {"MH", "+692", "جزر مارشال", "Marshall Islands"},
    {"MK", "+389", "مقدونيا الشمالية", "North Macedonia"},
    {"ML", "+223", "مالي", "Mali"},
    {"MM", "+95", "ميانمار", "Myanmar"},
    {"MN", "+976", "منغوليا", "Mongolia"},
    {"MO", "+853", "ماكاو", "Macao"},
    {"MP", "+1", "جزر ماريانا الشمالية", "Northern Mariana Islands"},
    {"MQ", "+596", "مارتينيك", "Martinique"},
    {"MR", "+222", "موريتانيا", "Mauritania"},
    {"MS", "+1", "مونتسرات", "Montserrat"},
    {"MT", "+356", "مالطا", "Malta"},
    {"MU", "+230", "موريشيوس", "Mauritius"},
    {"MV", "+960", "جزر المالديف", "Maldives"},
    {"MW", "+265", "مالاوي", "Malawi"},
    {"MX", "+52", "المكسيك", "Mexico"},
    {"MY", "+60", "ماليزيا", "Malaysia"},
    {"MZ", "+258", "موزمبيق", "Mozambique"},
    {"NA", "+264", "ناميبيا", "Namibia"},
    {"NC", "+687", "كاليدونيا الجديدة", "New Caledonia"},
    {"NE", "+227", "النيجر", "Niger"},
    {"NF", "+672", "جزيرة نورفولك", "Norfolk Island"},
    {"NG", "+234", "نيجيريا", "Nigeria"},
    {"NI", "+505", "نيكاراغوا", "Nicaragua"},
    {"NL", "+31", "هولندا", "Netherlands"},
    {"NO", "+47", "النرويج", "Norway"},
    {"NP", "+977", "نيبال", "Nepal"},
    {"NR", "+674", "ناورو", "Nauru"},
    {"NU", "+683", "نيوي", "Niue"},
    {"NZ", "+64", "نيوزيلندا", "New Zealand"},
    {"OM", "+968", "عُمان", "Oman"},
    {"PA", "+507", "بنما", "Panama"},
    {"PE", "+51", "بيرو", "Peru"},
    {"PF", "+689", "بولينيزيا الفرنسية", "French Polynesia"},
    {"PG", "+675", "بابوا غينيا الجديدة", "Papua New Guinea"},
    {"PH", "+63", "الفلبين", "Philippines"},
    {"PK", "+92", "باكستان", "Pakistan"},
    {"PL", "+48", "بولندا", "Poland"},
    {"PM", "+508", "سان بيير وميكلون", "Saint Pierre and Miquelon"},
    {"PN", "+64", "جزر بيتكيرن", "Pitcairn Islands"},
    {"PR", "+1", "بورتوريكو", "Puerto Rico"},
    {"PS", "+970", "فلسطين", "Palestine"},
    {"PT", "+351", "البرتغال", "Portugal"},
    {"PW", "+680", "بالاو", "Palau"},
    {"PY", "+595", "باراغواي", "Paraguay"},
    {"QA", "+974", "قطر", "Qatar"},
    {"RE", "+262", "لا ريونيون", "Réunion"},
    {"RO", "+40", "رومانيا", "Romania"},
    {"RS", "+381", "صربيا", "Serbia"},
    {"RU", "+7", "روسيا", "Russia"},
    {"RW", "+250", "رواندا", "Rwanda"},
    {"SA", "+966", "السعودية", "Saudi Arabia"},
    {"SB", "+677", "جزر سليمان", "Solomon Islands"},
    {"SC", "+248", "سيشل", "Seychelles"},
    {"SD", "+249", "السودان", "Sudan"},
    {"SE", "+46", "السويد", "Sweden"},
    {"SG", "+65", "سنغافورة", "Singapore"},
    {"SH", "+290", "سانت هيلينا", "Saint Helena"},
    {"SI", "+386", "سلوفينيا", "Slovenia"},
    {"SJ", "+47", "سفالبارد ويان ماين", "Svalbard and Jan Mayen"},
    {"SK", "+421", "سلوفاكيا", "Slovakia"},
    {"SL", "+232", "سيراليون", "Sierra Leone"},
    {"SM", "+378", "سان مارينو", "San Marino"},
    {"SN", "+221", "السنغال", "Senegal"},
    {"SO", "+252", "الصومال", "Somalia"},
    {"SR", "+597", "سورينام", "Suriname"},
    {"SS", "+211", "جنوب السودان", "South Sudan"},
    {"ST", "+239", "ساو تومي وبرينسيب", "São Tomé and Príncipe"},
    {"SV", "+503", "السلفادور", "El Salvador"},
    {"SX", "+1", "سينت مارتن", "Sint Maarten"},
    {"SY", "+963", "سوريا", "Syria"},
    {"SZ", "+268", "إسواتيني", "Eswatini"},
    {"TC", "+1", "جزر توركس وكايكوس", "Turks and Caicos Islands"},
    {"TD", "+235", "تشاد", "Chad"},
    {"TF", "+262", "الأقاليم الجنوبية الفرنسية", "French Southern Territories"},
    {"TG", "+228", "توغو", "Togo"},
    {"TH", "+66", "تايلاند", "Thailand"},
    {"TJ", "+992", "طاجيكستان", "Tajikistan"},
    {"TK", "+690", "توكيلاو", "Tokelau"},
    {"TL", "+670", "تيمور الشرقية", "Timor-Leste"},
    {"TM", "+993", "تركمانستان", "Turkmenistan"},
    {"TN", "+216", "تونس", "Tunisia"},
    {"TO", "+676", "تونغا", "Tonga"},
    {"TR", "+90", "تركيا", "Türkiye"},
    {"TT", "+1", "ترينيداد وتوباغو", "Trinidad and Tobago"},
    {"TV", "+688", "توفالو", "Tuvalu"},
    {"TW", "+886", "تايوان", "Taiwan"},
    {"TZ", "+255", "تنزانيا", "Tanzania"},
    {"UA", "+380", "أوكرانيا", "Ukraine"},
    {"UG", "+256", "أوغندا", "Uganda"},
    {"US", "+1", "الولايات المتحدة", "United States"},
    {"UY", "+598", "الأوروغواي", "Uruguay"},
    {"UZ", "+998", "أوزبكستان", "Uzbekistan"},
    {"VA", "+39", "الفاتيكان", "Vatican City"},
    {"VC", "+1", "سانت فنسنت والغرينادين", "Saint Vincent and the Grenadines"},
    {"VE", "+58", "فنزويلا", "Venezuela"},
    {"VG", "+1", "جزر العذراء البريطانية", "British Virgin Islands"},
    {"VI", "+1", "جزر العذراء الأمريكية", "U.S. Virgin Islands"},
    {"VN", "+84", "فيتنام", "Vietnam"},
    {"VU", "+678", "فانواتو", "Vanuatu"},
    {"WF", "+681", "واليس وفوتونا", "Wallis and Futuna"},
    {"WS", "+685", "ساموا", "Samoa"},
    {"XK", "+383", "كوسوفو", "Kosovo"},
    {"YE", "+967", "اليمن", "Yemen"},
    {"YT", "+262", "مايوت", "Mayotte"},
    {"ZA", "+27", "جنوب أفريقيا", "South Africa"},
    {"ZM", "+260", "زامبيا", "Zambia"},
    {"ZW", "+263", "زيمبابوي", "Zimbabwe"},
};

// Countries placed at the head of countryList in this fixed order instead of by name. Every code
// must be present in kCountries, since countryList appends findCountry's result without checking
// it.
constexpr std::array<std::string_view, 19> kFirstCountries = {"SY", "SA", "AE", "KW", "QA", "BH", "OM",
                                                               "JO", "IQ", "LB", "EG", "PS", "YE", "LY",
                                                               "TN", "DZ", "MA", "SD", "TR"};

// A country code paired with the currency code it defaults to.
struct CountryCurrency {
  std::string_view country;
  std::string_view currency;
};

// Searched linearly by currencyOfCountry, so the first entry for a code wins. Several euro-area
// countries share "EUR", and countries not listed get the fallback in currencyOfCountry.
constexpr CountryCurrency kCountryCurrencies[] = {
    {"SY", "SYP"}, {"SA", "SAR"}, {"AE", "AED"}, {"TR", "TRY"}, {"EG", "EGP"}, {"IQ", "IQD"}, {"JO", "JOD"},
    {"KW", "KWD"}, {"QA", "QAR"}, {"BH", "BHD"}, {"OM", "OMR"}, {"LB", "LBP"}, {"MA", "MAD"}, {"TN", "TND"},
    {"DZ", "DZD"}, {"LY", "LYD"}, {"SD", "SDG"}, {"YE", "YER"}, {"GB", "GBP"}, {"PS", "ILS"}, {"US", "USD"},
    {"DE", "EUR"}, {"FR", "EUR"}, {"IT", "EUR"}, {"ES", "EUR"}, {"NL", "EUR"}, {"BE", "EUR"}, {"AT", "EUR"},
    {"PT", "EUR"}, {"IE", "EUR"}, {"GR", "EUR"}, {"FI", "EUR"}, {"SK", "EUR"}, {"SI", "EUR"}, {"LT", "EUR"},
    {"LV", "EUR"}, {"EE", "EUR"}, {"LU", "EUR"}, {"CY", "EUR"}, {"MT", "EUR"}, {"HR", "EUR"},
};

// suggestedCurrencies stops once it has this many distinct codes.
constexpr std::size_t kMaxSuggestedCurrencies = 6;
// Bounds on the digits counted across the dial code and the number together (see phoneProblem).
constexpr std::size_t kMinPhoneDigits = 7;
constexpr std::size_t kMaxPhoneDigits = 15;
// 2 MiB, that is 2,097,152 decoded bytes.
constexpr std::size_t kMaxLogoBytes = 2u * 1024u * 1024u;
// Upper-cases ASCII letters byte by byte. The unsigned char cast keeps bytes above 127 from
// reaching std::toupper as negative values, and such bytes come back unchanged in the default
// locale.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Space or one of the contiguous control characters tab through carriage return (9 to 13).
bool isAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// White space at both ends, the no-break space included, as the form trims.
std::string_view trimmedView(std::string_view text) {
  // The two-byte UTF-8 form of the no-break space, removed as a unit so trimming never splits the
  // character.
  constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
  while (!text.empty()) {
    if (isAsciiSpace(static_cast<unsigned char>(text.front()))) {
      text.remove_prefix(1);
    } else if (text.starts_with(kNoBreakSpace)) {
      text.remove_prefix(kNoBreakSpace.size());
    } else {
      break;
    }
  }
  // The same from the end, so "\xC2\xA0 shop \t" becomes "shop".
  while (!text.empty()) {
    if (isAsciiSpace(static_cast<unsigned char>(text.back()))) {
      text.remove_suffix(1);
    } else if (text.ends_with(kNoBreakSpace)) {
      text.remove_suffix(kNoBreakSpace.size());
    } else {
      break;
    }
  }
  return text;
}

// Digits of the text, Arabic-Indic and Persian ones read as 0-9.
std::string digitsOf(std::string_view text) {
  std::string digits;
  // Works on bytes: ASCII digits are kept, and a two-byte sequence led by 0xD9 or 0xDB maps to 0-9
  // by its second byte's offset from its range start. For example, 0xD9 0xA3 gives '3'. Every
  // other character, including '+', spaces and dashes, is dropped.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= '0' && c <= '9') {
      digits.push_back(static_cast<char>(c));
    } else if (i + 1 < text.size() && (c == 0xD9 || c == 0xDB)) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      // i is not advanced past the second byte. That byte is then read on its own, but as a value
      // from 0xA0 to 0xB9 it is neither an ASCII digit nor a lead byte, so it adds nothing.
      if (c == 0xD9 && next >= 0xA0 && next <= 0xA9) digits.push_back(static_cast<char>('0' + (next - 0xA0)));
      if (c == 0xDB && next >= 0xB0 && next <= 0xB9) digits.push_back(static_cast<char>('0' + (next - 0xB0)));
    }
  }
  return digits;
}

// The region subtag of a language tag: the first two-letter part after the
// language ("ar-SY", "en_GB", "zh-Hant-TW").
std::optional<std::string> regionOf(std::string_view tag) {
  // The search starts at the first separator, so the language part itself is never taken as a
  // region. Each later part counts only if it is exactly two letters: in "zh-Hant-TW", "Hant" is
  // skipped and "TW" is returned, while "en" alone gives nothing.
  std::size_t start = tag.find_first_of("-_");
  while (start != std::string_view::npos) {
    const std::size_t end = tag.find_first_of("-_", start + 1);
    const std::string_view part = tag.substr(start + 1, end == std::string_view::npos ? tag.npos : end - start - 1);
    if (part.size() == 2 && std::isalpha(static_cast<unsigned char>(part[0])) &&
        std::isalpha(static_cast<unsigned char>(part[1]))) {
      return upper(part);
    }
    // When no separator follows, end is npos and the loop ends after this last part.
    start = end;
  }
  return std::nullopt;
}

// Upper-cases the code and accepts it only if kCountries has it, so "sy" gives "SY" and "ZZ" gives
// nothing.
std::optional<std::string> knownCountry(std::string_view code) {
  const std::string candidate = upper(code);
  if (!findCountry(candidate)) return std::nullopt;
  return candidate;
}

// The stored text is parsed with exceptions off. Malformed JSON, a non-object, a missing or
// non-string countryCode, or an unknown code all yield nothing instead of throwing.
std::optional<std::string> countryOfApproximateLocation(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  const json location = json::parse(*stored, nullptr, false);
  if (!location.is_object()) return std::nullopt;
  const auto field = location.find("countryCode");
  if (field == location.end() || !field->is_string()) return std::nullopt;
  return knownCountry(field->get_ref<const std::string&>());
}

// The interface language's collation; byte order of the UTF-8 names when
// ICU has no collator for it.
class NameOrder {
 public:
  // A failed open closes any collator it returned and keeps null, so less falls back to byte
  // order. A non-failure warning, such as ICU falling back to root rules, still keeps the
  // collator.
  explicit NameOrder(std::string_view language) {
    UErrorCode status = U_ZERO_ERROR;
    collator_ = ucol_open(std::string(language).c_str(), &status);
    if (U_FAILURE(status) && collator_) {
      ucol_close(collator_);
      collator_ = nullptr;
    }
  }
  ~NameOrder() {
    if (collator_) ucol_close(collator_);
  }
  // Not copyable, so the collator is closed exactly once, by the destructor.
  NameOrder(const NameOrder&) = delete;
  NameOrder& operator=(const NameOrder&) = delete;

  bool less(std::string_view a, std::string_view b) const {
    if (!collator_) return a < b;
    UErrorCode status = U_ZERO_ERROR;
    // Lengths are passed explicitly because string_views need not be null-terminated. An error
    // during the comparison also falls back to byte order.
    const UCollationResult result = ucol_strcollUTF8(collator_, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                                     static_cast<int32_t>(b.size()), &status);
    if (U_FAILURE(status)) return a < b;
    return result == UCOL_LESS;
  }

 private:
  UCollator* collator_ = nullptr;
};

// Used for exceptions completeSetup logs and does not rethrow.
void logIgnored(std::string_view what, const std::exception& error) {
  logLine("[StoreSetup]", std::string(what) + ": " + error.what());
}


}  // namespace

std::string_view Country::nameIn(std::string_view language) const {
  // Only exactly "ar" selects the Arabic name; any other tag, "ar-SY" included, gets the English
  // one.
  return language == "ar" ? arabicName : englishName;
}

std::span<const SetupCurrency> setupCurrencies() { return kCurrencies; }

bool isSetupCurrency(std::string_view code) {
  return std::any_of(kCurrencies.begin(), kCurrencies.end(), [&](const SetupCurrency& c) { return c.code == code; });
}

std::span<const Country> countries() { return kCountries; }

const Country* findCountry(std::string_view code) {
  // Binary search, which depends on kCountries staying sorted by code. lower_bound gives the first
  // entry not less than the key, and the equality check then rejects near misses.
  const auto found = std::lower_bound(std::begin(kCountries), std::end(kCountries), code,
                                      [](const Country& country, std::string_view key) { return country.code < key; });
  // The pointer refers to the static table and stays valid for the whole program.
  return found != std::end(kCountries) && found->code == code ? &*found : nullptr;
}

std::vector<const Country*> countryList(std::string_view language) {
  std::vector<const Country*> list;
  // The preferred countries come first, in kFirstCountries order.
  for (const auto code : kFirstCountries) list.push_back(findCountry(code));
  std::vector<const Country*> rest;
  for (const Country& country : kCountries) {
    if (std::find(kFirstCountries.begin(), kFirstCountries.end(), country.code) == kFirstCountries.end())
      rest.push_back(&country);
  }
  const NameOrder order(language);
  // The remaining countries are sorted by their name in the requested language. stable_sort keeps
  // table order (by code) for names that compare equal.
  std::stable_sort(rest.begin(), rest.end(), [&](const Country* a, const Country* b) {
    return order.less(a->nameIn(language), b->nameIn(language));
  });
  list.insert(list.end(), rest.begin(), rest.end());
  return list;
}

// A listed country gives its currency, and a known but unlisted one gives "USD". An unknown code
// gives an empty string. Case is ignored: "jp" becomes "JP", which is known but unlisted, so
// "USD".
std::string currencyOfCountry(std::string_view code) {
  const std::string country = upper(code);
  for (const auto& entry : kCountryCurrencies) {
    if (entry.country == country) return std::string(entry.currency);
  }
  return findCountry(country) ? "USD" : "";
}

std::optional<std::string> detectCountry(const std::optional<std::string>& approximateLocation,
                                         std::span<const std::string> languageTags) {
  // A usable location wins over every language tag.
  if (auto country = countryOfApproximateLocation(approximateLocation)) return country;
  // Tags are tried in the given order, and the first whose region is a known country wins. With no
  // location and tags {"en", "ar-SY"}, the result is "SY".
  for (const std::string& tag : languageTags) {
    const auto region = regionOf(tag);
    if (!region) continue;
    if (auto country = knownCountry(*region)) return country;
  }
  return std::nullopt;
}

std::vector<std::string> suggestedCurrencies(std::string_view selected, const std::optional<std::string>& detected) {
  std::vector<std::string> candidates{std::string(selected)};
  if (detected) candidates.push_back(*detected);
  // The selected code first, then the detected one, then four fixed defaults, so the order shows
  // preference.
  for (const char* code : {"SYP", "USD", "EUR", "TRY"}) candidates.emplace_back(code);
  std::vector<std::string> suggested;
  for (std::string& code : candidates) {
    // Empty codes (nothing selected or detected) and repeats are skipped. Selected "EUR" with
    // detected "AED" gives EUR, AED, SYP, USD, TRY.
    if (code.empty() || std::find(suggested.begin(), suggested.end(), code) != suggested.end()) continue;
    suggested.push_back(std::move(code));
    if (suggested.size() == kMaxSuggestedCurrencies) break;
  }
  return suggested;
}

std::optional<std::string> storeNameProblem(std::string_view name) {
  const std::string_view value = trimmedView(name);
  if (value.empty()) return "اسم المتجر مطلوب";
  // A name of one character is refused. There is no upper limit here.
  if (characterCount(value) == 1) return "اسم المتجر قصير جداً";
  return std::nullopt;
}

std::optional<std::string> phoneProblem(std::string_view dial, std::string_view phone) {
  // The phone is optional, so an empty or blank number is never a problem.
  if (trimmedView(phone).empty()) return std::nullopt;
  // The dial code's digits count too. "+963" with "0933 111 222" gives 3 + 10 = 13 digits, inside
  // 7 to 15.
  const std::size_t digits = digitsOf(std::string(dial) + std::string(phone)).size();
  if (digits < kMinPhoneDigits || digits > kMaxPhoneDigits) return "أدخل رقماً صحيحاً (٧-١٥ رقماً)";
  return std::nullopt;
}

std::optional<std::string> logoProblem(std::string_view dataUrl) {
  constexpr std::string_view kImagePrefix = "data:image/";
  constexpr std::string_view kBase64Marker = ";base64,";
  // Only image data URLs encoded in base64 are accepted; anything else gets the same message.
  if (!dataUrl.starts_with(kImagePrefix)) return "اختر ملف صورة";
  const std::size_t marker = dataUrl.find(kBase64Marker);
  if (marker == std::string_view::npos) return "اختر ملف صورة";
  std::string_view encoded = dataUrl.substr(marker + kBase64Marker.size());
  while (!encoded.empty() && encoded.back() == '=') encoded.remove_suffix(1);
  // Every four characters carry three bytes; padding carries none.
  const std::size_t decoded = encoded.size() / 4 * 3 + (encoded.size() % 4 * 3) / 4;
  // For example, "QUI=" strips to 3 characters, giving 0 * 3 + 9 / 4 = 2 bytes. Only the estimated
  // size is checked, not the image content.
  if (decoded > kMaxLogoBytes) return "حجم الصورة يجب أن يكون أقل من 2 ميغابايت";
  return std::nullopt;
}

std::string defaultStoreName(std::string_view userName, std::string_view email) {
  const std::string_view name = trimmedView(userName);
  // A trimmed, non-blank user name wins over the e-mail.
  if (!name.empty()) return "متجر " + std::string(name);
  // A local staff login's address is made up from its record's number; its
  // mailbox ("staff_1") names nobody.
  if (isLocalStaffAddress(trimmedView(email))) return "متجري";
  // Takes the part before '@', trimmed. Without '@', find gives npos and substr keeps the whole
  // text, which the next line's check then refuses.
  const std::string_view mailbox = trimmedView(email.substr(0, email.find('@')));
  if (!mailbox.empty() && email.find('@') != std::string_view::npos) return "متجر " + std::string(mailbox);
  return "متجري";
}

SetupResult completeSetup(DeviceStorage& storage, Store* store, const SettingsScope& scope, const SetupForm& form,
                          const SetupUser& user, sync::CloudClient* cloud, const Clock& clock) {
  const std::string_view enteredName = trimmedView(form.companyName);
  // A blank name is allowed, because a default is chosen below; only a non-blank one is validated.
  if (!enteredName.empty()) {
    if (auto problem = storeNameProblem(enteredName)) throw UserError(*problem, "invalid_field", "companyName");
  }
  const std::string_view phone = trimmedView(form.phone);
  // Every validation failure throws UserError with "invalid_field" and the field's name, before
  // any setting is written.
  if (auto problem = phoneProblem(form.countryCode, phone)) throw UserError(*problem, "invalid_field", "phone");
  const Record storedLogo = readAppSettings(storage)["appearance"].value("logoUrl", Record(nullptr));
  // A form that sends back the already stored logo skips revalidation, and an empty logo clears
  // the setting below.
  const bool logoUnchanged = storedLogo.is_string() && storedLogo.get<std::string>() == form.logo;
  if (!form.logo.empty() && !logoUnchanged) {
    if (auto problem = logoProblem(form.logo)) throw UserError(*problem, "invalid_field", "logo");
  }
  // Only codes from kCurrencies are accepted.
  if (!isSetupCurrency(form.primaryCurrency)) throw UserError("العملة غير معروفة", "invalid_field", "primaryCurrency");

  SetupResult result;
  result.storeName = enteredName.empty() ? defaultStoreName(user.name, user.email) : std::string(enteredName);
  // Stored as dial code followed by the trimmed number, or empty when no number was entered.
  const std::string companyPhone = phone.empty() ? std::string() : form.countryCode + std::string(phone);

  // The logo first: it is the one value the settings may refuse for its
  // size, and nothing else is written then.
  updateSetting(storage, scope, nullptr, "appearance", "logoUrl",
                form.logo.empty() ? Record(nullptr) : Record(form.logo));
  // Only the phone write below passes the store; the others write settings alone.
  updateSetting(storage, scope, nullptr, "appearance", "companyName", Record(result.storeName));
  updateSetting(storage, scope, nullptr, "general", "storeType", Record("general"));
  updateSetting(storage, scope, nullptr, "general", "defaultProductType", Record("general"));
  updateSetting(storage, scope, nullptr, "general", "primaryCurrency", Record(form.primaryCurrency));
  updateSetting(storage, scope, nullptr, "general", "secondaryCurrency", Record(""));
  // The last profile write mirrors name, logo and phone into the store once.
  updateSetting(storage, scope, store, "companyInfo", "phone", Record(companyPhone));
  // Written last, so if an earlier write throws, setup is not marked complete.
  updateSetting(storage, scope, nullptr, "general", "onboardingComplete", Record(true));

  const std::string now = toIsoString(clock.now());
  const Record payload = sync::tenantProfilePayload(result.storeName, companyPhone, form.primaryCurrency, now);
  const auto identity = syncIdentity(storage);
  const std::optional<std::string> tenantId =
      identity && !identity->tenantId.empty() ? std::optional(identity->tenantId) : std::nullopt;
  const bool online = cloud && cloud->config().configured();
  // The upload needs a configured cloud client, a tenant id and a successful send. On success any
  // earlier pending profile is cleared.
  if (online && tenantId && sync::sendTenantProfile(*cloud, *tenantId, payload)) {
    sync::clearPendingProfile(storage);
    result.profileUploaded = true;
  }
  // Otherwise the payload is kept as pending with its timestamp, even when no tenant id is known
  // yet.
  if (!result.profileUploaded) sync::savePendingProfile(storage, tenantId, payload, now);

  if (online) {
    // The account is marked onboarded whenever a cloud client is configured, even if the profile
    // upload failed.
    sync::markAccountOnboarded(*cloud);
    try {
      cloud->invokeFunction("send-email", json{{"template", "welcome"}});
    } catch (const std::exception& error) {
      // A failed welcome e-mail is only logged, so setup still returns its result.
      logIgnored("welcome e-mail", error);
    }
  }
  // The store name used (entered or default) and whether the profile reached the cloud.
  return result;
}

}  // namespace kaveno::access
