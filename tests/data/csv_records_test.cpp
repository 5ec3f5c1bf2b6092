/*
 * Tests splitting delimited text into records: an InputBuffer holds the bytes, from a string or
 * from a read callback filling fixed-size blocks, and CsvRecords and TextLines pull from it,
 * tagging each record and line with its number counted from a given first line. CsvRecords
 * unquotes fields, keeps newlines inside quotes, and can give its last record back with Unread.
 */
#include "data/csv_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/input_buffer.h"

namespace parvolane {
namespace {

TEST(CsvRecords, HeaderExamplesHold) {
  EXPECT_EQ(TrimBlanks(" \t a b\t "), "a b");
  EXPECT_EQ(ChooseDelimiter("gene\tp", false), '\t');
  EXPECT_EQ(ChooseDelimiter("gene;p", false), ';');
  EXPECT_EQ(ChooseDelimiter("\"a;b\",p", false), ',');
  // With true as the second argument, a comma-separated line gets ';' instead.
  EXPECT_EQ(ChooseDelimiter("gene,p", true), ';');
}

// Fields with their lines, a record read again after Unread, and the end.
TEST(CsvRecords, ReadsFieldsWithTheirLinesAndReadsOneAgain) {
  InputBuffer input("a, \"b\r\nc\" ,\"d\"\"e\"\n,\n\nx");
  CsvRecords records(input, 7, ',');
  CsvRecord record;
  ASSERT_TRUE(records.Next(record, nullptr));
  EXPECT_EQ(record.line, 7u);
  ASSERT_EQ(record.fields.size(), 3u);
  EXPECT_EQ(record.fields[0].text, "a");
  EXPECT_FALSE(record.fields[0].quoted);
  EXPECT_EQ(record.fields[1].text, "b\r\nc");
  EXPECT_TRUE(record.fields[1].quoted);
  EXPECT_EQ(record.fields[2].text, "d\"e");
  EXPECT_EQ(record.fields[2].line, 8u);
  EXPECT_EQ(records.line(), 9u);

  ASSERT_TRUE(records.Next(record, nullptr));
  EXPECT_EQ(record.line, 9u);
  // A line holding one comma gives two empty fields, which still counts as Empty.
  EXPECT_TRUE(record.Empty());
  // Unread leaves the line counter at 9, and the same record comes again.
  records.Unread();
  EXPECT_EQ(records.line(), 9u);
  ASSERT_TRUE(records.Next(record, nullptr));
  EXPECT_EQ(record.line, 9u);
  EXPECT_EQ(record.fields.size(), 2u);

  ASSERT_TRUE(records.Next(record, nullptr));  // the blank line: one empty field
  EXPECT_EQ(record.line, 10u);
  ASSERT_TRUE(records.Next(record, nullptr));
  EXPECT_EQ(record.line, 11u);
  EXPECT_EQ(record.fields[0].text, "x");
  EXPECT_FALSE(records.Next(record, nullptr));
}

// A record far longer than a block, given three bytes a call, is read whole.
TEST(InputBuffer, CarriesARecordLongerThanABlock) {
  const std::string text = "id,p\n\"" + std::string(10'000, 'x') + "\",0.5\n";
  std::size_t at = 0;
  // Sixteen-byte blocks filled three bytes a call force the 10,000-byte quoted field to be carried
  // across thousands of refills.
  InputBuffer input(
      [&](char* buffer, std::size_t capacity) {
        const std::size_t n = std::min<std::size_t>({capacity, 3, text.size() - at});
        text.copy(buffer, n, at);
        at += n;
        return n;
      },
      16);
  CsvRecords records(input, 1, ',');
  CsvRecord record;
  ASSERT_TRUE(records.Next(record, nullptr));
  ASSERT_TRUE(records.Next(record, nullptr));
  EXPECT_EQ(record.fields[0].text.size(), 10'000u);
  EXPECT_EQ(record.fields[1].text, "0.5");
  EXPECT_FALSE(records.Next(record, nullptr));
  // Offset counts every byte consumed, here all of them.
  EXPECT_EQ(input.Offset(), text.size());
}

TEST(TextLines, EndsLinesAtLfCrLfAndALoneCr) {
  InputBuffer input("a\r\nb\rc\n\nd");
  TextLines lines(input, 1);
  std::string_view text;
  std::size_t line = 0;
  std::vector<std::string> got;
  while (lines.Next(text, line)) got.push_back(std::to_string(line) + ":" + std::string(text));
  EXPECT_EQ(got, (std::vector<std::string>{"1:a", "2:b", "3:c", "4:", "5:d"}));
}

}  // namespace
}  // namespace parvolane
