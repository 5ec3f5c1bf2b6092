#include "data/cell.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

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
  CellReader reader('.');
  for (const Case& c : cases) {
    const CellReading reading = reader.Read(c.text);
    EXPECT_EQ(reading.status, c.status) << c.text;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(reading.value), std::bit_cast<std::uint64_t>(c.value)) << c.text;
  }
  // The comma mark goes through the reader's scratch text, reused from cell
  // to cell: a longer cell before a shorter one leaves nothing behind.
  CellReader comma(',');
  EXPECT_EQ(comma.Read("0,123456789").value, 0.123456789);
  EXPECT_EQ(comma.Read("0,5").value, 0.5);
  EXPECT_EQ(comma.Read("0.5").status, CellStatus::NotANumber);

  EXPECT_TRUE(ReadsUnderOtherMark("0,5", '.'));
  EXPECT_TRUE(ReadsUnderOtherMark("0.5", ','));
  EXPECT_FALSE(ReadsUnderOtherMark("0,5x", '.'));

  EXPECT_TRUE(EqualsIgnoringCase("P.Value", "p.value"));
  EXPECT_FALSE(EqualsIgnoringCase("pval", "pvals"));
}

}  // namespace
}  // namespace parvolane
