/*
 * Checks number text handling that does not depend on the C locale. FormatC and FormatCInto print
 * with a period under a comma locale, and FormatDecimals shows no sign on a value that rounds to
 * zero. ParseDecimal reports how many characters it used, stops at a comma, and must match
 * std::from_chars bit for bit. ParseInteger and ParseInt32 saturate at their type's range,
 * FormatLocalTime prints English names, and FloatToInt and RoundToInt give defined results for NaN
 * and out-of-range values.
 */
#include "platform/numbers.h"

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "platform/float_convert.h"
#include "test_support.h"

using namespace platform;

// The test main switches to a comma-decimal locale; prove it did, then that we ignore it.
TEST(Numbers, FormatAndParseIgnoreTheCommaDecimalLocale) {
  const lconv* lc = std::localeconv();
  if (std::string(lc->decimal_point) != ",")
    GTEST_SKIP() << "locale " << testing_support::CommaDecimalLocale() << " is not installed";
  char native[32];
  // snprintf follows the locale, so "1,5" shows that the comma locale is in effect before FormatC
  // is shown to ignore it.
  std::snprintf(native, sizeof native, "%.1f", 1.5);
  ASSERT_STREQ(native, "1,5");  // what a locale-dependent writer would put into a log

  EXPECT_EQ(FormatC("%.1f", 1.5), "1.5");
  EXPECT_EQ(FormatC("%f|%.3f|%g|%e|%d|%04d|%s", 2.5, 0.1235, 1e-5, 12345.678, -7, 12, "x"),
            "2.500000|0.123|1e-05|1.234568e+04|-7|0012|x");
  char fixed[8];
  // Like snprintf, it returns the full length of "3.250000", which is 8, but writes only 7
  // characters and the terminator into the 8-byte buffer.
  EXPECT_EQ(FormatCInto(fixed, sizeof fixed, "%.6f", 3.25), 8);
  EXPECT_STREQ(fixed, "3.25000");  // truncated to the buffer, terminated
  EXPECT_EQ(ParseDecimal("1.5"), 1.5);
  // Parsing stops at the comma, giving 1.0.
  EXPECT_EQ(ParseDecimal("1,5"), 1.0);
}

// A value that shows as zero at its decimals carries no sign; every other value keeps its own.
TEST(Numbers, FormatDecimalsShowsZeroWithoutASign) {
  // -4e-7 at 6 decimals rounds to zero and loses its sign, while -6e-7 rounds to -0.000001 and
  // keeps it; the same split holds for -0.04 and -0.06 at 1 decimal.
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {-1e-9, 3, "0.000"}, {-0.0, 6, "0.000000"}, {-4e-7, 6, "0.000000"}, {-0.04, 1, "0.0"},  {-0.4, 0, "0"},
      {-6e-7, 6, "-0.000001"}, {-0.06, 1, "-0.1"}, {-1000.0, 0, "-1000"}, {0.3141593, 3, "0.314"}, {-2.5e-4, 2, "0.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDecimals(c.value, c.decimals), c.text) << c.value;
}

TEST(Numbers, ParseDecimalTable) {
  // Two leading spaces plus "-12.5e2" make 9 consumed characters; an exponent with no digits
  // ("1e", "1e+") consumes only the "1"; "0x10" reads just the 0; inf and nan consume nothing.
  const struct {
    const char* text;
    double value;
    size_t consumed;
  } cases[] = {
      {"  -12.5e2xyz", -1250.0, 9}, {"+.5", 0.5, 3},  {"7.", 7.0, 2},      {"1e", 1.0, 1},
      {"1e+", 1.0, 1},              {"abc", 0.0, 0},   {"", 0.0, 0},        {"-", 0.0, 0},
      {"0x10", 0.0, 1},             {"inf", 0.0, 0},   {"nan", 0.0, 0},     {"\t3", 3.0, 2},
  };
  for (const auto& c : cases) {
    // consumed starts at 99 so that a parser that never sets it fails the check.
    size_t consumed = 99;
    EXPECT_EQ(ParseDecimal(c.text, &consumed), c.value) << c.text;
    EXPECT_EQ(consumed, c.consumed) << c.text;
  }
  // Values beyond the double range come back as plus or minus HUGE_VAL.
  EXPECT_EQ(ParseDecimal("1e999"), HUGE_VAL);
  EXPECT_EQ(ParseDecimal("-1e999"), -HUGE_VAL);
}

// Short plain decimals take a quicker way than the general conversion; every one of them must still
// come out bit for bit as a correctly rounded conversion (from_chars) reads it, signs of zero included.
TEST(Numbers, ParseDecimalRoundsShortDecimalsCorrectly) {
  // A fixed seed makes the 100000 generated texts the same on every run.
  std::mt19937_64 random(7);
  std::vector<std::string> texts = {"0.1", "-0", "-0.0", "999999999999999", "0.000000000000001", "123456789.012345",
                                    "4.35", "0.3", "1.7976931348623", "7.", ".5"};
  for (int n = 0; n < 100000; ++n) {
    const int digits = 1 + int(random() % 15);
    // A point at 0 gives a text starting with ".", and point == digits never matches d, so that
    // text has no point.
    const int point = int(random() % uint64_t(digits + 1));  // `digits`: no point
    std::string text = random() % 2 ? "-" : "";
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += char('0' + random() % 10);
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    double expected = 0;
    ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), expected).ec, std::errc()) << text;
    size_t consumed = 0;
    const double value = ParseDecimal(text, &consumed);
    // Comparing bits tells -0.0 from 0.0, which == would treat as equal.
    ASSERT_EQ(std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(expected)) << text;
    ASSERT_EQ(consumed, text.size()) << text;
  }
}

