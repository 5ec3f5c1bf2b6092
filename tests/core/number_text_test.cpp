#include "core/number_text.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core/charconv.h"
#include "core/errors.h"

namespace parvolane {
namespace {

std::uint64_t Bits(double d) { return portable::BitCast<std::uint64_t>(d); }

std::string ConversionMessage(std::string_view text) {
  return "'" + std::string(text) + "' n'est pas une valeur en virgule flottante correcte";
}

enum class Failure { Conversion, Overflow, InvalidOperation };

// Runs f, which must throw the given failure with its exact message.
template <typename F>
void ExpectFailure(F f, Failure failure, std::string_view text) {
  try {
    f();
    ADD_FAILURE() << "no error for '" << text << "'";
  } catch (const ConversionError& e) {
    EXPECT_EQ(failure, Failure::Conversion) << "conversion error for '" << text << "'";
    EXPECT_EQ(std::string(e.what()), ConversionMessage(text));
  } catch (const ArithmeticError& e) {
    if (failure == Failure::Overflow) {
      EXPECT_EQ(e.kind(), ArithmeticKind::Overflow) << text;
      EXPECT_STREQ(e.what(), "Débordement en virgule flottante");
    } else {
      EXPECT_EQ(e.kind(), ArithmeticKind::InvalidOperation) << text;
      EXPECT_EQ(failure, Failure::InvalidOperation) << text;
      EXPECT_STREQ(e.what(), "Opération en virgule flottante incorrecte");
    }
  }
}

// Every test starts and ends with the point as the mark.
class NumberText : public ::testing::Test {
 protected:
  void SetUp() override { decimalMark = '.'; }
  void TearDown() override { decimalMark = '.'; }
};

// Expected values are the binary64 nearest to each text, written as
// hexadecimal literals so that no decimal reading takes part.
TEST_F(NumberText, ParseDecimalDeliversTheNearestBinary64) {
  struct Case {
    const char* text;
    double expected;
  } const cases[] = {
      {" 0.05 ", 0x1.999999999999ap-5},  // blanks around
      {"0.05", 0x1.999999999999ap-5},
      {"0.0001", 0x1.a36e2eb1c432dp-14},
      {"0.1", 0x1.999999999999ap-4},
      {"+.5", 0x1p-1},  // sign and mark without an integer part
      {"5.", 0x1.4p+2},
      {".", 0.0},
      {"-.", -0.0},
      {".E5", 0.0},  // the mark alone is a number, with an exponent too
      {"-0", -0.0},  // the sign survives on a zero
      {"-2.5", -0x1.4p+1},
      {"1e-5", 0x1.4f8b588e368f1p-17},  // lower-case e
      {"1.5E-7", 0x1.421f5f40d8376p-23},
      {"5E", 0x1.4p+2},  // exponent digits optional
      {"2E-", 0x1p+1},
      {"2E+", 0x1p+1},
      {"1E0", 0x1p+0},
      {"1E22", 0x1.0f0cf064dd592p+73},  // 10^22: largest power exact in binary64
      {"1E23", 0x1.52d02c7e14af6p+76},  // exact in extended, so rounded only once
      {"2.99999999999999999", 0x1.8p+1},  // below 3 in extended, 3 in binary64
      {"0.000099999999999999999", 0x1.a36e2eb1c432dp-14},
      {"1E-400", 0.0},  // underflow is silent
      {"-1E-400", -0.0},
      {"4.9406564584124654E-324", 0x0.0000000000001p-1022},
      {"2.4703282292062328E-324", 0x0.0000000000001p-1022},  // just above half the least subnormal
      {"2.4703282292062327E-324", 0.0},                      // just below it
      {"1.7976931348623158E308", 0x1.fffffffffffffp+1023},  // below the midpoint to 2^1024
      {"00000000000000000000000000000123", 0x1.ecp+6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Bits(ParseDecimal(c.text)), Bits(c.expected)) << "'" << c.text << "'";
  }
}

TEST_F(NumberText, ParseCountTruncatesTheExtendedValueAndKeepsLow32Bits) {
  struct Case {
    const char* text;
    std::int32_t expected;
  } const cases[] = {
      {"7.9", 7},
      {"-7.9", -7},  // toward zero
      {"1E3", 1000},
      {"-1", -1},
      {" 2 ", 2},
      {"2.99999999999999999", 2},  // never rounded to binary64 first
      {"2147483648", -2147483648},
      {"4294967298", 2},
      {"4294967295.9", -1},
      {"9223372036854775807", -1},  // 2^63 - 1: exact in extended, inside the range
      {"-9223372036854775808", 0},
      {"-0", 0},
      {"1E-400", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCount(c.text), c.expected) << "'" << c.text << "'";
}

TEST_F(NumberText, InvalidTextsRaiseTheirErrorWithTheWholeText) {
  struct Case {
    const char* text;
    Failure decimal;  // from ParseDecimal
    Failure count;    // from ParseCount
  } const cases[] = {
      {"", Failure::Conversion, Failure::Conversion},
      {"   ", Failure::Conversion, Failure::Conversion},
      {"+", Failure::Conversion, Failure::Conversion},
      {"-", Failure::Conversion, Failure::Conversion},
      {"E5", Failure::Conversion, Failure::Conversion},  // an exponent alone
      {"1,5", Failure::Conversion, Failure::Conversion},  // not the mark
      {"1 000", Failure::Conversion, Failure::Conversion},
      {"0x10", Failure::Conversion, Failure::Conversion},
      {"1/2", Failure::Conversion, Failure::Conversion},
      {"1.2.3", Failure::Conversion, Failure::Conversion},
      {"\t1", Failure::Conversion, Failure::Conversion},  // a tab is no blank
      {"1\t", Failure::Conversion, Failure::Conversion},
      {"+-1", Failure::Conversion, Failure::Conversion},
      {"- 1", Failure::Conversion, Failure::Conversion},
      {"1 E5", Failure::Conversion, Failure::Conversion},
      {"1E5000", Failure::Conversion, Failure::Conversion},  // digit left by the exponent limit
      {"1E-5000", Failure::Conversion, Failure::Conversion},
      {"1E4933", Failure::Conversion, Failure::Conversion},  // beyond the extended range
      {"1.2E4932", Failure::Conversion, Failure::Conversion},
      {"1E400", Failure::Overflow, Failure::InvalidOperation},
      {"-1E400", Failure::Overflow, Failure::InvalidOperation},
      {"1E500", Failure::Overflow, Failure::InvalidOperation},  // the limit still reads
      {"1E0500", Failure::Overflow, Failure::InvalidOperation},
      {"1.1E4932", Failure::Overflow, Failure::InvalidOperation},  // inside extended only
      {"1.7976931348623159E308", Failure::Overflow, Failure::InvalidOperation},
  };
  for (const auto& c : cases) {
    ExpectFailure([&] { ParseDecimal(c.text); }, c.decimal, c.text);
    ExpectFailure([&] { ParseCount(c.text); }, c.count, c.text);
  }
}

TEST_F(NumberText, ParseCountRejectsTruncationsOutsideSigned64Bits) {
  for (const char* text : {"9.3E18", "9223372036854775808", "-9223372036854775809", "1E19"}) {
    ExpectFailure([&] { ParseCount(text); }, Failure::InvalidOperation, text);
  }
}

TEST_F(NumberText, ExtremeDigitCountsStayInsideTheExtendedRange) {
  // 6000 zeros after the mark: the power of ten lies beyond the extended
  // range, yet the value is only tiny.
  EXPECT_EQ(Bits(ParseDecimal("0." + std::string(6000, '0') + "1")), Bits(0.0));
  EXPECT_EQ(ParseCount("-0." + std::string(6000, '0') + "1"), 0);
  // A 4901-digit integer scaled down by 10^4999 fits binary64.
  EXPECT_EQ(Bits(ParseDecimal("1" + std::string(4900, '0') + "E-4999")), Bits(0x1.17f7d4ed8c33ep-329));
  EXPECT_EQ(Bits(ParseDecimal("1." + std::string(4900, '0') + "E-3")), Bits(0x1.0624dd2f1a9fcp-10));
  // Digits whose integer value passes the extended range make the text invalid.
  const std::string tooMany = "1" + std::string(4933, '0');
  ExpectFailure([&] { ParseDecimal(tooMany); }, Failure::Conversion, tooMany);
  const std::string tooManyFraction = "1" + std::string(2500, '0') + "." + std::string(2500, '0');
  ExpectFailure([&] { ParseCount(tooManyFraction); }, Failure::Conversion, tooManyFraction);
}

TEST_F(NumberText, ReadsOnlyInsideTheStringView) {
  // The bytes after the view are part of a longer text and must not count.
  const std::string_view buffer = "12.5E3xyz  7";
  EXPECT_EQ(Bits(ParseDecimal(buffer.substr(0, 4))), Bits(12.5));
  EXPECT_EQ(Bits(ParseDecimal(buffer.substr(0, 5))), Bits(12.5));  // "12.5E"
  EXPECT_EQ(Bits(ParseDecimal(buffer.substr(0, 3))), Bits(12.0));  // "12."
  EXPECT_EQ(ParseCount(buffer.substr(0, 6)), 12500);
  EXPECT_EQ(ParseCount(buffer.substr(1, 1)), 2);
  ExpectFailure([&] { ParseDecimal(buffer.substr(9, 2)); }, Failure::Conversion, "  ");
  ExpectFailure([&] { ParseCount(buffer.substr(0, 0)); }, Failure::Conversion, "");
}

TEST_F(NumberText, CommaMarkReplacesThePointInBothDirections) {
  decimalMark = ',';
  EXPECT_EQ(Bits(ParseDecimal("1,5")), Bits(1.5));
  EXPECT_EQ(Bits(ParseDecimal("1,000")), Bits(1.0));  // no grouping
  EXPECT_EQ(Bits(ParseDecimal(" -,5E1 ")), Bits(-5.0));
  EXPECT_EQ(ParseCount("7,9"), 7);
  ExpectFailure([] { ParseDecimal("1.5"); }, Failure::Conversion, "1.5");
  ExpectFailure([] { ParseCount("0.05"); }, Failure::Conversion, "0.05");
  EXPECT_EQ(FormatDecimal(0.05), "0,05");
  EXPECT_EQ(FormatDecimal(0.00000015), "1,5E-7");
  EXPECT_EQ(FormatDecimal(-2.5), "-2,5");
  EXPECT_EQ(FormatDecimal(1e20), "1E20");
}

TEST_F(NumberText, FormatDecimalWritesFifteenDigitsAndSwitchesNotationAfterRounding) {
  struct Case {
    double value;
    const char* text;
  } const cases[] = {
      {0.05, "0.05"},
      {0.0001, "0.0001"},
      {0.001, "0.001"},
      {1, "1"},
      {0.0, "0"},
      {-0.0, "0"},
      {0.5, "0.5"},
      {0.00001, "1E-5"},
      {0.00005, "5E-5"},
      {0.000099999, "9.9999E-5"},
      {1.5, "1.5"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {0.00000015, "1.5E-7"},
      {100000000000000, "100000000000000"},
      {1000000000000000, "1E15"},
      {123456789012345.6, "123456789012346"},
      {999999999999999.6, "1E15"},  // the carry moves it out of positional notation
      {1E20, "1E20"},
      {0.000099999999999999999, "0.0001"},
      {0x1.a36e2eb1c432cp-14, "0.0001"},   // binary64 just below 0.0001: rounds up into positional
      {0x1.47ae147ae147ap-7, "0.01"},      // largest binary64 below 0.01
      {99999999999999.99, "100000000000000"},
      {999999999999999, "999999999999999"},
      {12345678, "12345678"},
      {-1E300, "-1E300"},
      {1.5E-300, "1.5E-300"},
      // Exact value 4.589194859026274|997...: the 18-digit integer already
      // rounds to ...27500, and its 16th digit then rounds up.
      {0x1.25b55e5a9f4ecp+2, "4.58919485902628"},
      // Exact value 1.877088787577894|990...: 16th digit 4, cut.
      {0x1.e088e40a55d98p+0, "1.87708878757789"},
      {std::numeric_limits<double>::max(), "1.79769313486232E308"},
      {std::numeric_limits<double>::min(), "2.2250738585072E-308"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDecimal(c.value), c.text) << std::hexfloat << c.value;
}

TEST_F(NumberText, FormatIntegerWritesPlainDecimal) {
  EXPECT_EQ(FormatInteger(0), "0");
  EXPECT_EQ(FormatInteger(-5), "-5");
  EXPECT_EQ(FormatInteger(2147483647), "2147483647");
  EXPECT_EQ(FormatInteger(-2147483648LL), "-2147483648");
  EXPECT_EQ(FormatInteger(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  decimalMark = ',';
  EXPECT_EQ(FormatInteger(1234567), "1234567");  // no grouping under any mark
}

TEST_F(NumberText, FormattedTextsReadBackToTheSameBits) {
  const double values[] = {0.05, 0.0001, 0.025300000000000001, 1.5E-7, -2.5, 123456.789, 1E20, 1E-5, 0.3, 7};
  for (char mark : {'.', ','}) {
    decimalMark = mark;
    for (double v : values) EXPECT_EQ(Bits(ParseDecimal(FormatDecimal(v))), Bits(v)) << FormatDecimal(v);
  }
}

TEST_F(NumberText, HeaderExamplesHold) {
  EXPECT_EQ(Bits(ParseDecimal(" 0.05 ")), Bits(0.05));
  EXPECT_EQ(Bits(ParseDecimal(".")), Bits(0.0));
  EXPECT_EQ(Bits(ParseDecimal("5E")), Bits(5.0));
  EXPECT_EQ(Bits(ParseDecimal("1E-400")), Bits(0.0));
  ExpectFailure([] { ParseDecimal("1E400"); }, Failure::Overflow, "1E400");
  ExpectFailure([] { ParseDecimal("1,5"); }, Failure::Conversion, "1,5");

  EXPECT_EQ(ParseCount("7.9"), 7);
  EXPECT_EQ(ParseCount("2147483648"), -2147483648);
  EXPECT_EQ(ParseCount("4294967298"), 2);
  EXPECT_EQ(ParseCount("2.99999999999999999"), 2);
  ExpectFailure([] { ParseCount("9.3E18"); }, Failure::InvalidOperation, "9.3E18");

  EXPECT_EQ(FormatDecimal(0.05), "0.05");
  EXPECT_EQ(FormatDecimal(1.0 / 3), "0.333333333333333");
  EXPECT_EQ(FormatDecimal(999999999999999.6), "1E15");

  EXPECT_EQ(FormatInteger(0), "0");
  EXPECT_EQ(FormatInteger(-5), "-5");
  EXPECT_EQ(FormatInteger(-2147483648LL), "-2147483648");
}

#if defined(__x86_64__) || defined(__i386__)
std::uint16_t ControlWord() {
  std::uint16_t cw = 0;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}
void SetControlWord(std::uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }

TEST_F(NumberText, ConversionsLeaveTheX87ControlWordAsTheyFoundIt) {
  const std::uint16_t original = ControlWord();
  struct Restore {
    std::uint16_t cw;
    ~Restore() { SetControlWord(cw); }
  } restore{original};
  // Round toward zero with a 53-bit significand: a conversion that used the
  // caller's mode would read "0.1" one unit low.
  const auto foreign = static_cast<std::uint16_t>((original & ~0x0F00u) | 0x0E00u);
  SetControlWord(foreign);

  EXPECT_EQ(Bits(ParseDecimal("0.1")), Bits(0x1.999999999999ap-4));
  EXPECT_EQ(FormatDecimal(2.0 / 3), "0.666666666666667");
  EXPECT_EQ(ControlWord(), foreign);
  ExpectFailure([] { ParseDecimal("1E400"); }, Failure::Overflow, "1E400");
  EXPECT_EQ(ControlWord(), foreign);
  ExpectFailure([] { ParseCount("9.3E18"); }, Failure::InvalidOperation, "9.3E18");
  EXPECT_EQ(ControlWord(), foreign);
  ExpectFailure([] { ParseDecimal("1E4933"); }, Failure::Conversion, "1E4933");
  EXPECT_EQ(ControlWord(), foreign);
}
#endif

// Sets LC_ALL for one test and puts the previous environment back.
class RegionalMark : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("LC_ALL")) saved_ = v;
  }
  void TearDown() override {
    if (saved_) {
      setenv("LC_ALL", saved_->c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
  }
  static bool LocaleInstalled(const char* name) {
#ifdef __EMSCRIPTEN__
    // Its C library takes any name and knows only "." decimals; the page
    // passes the mark itself.
    (void)name;
    return false;
#else
    locale_t loc = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) return false;
    freelocale(loc);
    return true;
#endif
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(RegionalMark, FrenchSettingsGiveTheCommaWithoutTouchingTheCLocale) {
  if (!LocaleInstalled("fr_FR.UTF-8")) GTEST_SKIP() << "locale fr_FR.UTF-8 is not generated on this machine";
  const std::string before = setlocale(LC_NUMERIC, nullptr);
  setenv("LC_ALL", "fr_FR.UTF-8", 1);
  EXPECT_EQ(ReadRegionalDecimalMark(), ',');
  EXPECT_EQ(std::string(setlocale(LC_NUMERIC, nullptr)), before);
}

TEST_F(RegionalMark, UnreadableOrNeutralSettingsGiveThePoint) {
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(ReadRegionalDecimalMark(), '.');
  setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);  // no such locale
  EXPECT_EQ(ReadRegionalDecimalMark(), '.');
}

}  // namespace
}  // namespace parvolane
