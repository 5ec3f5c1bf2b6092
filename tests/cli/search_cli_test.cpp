/*
 * Runs the search companion's command line in process through cli::RunCompanion, with an empty
 * stdin and captured stdout and stderr, and checks each run's status and streams. The checks cover
 * the window's result message, French error texts as the last stderr line, usage errors and help,
 * JSON output whose doubles must read back bit for bit, a tab-separated table over a range of test
 * counts, and results files written in a fresh temporary folder. The regional decimal mark is a
 * shared global that the fixture resets to '.' before and after every test. The last two tests run
 * the built executable under a named locale.
 */
#include "cli/companion.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "tests/cli/run_executable.h"
#include "core/search.h"
#include "stats/critical.h"
#include "results/results_file.h"

namespace parvolane {
namespace {

// Gives the companion an empty stdin, so every value must come from args, and returns the exit
// status with everything written to each stream.
Outcome RunInProcess(std::vector<std::string_view> args) {
  std::istringstream in;
  std::ostringstream out, err;
  int status = cli::RunCompanion(args, in, out, err);
  return {status, out.str(), err.str()};
}

// Drops at most one trailing newline, then keeps the text after the last remaining one; "a\nb\n"
// gives "b", text without a newline comes back whole, and "" gives "".
std::string LastLine(const std::string& text) {
  std::string trimmed = text;
  if (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  auto cut = trimmed.rfind('\n');
  return cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SearchCliTest : public ::testing::Test {
 protected:
  // The test that switches the mark to ',' would otherwise leave it set for every later test, so
  // it is put back on both sides.
  void SetUp() override { decimalMark = '.'; }
  void TearDown() override { decimalMark = '.'; }
};

struct MessageCase {
  const char* name;
  std::vector<std::string_view> args;
  const char* stdoutText;
};

// The result message of the window, for the runs a researcher makes most.
TEST_F(SearchCliTest, PrintsTheWindowsResultMessage) {
  // TextsReadLikeFields expects the same message as KPrimeFixedAtOne, so a padded " .05 ", "2.9"
  // and "1E0" must lead to the same search as that case's values.
  const MessageCase cases[] = {
      {"BothScannedByDefault", {}, "    Optimal k is: 2\n\nOptimal alpha is: 0.2236\n"},
      {"KPrimeFixedAtOne", {"--k-fixed", "1"}, "    Optimal k is: 1\n\nOptimal alpha is: 0.0253\n"},
      {"EqualsFormAndFiveTests", {"--tests=5", "--precision=0.001"}, "    Optimal k is: 3\n\nOptimal alpha is: 0.189\n"},
      {"EmptyGridFindsNothing", {"--precision", "0.6"}, "    Optimal k is: 0\n\nOptimal alpha is: 0\n"},
      {"NegativeValueAfterOption", {"--alpha", "-0.5"}, "    Optimal k is: 0\n\nOptimal alpha is: 0\n"},
      {"TextsReadLikeFields", {"--alpha", " .05 ", "--tests", "2.9", "--k-fixed", "1E0"},
       "    Optimal k is: 1\n\nOptimal alpha is: 0.0253\n"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = RunInProcess(c.args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, c.stdoutText);
    EXPECT_EQ(o.err, "");
  }
}

struct ErrorCase {
  const char* name;
  std::vector<std::string_view> args;
  const char* lastStderrLine;
};

// Errors: status 1, nothing on stdout, the error display's text last on
// stderr; the fields are read in the window's order whatever the order of
// the options.
TEST_F(SearchCliTest, ReportsErrorsLikeTheErrorDisplay) {
  // In FirstFieldInWindowOrderWins both texts are bad, yet the alpha error is the one reported,
  // because alpha is read before the precision.
  const ErrorCase cases[] = {
      {"ZeroStep", {"--precision", "0"}, "Division par zéro en virgule flottante."},
      {"TextThatIsNoNumber", {"--alpha", "abc"}, "'abc' n'est pas une valeur en virgule flottante correcte."},
      {"FirstFieldInWindowOrderWins", {"--precision", "x", "--alpha", "abc"},
       "'abc' n'est pas une valeur en virgule flottante correcte."},
      {"StepBelowTwoToMinus64", {"--precision", "5E-20"}, "Opération en virgule flottante incorrecte."},
      {"CountBeyond64Bits", {"--tests", "1E400"}, "Opération en virgule flottante incorrecte."},
      {"TooManyTests", {"--tests", "1030", "--k-fixed", "1", "--alpha-fixed", "0.5"},
       "Débordement en virgule flottante."},
      {"DecimalBeyondDoubleRange", {"--alpha-fixed", "1E400"}, "Débordement en virgule flottante."},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = RunInProcess(c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(LastLine(o.err), c.lastStderrLine);
  }
}

TEST_F(SearchCliTest, UsageErrorsExitWithTwoAndHelpWithZero) {
  // The cases are an unknown option, an option missing its value, a bare positional value, and an
  // empty value after "=".
  const std::vector<std::string_view> usageErrors[] = {{"--nope"}, {"--alpha"}, {"0.05"}, {"--results="}};
  for (const auto& args : usageErrors) {
    SCOPED_TRACE(std::string(args.front()));
    Outcome o = RunInProcess(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("Usage: parvolane-search"), std::string::npos);
  }
  Outcome help = RunInProcess({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: parvolane-search")) << help.out;
  EXPECT_EQ(help.err, "");
}

// A JSON value that must read back to exactly the double the search used.
std::uint64_t JsonDoubleBits(const std::string& json, const std::string& key) {
  auto at = json.find("\"" + key + "\":");
  EXPECT_NE(at, std::string::npos) << key;
  if (at == std::string::npos) return 0;
  // Skips the quote, the key, the closing quote and the colon: for "alpha" that is 3 + 5
  // characters, which lands on the value's first character.
  const char* first = json.data() + at + key.size() + 3;
  double value = 0;
  // On a parse failure from_chars leaves value at 0, so the bit comparison that follows also
  // fails.
  auto [end, ec] = std::from_chars(first, json.data() + json.size(), value);
  EXPECT_EQ(ec, std::errc()) << key;
  return std::bit_cast<std::uint64_t>(value);
}

TEST_F(SearchCliTest, JsonRoundTripsEveryDoubleAndKeepsTheMessage) {
  decimalMark = ',';  // the message follows the regional mark, the numbers never do
  // "0,05" must be read with the comma mark, and "-0" must keep its sign all the way into the
  // JSON's a1fix.
  Outcome o = RunInProcess({"--json", "--alpha", "0,05", "--alpha-fixed", "-0"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The JSON is one line, so the escaped message below must hold its line breaks as \n rather than
  // as real newlines.
  ASSERT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1);

  // These are the parameters the command line above should yield: alpha 0.05, two tests, k not
  // fixed, alpha fixed at negative zero and a precision of 0.0001; the search is run again here to
  // get the doubles to expect.
  SearchParams params{0.05, 2, 0, -0.0, 0.0001};
  SearchResult expected = SearchOptimum(params);
  EXPECT_EQ(JsonDoubleBits(o.out, "alpha"), std::bit_cast<std::uint64_t>(0.05));
  EXPECT_EQ(JsonDoubleBits(o.out, "a1fix"), std::bit_cast<std::uint64_t>(-0.0));
  EXPECT_EQ(JsonDoubleBits(o.out, "precis"), std::bit_cast<std::uint64_t>(0.0001));
  EXPECT_EQ(JsonDoubleBits(o.out, "alphaOpt"), std::bit_cast<std::uint64_t>(expected.alphaOpt));
  EXPECT_EQ(JsonDoubleBits(o.out, "bestDiff"), std::bit_cast<std::uint64_t>(expected.bestDiff));
  EXPECT_NE(o.out.find("\"nmbTest\":2,\"kfix\":0,"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\"kOpt\":2,"), std::string::npos) << o.out;
  // The message is the only field that follows the comma mark; its newlines appear escaped as \\n.
  EXPECT_NE(o.out.find("\"message\":\"    Optimal k is: 2\\n\\nOptimal alpha is: 0,2236\"}"), std::string::npos)
      << o.out;
}

TEST_F(SearchCliTest, TableHasOneRowPerNumberOfTests) {
  Outcome o = RunInProcess({"--tests", "2", "--tests-to", "4", "--k-fixed", "1"});
  ASSERT_EQ(o.status, 0) << o.err;
  std::istringstream lines(o.out);
  std::string line;
  std::getline(lines, line);
  // The header row comes first, followed by one row for each k from --tests through --tests-to
  // inclusive.
  EXPECT_EQ(line, "k\tkOpt\talphaOpt\tbestDiff\tlevel\talphaCritical");
  for (int k = 2; k <= 4; ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(std::getline(lines, line));
    SearchResult r = SearchOptimum({0.05, k, 1, 0, 0.0001});
    std::istringstream cols(line);
    std::string kText, kOpt, alphaOpt, bestDiff, level, alphaCritical;
    std::getline(cols, kText, '\t');
    std::getline(cols, kOpt, '\t');
    std::getline(cols, alphaOpt, '\t');
    std::getline(cols, bestDiff, '\t');
    std::getline(cols, level, '\t');
    std::getline(cols, alphaCritical, '\t');
    // Each column is parsed with stod and compared by bits against the library's own computation,
    // so the table must print every double with enough digits to read back exactly.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(std::stod(level)),
              std::bit_cast<std::uint64_t>(BinomialTail(k, r.kOpt, r.alphaOpt)));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(std::stod(alphaCritical)),
              std::bit_cast<std::uint64_t>(CriticalLevel(k, r.kOpt, 0.05)));
    EXPECT_EQ(kText, std::to_string(k));
    EXPECT_EQ(kOpt, std::to_string(r.kOpt));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(std::stod(alphaOpt)), std::bit_cast<std::uint64_t>(r.alphaOpt));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(std::stod(bestDiff)), std::bit_cast<std::uint64_t>(r.bestDiff));
  }
  EXPECT_FALSE(std::getline(lines, line)) << "extra row: " << line;
  // The first data row starts right after the header line and must show alphaOpt as 0.0253, the
  // same figure as the window's default run with k fixed at 1.
  EXPECT_EQ(o.out.find("2\t1\t0.0253\t"), o.out.find('\n') + 1);  // k = 2 is the window's default run
}

TEST_F(SearchCliTest, TableStopsAtTheFirstErrorWithNothingPrinted) {
  // The range includes 1030, which overflows with these options, as the TooManyTests case shows,
  // and stdout must stay empty even so.
  Outcome o = RunInProcess({"--tests", "1028", "--tests-to", "1031", "--k-fixed", "1", "--alpha-fixed", "0.5"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(LastLine(o.err), "Débordement en virgule flottante.");
}

class SearchCliFileTest : public SearchCliTest {
 protected:
  void SetUp() override {
    SearchCliTest::SetUp();
    // mkdtemp replaces the X's in place, which is why the pattern is a writable array; TearDown
    // removes the whole folder.
    char pattern[] = "/tmp/parvolane-cli-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    SearchCliTest::TearDown();
  }
  std::filesystem::path dir;
};

TEST_F(SearchCliFileTest, AppendsTheGoCommandsLineAfterTheStartUpHeader) {
  const std::string name = (dir / "Results.pvl").string();
  for (int run = 0; run < 2; ++run) {
    // The same run is made twice, so the second run must append to the existing file rather than
    // start it over.
    Outcome o = RunInProcess({"--k-fixed", "1", "--results", name});
    ASSERT_EQ(o.status, 0) << o.err;
  }
  // Each row is laid out with six decimals, separated by tabs and ended by CRLF; the header
  // appears once, before both rows.
  const std::string line = "0.050000\t2\t1\t0.000000\t0.000100\t0.025300\t1\r\n";
  EXPECT_EQ(ReadFile(name), std::string(ActivationHeader) + line + line);
}

TEST_F(SearchCliFileTest, TableAppendsOneLinePerRow) {
  const std::string name = (dir / "table.pvl").string();
  Outcome o = RunInProcess({"--tests", "2", "--tests-to", "3", "--k-fixed", "1", "--results", name});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string content = ReadFile(name);
  EXPECT_TRUE(content.starts_with(std::string(ActivationHeader) + "0.050000\t2\t1\t0.000000\t0.000100\t0.025300\t1\r\n"))
      << content;
  // There are two rows, so the header must contribute exactly one of these line feeds.
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 3);
  EXPECT_NE(content.find("\r\n0.050000\t3\t1\t0.000000\t0.000100\t"), std::string::npos) << content;
}

TEST_F(SearchCliFileTest, FileErrorsReportTheirCodeAndPrintNothing) {
  // The parent folder does not exist, so the file cannot be created; the run fails with status 1
  // and prints no result.
  Outcome o = RunInProcess({"--results", (dir / "missing" / "Results.pvl").string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(LastLine(o.err), "Nom de fichier incorrect.");
}

// The real executable: exit statuses, streams, and the regional decimal mark
// read from the environment.
TEST(SearchCliExecutable, ExitStatusesAndStreams) {
  // Under the "C" locale the mark is '.', giving the same text as the in-process KPrimeFixedAtOne
  // case.
  Outcome ok = RunExecutable({"--k-fixed", "1"}, "C");
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "    Optimal k is: 1\n\nOptimal alpha is: 0.0253\n");
  Outcome failed = RunExecutable({"--precision", "0"}, "C");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(LastLine(failed.err), "Division par zéro en virgule flottante.");
  // For a usage error only the status and the empty stdout are checked; the stderr text is left
  // unchecked here.
  Outcome usage = RunExecutable({"--frobnicate"}, "C");
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.out, "");
}

TEST(SearchCliExecutable, ReadsAndWritesTheRegionalDecimalMark) {
  // The grep pattern accepts both "utf-8" and "utf8" in either case; machines without the locale
  // skip the test instead of failing it.
  if (std::system("locale -a 2>/dev/null | grep -qi '^fr_FR\\.utf-\\?8$'") != 0) {
    GTEST_SKIP() << "the fr_FR.UTF-8 locale is not generated on this machine";
  }
  // The precision is left at its default, which must not depend on the mark.
  Outcome o = RunExecutable({"--alpha", "0,05", "--k-fixed", "1"}, "fr_FR.UTF-8");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "    Optimal k is: 1\n\nOptimal alpha is: 0,0253\n");
  // Under the French locale a point is no longer the decimal mark, so "0.05" is rejected as not a
  // number.
  Outcome pointed = RunExecutable({"--alpha", "0.05"}, "fr_FR.UTF-8");
  EXPECT_EQ(pointed.status, 1);
  EXPECT_EQ(LastLine(pointed.err), "'0.05' n'est pas une valeur en virgule flottante correcte.");
}

}  // namespace
}  // namespace parvolane
