// The companion's stdout: nothing before success, except that a streamed
// table lets whole writes go once it holds more than its limit.

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>

#include "cli/output.h"
#include "core/errors.h"
#include "tests/expect_error.h"

namespace parvolane::cli {
namespace {

TEST(CommandOutput, HoldsEverythingUntilTheCommandSucceeds) {
  std::ostringstream out;
  CommandOutput output(out, 4);
  output.Write("first row\n");
  output.Write("second row\n");
  EXPECT_EQ(out.str(), "") << "a command that does not stream shows nothing before Finish";
  output.Finish();
  EXPECT_EQ(out.str(), "first row\nsecond row\n");
}

TEST(CommandOutput, AStreamedTableGoesOutInWholeWritesPastItsLimit) {
  std::ostringstream out;
  CommandOutput output(out, 16);
  output.Stream();
  output.Write("header\n");
  EXPECT_EQ(out.str(), "") << "within the limit a failure still leaves stdout empty";
  output.Write("row 1 of many\n");
  EXPECT_EQ(out.str(), "header\nrow 1 of many\n") << "past the limit, what is held goes out whole";
  output.Write("row 2\n");
  // Small writes after the first release are gathered, never cut.
  EXPECT_TRUE(out.str() == "header\nrow 1 of many\n" || out.str() == "header\nrow 1 of many\nrow 2\n");
  output.Finish();
  EXPECT_EQ(out.str(), "header\nrow 1 of many\nrow 2\n");
}

// A stream that takes nothing, as a full disk does.
class FullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(CommandOutput, AnOutputThatTakesNothingIsAnError) {
  FullBuffer full;
  std::ostream out(&full);
  CommandOutput held(out, 4);
  held.Write("the answer\n");
  ExpectError<FileError>([&] { held.Finish(); }, "the standard output cannot be written");
  // A streamed table fails at its first release, not only at the end.
  out.clear();
  CommandOutput streamed(out, 4);
  streamed.Stream();
  ExpectError<FileError>([&] { streamed.Write("header and rows\n"); }, "the standard output cannot be written");
}

}  // namespace
}  // namespace parvolane::cli
