// The field forms of the results file: the fixed-point field (width 8, six
// decimals, rounded on the 18-digit R), its forms for large magnitudes, and
// the integer field. Expected texts for magnitudes of 10 and more were worked
// out by hand in exact rational arithmetic: the binary64 value, reduced by
// the power of ten, rounded to a 64-bit significand, then to the integer.

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/number_text.h"
#include "results/results_file.h"

namespace parvolane {
namespace {

// Reinterprets a 64-bit pattern as a double. Bits 1 give the smallest positive subnormal.
double FromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

struct FixedCase {
  // Names the case in SCOPED_TRACE output.
  const char* trap;
  double value;
  const char* text;
};

// Both fixed-point tests share this table, so the decimal-mark test expects exactly the same
// texts.
const FixedCase FixedCases[] = {
    // Below 10: R = round(ext(|x| * 10^17)), six decimals rounded on R.
    {"PlainTwoDecimals", 0.05, "0.050000"},
    {"SmallStepNeedsLeadingZeros", 0.0001, "0.000100"},
    {"Zero", 0.0, "0.000000"},
    {"NegativeIsNineCharacters", -0.5, "-0.500000"},
    {"NegativeRoundingToZeroKeepsSign", -0.0000001, "-0.000000"},
    {"NegativeZeroKeepsSign", -0.0, "-0.000000"},
    {"CarryIntoUnits", 0.9999995, "1.000000"},
    {"CarryOutOfUnitsGivesTen", 9.9999996, "10.000000"},
    {"HalfOfLastPlaceRoundsUp", 0.0000005, "0.000001"},
    {"BelowHalfInBinaryButHalfInR", 0.1234565, "0.123457"},
    {"SeventhDecimalFive", 0.0012345, "0.001235"},
    {"FurtherBelowHalfInBinaryStaysDown", 0.5000005, "0.500000"},
    {"LargestBelowTenRoundsToTen", 9.999999999999998, "10.000000"},
    {"SmallestSubnormal", FromBits(1), "0.000000"},
    {"NegativeSubnormal", -FromBits(1), "-0.000000"},
    // From 10: the integer part in full, 18 significant digits, zeros beyond.
    {"WiderThanEightIsNotCut", 123.456, "123.456000"},
    {"CarryAddsIntegerDigit", 99.9999996, "100.000000"},
    {"AboveTenBelowHalfInBinaryButHalfInR", 12.3456785, "12.345679"},
    {"AboveTenBelowHalfInR", 1234.5678905, "1234.567890"},
    {"AboveTenNoCarryAtLastDecimal", 999999.9999995, "999999.999999"},
    {"EightIntegerDigits", 12345678.9, "12345678.900000"},
    {"NegativeEightIntegerDigits", -12345678.9, "-12345678.900000"},
    {"SeventhDecimalIsLastOfEighteenDigits", 1234567890.1234567, "1234567890.123457"},
    {"SixthDecimalIsLastOfEighteenDigits", 12345678901.1234567, "12345678901.123457"},
    {"EighteenExactDigits", 576460752303423488.0, "576460752303423488.000000"},
    {"PowerOfTenBeyondEighteenDigits", 1e20, "100000000000000000000.000000"},
    {"DigitsBeyondEighteenAreZeros", 123456789012345678901234567890.0,
     "123456789012345678000000000000.000000"},
    {"NegativeTwoToThe100", -0x1p100, "-1267650600228229400000000000000.000000"},
    {"LargestBelowTwoToThe120RoundsEighteenthDigit", 0x1.fffffffffffffp119,
     "1329227995784915730000000000000000000.000000"},
    {"NegativeLargestBelowTwoToThe120", -0x1.fffffffffffffp119,
     "-1329227995784915730000000000000000000.000000"},
    // From 2^120: space or "-", d.d, E+, four exponent digits.
    {"TwoToThe120IsScientific", 0x1p120, " 1.3E+0036"},
    {"NegativeTwoToThe120", -0x1p120, "-1.3E+0036"},
    {"ScientificExample", 1.5e40, " 1.5E+0040"},
    {"NegativeScientificExample", -1.5e40, "-1.5E+0040"},
    {"SecondDigitCarriesIntoExponent", 9.96e40, " 1.0E+0041"},
    {"SecondDigitRoundsDown", 9.94e40, " 9.9E+0040"},
    {"LargestDouble", DBL_MAX, " 1.8E+0308"},
    {"NegativeLargestDouble", -DBL_MAX, "-1.8E+0308"},
};

class FieldsTest : public ::testing::Test {
 protected:
  // Restores the global decimal mark after every test, so the ',' set by one test cannot carry
  // over into later ones, even when that test fails.
  void TearDown() override { decimalMark = '.'; }
};

TEST_F(FieldsTest, FixedPointField) {
  for (const FixedCase& c : FixedCases) {
    SCOPED_TRACE(c.trap);
    EXPECT_EQ(FixedPointField(c.value), c.text);
  }
}

TEST_F(FieldsTest, FixedPointFieldIgnoresDecimalMark) {
  // The field always writes '.', whatever decimalMark holds.
  decimalMark = ',';
  for (const FixedCase& c : FixedCases) {
    SCOPED_TRACE(c.trap);
    EXPECT_EQ(FixedPointField(c.value), c.text);
  }
}

TEST_F(FieldsTest, FixedPointFieldRefusesNonFinite) {
  struct Case {
    const char* trap;
    double value;
    const char* message;
  };
  // NaN gives the invalid-operation message, and each infinity gives the overflow message. The
  // messages are compared exactly.
  const Case cases[] = {
      {"NaN", std::numeric_limits<double>::quiet_NaN(), "Opération en virgule flottante incorrecte"},
      {"Infinity", std::numeric_limits<double>::infinity(), "Débordement en virgule flottante"},
      {"NegativeInfinity", -std::numeric_limits<double>::infinity(), "Débordement en virgule flottante"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trap);
    try {
      FixedPointField(c.value);
      // Reached only if no exception was thrown. An exception of another type escapes the catch
      // and fails the test.
      ADD_FAILURE() << "no error";
    } catch (const ArithmeticError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST_F(FieldsTest, IntegerField) {
  struct Case {
    const char* trap;
    std::int32_t value;
    const char* text;
  };
  // The field is the shortest decimal, without padding. It covers the int32 minimum, whose
  // magnitude does not fit in int32.
  const Case cases[] = {
      {"Zero", 0, "0"},
      {"Small", 2, "2"},
      {"Negative", -3, "-3"},
      {"Smallest", std::numeric_limits<std::int32_t>::min(), "-2147483648"},
      {"Largest", std::numeric_limits<std::int32_t>::max(), "2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trap);
    EXPECT_EQ(IntegerField(c.value), c.text);
  }
}

TEST_F(FieldsTest, InOutErrorMessages) {
  struct Case {
    int code;
    const char* message;
  };
  // Codes without their own message fall back to "Erreur E/S" followed by the code, as 32, 112 and
  // 1117 show.
  const Case cases[] = {
      {2, "Fichier introuvable"},
      {3, "Nom de fichier incorrect"},
      {4, "Trop de fichiers ouverts"},
      {5, "Accès au fichier refusé"},
      {100, "Lecture au-delà de la fin de fichier"},
      {101, "Disque plein"},
      {106, "Saisie numérique incorrecte"},
      {32, "Erreur E/S 32"},
      {112, "Erreur E/S 112"},
      {1117, "Erreur E/S 1117"},
  };
  for (const Case& c : cases) {
    const EInOutError error(c.code);
    // The code is kept exactly as given, whether or not it has its own message.
    EXPECT_EQ(error.code(), c.code);
    EXPECT_STREQ(error.what(), c.message);
  }
}

}  // namespace
}  // namespace parvolane
