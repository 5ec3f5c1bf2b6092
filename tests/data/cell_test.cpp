/*
 * Checks how a single table cell is read as a p-value: ShapeOfCell only classifies the text, while
 * a CellReader, built with a decimal mark and optionally a p-value scale, turns it into a status
 * and a value. Values are compared by their bit patterns, so the sign of a zero and the exact
 * double both count.
 */
#include "data/cell.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace parvolane {
namespace {

TEST(Cell, HeaderExamplesHold) {
  EXPECT_EQ(ShapeOfCell("1e-3", '.'), CellShape::Number);
  EXPECT_EQ(ShapeOfCell("NA", '.'), CellShape::Missing);
  EXPECT_EQ(ShapeOfCell("", '.'), CellShape::Missing);
  EXPECT_EQ(ShapeOfCell("-Inf", '.'), CellShape::NonFinite);
  EXPECT_EQ(ShapeOfCell("0x1p3", '.'), CellShape::Text);
  EXPECT_EQ(ShapeOfCell("0,5", '.'), CellShape::Text);

  struct Case {
    const char* text;
    CellStatus status;
    double value;
  } const cases[] = {
      {"0.25", CellStatus::Value, 0.25},       {"NA", CellStatus::Missing, 0},     {"-1e-400", CellStatus::BelowZero, 0},
      {"1e400", CellStatus::AboveOne, 0},      {"nan", CellStatus::NonFinite, 0},  {"x", CellStatus::NotANumber, 0},
      {"-0", CellStatus::Value, 0.0},          {"+.5e-0", CellStatus::Value, 0.5},
  };
  // One reader serves all these cases, its mark fixed when it is built.
  CellReader reader('.');
  for (const Case& c : cases) {
    const CellReading reading = reader.Read(c.text);
    EXPECT_EQ(reading.status, c.status) << c.text;
    // The "-0" case expects +0.0, and a plain EXPECT_EQ on doubles holds -0 equal to +0, so only
    // the bit comparison catches a negative zero coming back.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(reading.value), std::bit_cast<std::uint64_t>(c.value)) << c.text;
  }
  // The comma mark goes through the reader's scratch text, reused from cell
  // to cell: a longer cell before a shorter one leaves nothing behind.
  CellReader comma(',');
  EXPECT_EQ(comma.Read("0,123456789").value, 0.123456789);
  EXPECT_EQ(comma.Read("0,5").value, 0.5);
  // Under a comma mark a point is not a decimal mark, so digits that read under '.' are not a
  // number here.
  EXPECT_EQ(comma.Read("0.5").status, CellStatus::NotANumber);

  // True when the text would read as a number under the other mark; the trailing x in the third
  // case makes it no number under either.
  EXPECT_TRUE(ReadsUnderOtherMark("0,5", '.'));
  EXPECT_TRUE(ReadsUnderOtherMark("0.5", ','));
  EXPECT_FALSE(ReadsUnderOtherMark("0,5x", '.'));

  // Letters match whatever their case, but a longer string never equals a shorter one.
  EXPECT_TRUE(EqualsIgnoringCase("P.Value", "p.value"));
  EXPECT_FALSE(EqualsIgnoringCase("pval", "pvals"));
}

// On a log scale the values are the logs as given, any size, with the sign
// of a p-value's log; infinities are p = 0, and NaN or the wrong sign are
// errors.
TEST(Cell, LogScalesReadTheLogsWithTheirSign) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    PValueScale scale;
    char mark;
    const char* text;
    CellStatus status;
    double value;
  } const cases[] = {
      {PValueScale::NegLog10, '.', "3796", CellStatus::Value, 3796},
      {PValueScale::NegLog10, '.', "+2.5e1", CellStatus::Value, 25},
      {PValueScale::NegLog10, ',', "0,5", CellStatus::Value, 0.5},
      {PValueScale::NegLog10, '.', "0", CellStatus::Value, 0.0},
      {PValueScale::NegLog10, '.', "-0", CellStatus::Value, 0.0},
      {PValueScale::NegLog10, '.', "Inf", CellStatus::Value, inf},
      {PValueScale::NegLog10, '.', "1e400", CellStatus::Value, inf},
      {PValueScale::NegLog10, '.', "1e-400", CellStatus::Value, 0.0},
      {PValueScale::NegLog10, '.', "-0.5", CellStatus::NegativeLog10, 0},
      {PValueScale::NegLog10, '.', "-1e-400", CellStatus::NegativeLog10, 0},
      {PValueScale::NegLog10, '.', "-Inf", CellStatus::NegativeLog10, 0},
      {PValueScale::NegLog10, '.', "NaN", CellStatus::NonFinite, 0},
      {PValueScale::NegLog10, '.', "NA", CellStatus::Missing, 0},
      {PValueScale::NegLog10, '.', "0,5", CellStatus::NotANumber, 0},
      {PValueScale::Ln, '.', "-8740.6", CellStatus::Value, -8740.6},
      {PValueScale::Ln, '.', "-Inf", CellStatus::Value, -inf},
      {PValueScale::Ln, '.', "-1e400", CellStatus::Value, -inf},
      {PValueScale::Ln, '.', "0", CellStatus::Value, 0.0},
      {PValueScale::Ln, '.', "0.5", CellStatus::PositiveLn, 0},
      {PValueScale::Ln, '.', "Inf", CellStatus::PositiveLn, 0},
      {PValueScale::Ln, '.', "x", CellStatus::NotANumber, 0},
  };
  for (const Case& c : cases) {
    // A fresh reader per case, since mark and scale are both fixed when it is built.
    CellReader reader(c.mark, c.scale);
    const CellReading reading = reader.Read(c.text);
    EXPECT_EQ(reading.status, c.status) << c.text;
    // On NegLog10, "-0" is accepted as +0.0 while "-1e-400", a negative number too small for a
    // double, is refused: a true zero may carry a minus sign, a nonzero negative log may not.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(reading.value), std::bit_cast<std::uint64_t>(c.value)) << c.text;
  }
}

}  // namespace
}  // namespace parvolane