TEST(Numbers, ParseIntegerSaturates) {
  // 9223372036854775808 is one past INT64_MAX and clamps to it, and a longer negative number
  // clamps to INT64_MIN.
  const struct {
    const char* text;
    int64_t value;
  } cases[] = {
      {" 42abc", 42}, {"-17", -17}, {"+3", 3}, {"x1", 0}, {"", 0},
      {"9223372036854775807", INT64_MAX}, {"9223372036854775808", INT64_MAX},
      {"-9223372036854775808", INT64_MIN}, {"-99999999999999999999", INT64_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInteger(c.text), c.value) << c.text;
  EXPECT_EQ(ParseInt32("99999999999"), INT32_MAX);
  EXPECT_EQ(ParseInt32("-99999999999"), INT32_MIN);
}

TEST(Numbers, LocalTimeUsesEnglishNames) {
  // TZ is saved and restored because setenv and tzset change state for the whole process.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // Time 0 in UTC is Thursday, 1 January 1970, at midnight.
  EXPECT_EQ(FormatLocalTime(0, "%a %b %d %Y %H:%M:%S"), "Thu Jan 01 1970 00:00:00");
  if (old) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

TEST(FloatToInt, DefinesNaNAndOutOfRange) {
  // NaN maps to 0, out-of-range values clamp, and in-range values truncate toward zero (-2.9 gives
  // -2); 9.3e18 is above INT64_MAX, which is about 9.22e18.
  EXPECT_EQ(FloatToInt<int32_t>(std::nan("")), 0);
  EXPECT_EQ(FloatToInt<int32_t>(1e300), INT32_MAX);
  EXPECT_EQ(FloatToInt<int32_t>(-1e300), INT32_MIN);
  EXPECT_EQ(FloatToInt<int32_t>(-2.9), -2);
  EXPECT_EQ(FloatToInt<uint8_t>(300.0f), 255);
  EXPECT_EQ(FloatToInt<uint8_t>(-1.0f), 0);
  EXPECT_EQ(FloatToInt<uint16_t>(65535.9), 65535);
  EXPECT_EQ(FloatToInt<int64_t>(9.3e18), INT64_MAX);
  // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3; infinity clamps to INT16_MAX.
  EXPECT_EQ(RoundToInt<int32_t>(2.5), 3);
  EXPECT_EQ(RoundToInt<int32_t>(-2.5), -3);
  EXPECT_EQ(RoundToInt<int16_t>(std::numeric_limits<float>::infinity()), INT16_MAX);
}
