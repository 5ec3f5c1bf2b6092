// The companion's subcommands end to end in-process: the plain search keeps
// its calls, rules and apply agree with the core to the bit and with R where
// they leave the grid, and every bad input fails cleanly (exit status 1 or 2,
// nothing on stdout).

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/companion.h"
#include "core/number_text.h"
#include "core/search.h"
#include "stats/critical.h"
#include "tests/cli/run_executable.h"

namespace parvolane {
namespace {

using nlohmann::json;

// Tests run the companion in-process through cli::RunCompanion, with string streams standing in
// for stdin, stdout and stderr. The numeric results are compared bit for bit with the core's
// SearchOptimum, BinomialTail and CriticalLevel, and with R's figures where the companion goes
// beyond the grid search. Every failure must leave stdout empty and give status 2 for bad options
// or 1 for bad input or a failed run, with the cause on the last line of stderr. The fixture
// resets the global decimalMark around each test, so that a test that changes it cannot affect the
// ones after it.
std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// std::to_chars with no format gives the shortest text that reads back to the same double, so
// expected strings built here match cells the companion prints in that form; 32 chars is more than
// that text ever needs, so the error code is ignored.
std::string ShortestText(double v) {
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  (void)ec;
  return std::string(text, end);
}

// Runs one command with input as its standard input (empty by default, so stdin is at its end at
// once) and keeps the status and both outputs for the checks.
Outcome Companion(std::vector<std::string_view> args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = cli::RunCompanion(args, in, out, err);
  return {status, out.str(), err.str()};
}

// Drops one trailing newline and returns what follows the last newline left: "a\nb\n" gives "b",
// and text with no newline comes back whole; the error checks compare only this line, since stderr
// may hold more lines before it.
std::string LastLine(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const auto cut = text.rfind('\n');
  return cut == std::string::npos ? text : text.substr(cut + 1);
}

class CompanionTest : public testing::Test {
 protected:
  // decimalMark is global state that the companion can change through --decimal-comma; resetting
  // it on both sides keeps each test independent of the order the tests run in.
  void SetUp() override { decimalMark = '.'; }
  void TearDown() override { decimalMark = '.'; }
};

TEST_F(CompanionTest, SearchWordIsOptionalAndVersionAnswers) {
  const Outcome plain = Companion({"--tests", "5", "--precision", "0.001"});
  const Outcome named = Companion({"search", "--tests", "5", "--precision", "0.001"});
  EXPECT_EQ(plain.status, 0);
  // Five tests at grid step 0.001 give the rule 3 of 5 at 0.189, in the plain text form with its
  // exact spacing.
  EXPECT_EQ(plain.out, "    Optimal k is: 3\n\nOptimal alpha is: 0.189\n");
  EXPECT_EQ(named.out, plain.out);
  const Outcome version = Companion({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("parvolane-search ")) << version.out;
  // Each subcommand's --help exits 0 and names that subcommand in its usage line.
  for (std::string_view sub : {"search", "rules", "apply"}) {
    const Outcome help = Companion({sub, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: parvolane-search " + std::string(sub)), std::string::npos) << help.out;
  }
}

// level is the core's tail at the optimum and alphaCritical the exact alpha'
// of level alpha; both null without a rule, alphaCritical also when alpha
// leaves (0, 1).
TEST_F(CompanionTest, SearchJsonGainsLevelAndCriticalLevel) {
  const json found = json::parse(Companion({"--tests", "10", "--json"}).out);
  // These are the settings the companion uses for --tests 10 when no other option is given (alpha
  // 0.05, grid step 0.0001), so the JSON must equal the core's own optimum.
  const SearchResult r = SearchOptimum({0.05, 10, 0, 0, 0.0001});
  EXPECT_EQ(found["kOpt"], r.kOpt);
  EXPECT_EQ(Bits(found["level"].get<double>()), Bits(BinomialTail(10, r.kOpt, r.alphaOpt)));
  EXPECT_EQ(Bits(found["alphaCritical"].get<double>()), Bits(CriticalLevel(10, r.kOpt, 0.05)));

  // With --precision 0.6 the search finds no rule at all, which it reports as kOpt 0.
  const json none = json::parse(Companion({"--precision", "0.6", "--json"}).out);
  EXPECT_EQ(none["kOpt"], 0);
  EXPECT_TRUE(none["level"].is_null());
  EXPECT_TRUE(none["alphaCritical"].is_null());

  // An alpha above 1 still lets the search find a rule with a level, so only alphaCritical goes
  // null here.
  const json above = json::parse(Companion({"--alpha", "1.5", "--tests", "3", "--json"}).out);
  EXPECT_GT(above["kOpt"].get<int>(), 0);
  EXPECT_TRUE(above["level"].is_number());
  EXPECT_TRUE(above["alphaCritical"].is_null());
}

TEST_F(CompanionTest, RulesAreTheSearchWithEachKPrimeFixedToTheBit) {
  const Outcome o = Companion({"rules", "--tests", "7", "--precision", "0.001", "--alpha", "0.01", "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const json doc = json::parse(o.out);
  EXPECT_EQ(doc["k"], 7);
  ASSERT_EQ(doc["rules"].size(), 7u);
  // Row kp - 1 of the table must equal a separate search run with --k-fixed kp, while
  // alphaCritical is checked directly against the core for the same kp.
  for (std::int32_t kp = 1; kp <= 7; ++kp) {
    SCOPED_TRACE(kp);
    const json& row = doc["rules"][static_cast<std::size_t>(kp - 1)];
    const json search = json::parse(
        Companion({"--tests", "7", "--precision", "0.001", "--alpha", "0.01", "--k-fixed", std::to_string(kp), "--json"})
            .out);
    EXPECT_EQ(row["kp"], kp);
    EXPECT_EQ(row["kOpt"], search["kOpt"]);
    EXPECT_EQ(Bits(row["alphaOpt"].get<double>()), Bits(search["alphaOpt"].get<double>()));
    EXPECT_EQ(Bits(row["bestDiff"].get<double>()), Bits(search["bestDiff"].get<double>()));
    EXPECT_EQ(Bits(row["level"].get<double>()), Bits(search["level"].get<double>()));
    EXPECT_EQ(Bits(row["alphaCritical"].get<double>()), Bits(CriticalLevel(7, kp, 0.01)));
  }
}

TEST_F(CompanionTest, RulesTableSaysWhereNoRuleExists) {
  const Outcome o = Companion({"rules", "--alpha", "1e-6", "--tests", "3", "--precision", "0.05"});
  ASSERT_EQ(o.status, 0) << o.err;
  std::istringstream lines(o.out);
  std::string header, first;
  std::getline(lines, header);
  std::getline(lines, first);
  // The text table is tab-separated, with the columns in this order; the note column is what marks
  // a kp with no rule.
  EXPECT_EQ(header, "kp\tkOpt\talphaOpt\tlevel\talphaCritical\tbestDiff\tnote");
  // 1 of 3 at 0.05 already has the level 0.14: no grid point is below 1e-6.
  EXPECT_EQ(first, "1\t0\t0\tNA\t" + ShortestText(CriticalLevel(3, 1, 1e-6)) + "\t1\tno rule below alpha");
}

// Power rows checked against R 4.2.2:
//   pw <- function(k, m, d, kp, a) { p1 <- pnorm(d - qnorm(a, lower.tail = FALSE)); x <- 0:m
//     sum(dbinom(x, m, p1) * pbinom(kp - x - 1, k - m, a, lower.tail = FALSE)) }
//   stoufferPower = pnorm(m d / sqrt(k) - qnorm(0.95)), singlePower = pnorm(d - qnorm(0.95)),
//   --single-power 0.5: d = qnorm(0.95) + qnorm(0.5).
// Tolerance 1e-12 absolute: R's distribution functions and the companion's
// differ by rounding only, far below what a wrong or missing term would change.
TEST_F(CompanionTest, RulesWithAnEffectAddPowerAndTheRecommendation) {
  // closest is -1 in cases that do not check closestPower.
  struct Case {
    const char* name;
    std::vector<std::string_view> args;
    std::vector<std::pair<int, double>> power;  // kp, R's power
    int recommendedKp;
    double stouffer, single, closest;
  };
  // For each case, recommendedKp is the kp whose power in R's figures is the largest of the listed
  // rows; for example, with effect 0.5, kp 6 gives 0.363 against 0.177 for kp 1.
  const Case cases[] = {
      {"EffectHalf", {"rules", "--tests", "10", "--effect", "0.5", "--json"},
       {{1, 0.17685602832050304}, {6, 0.36293812619520199}, {10, 0.024953514867107906}}, 6,
       0.47459866124544492, 0.12613489819343054, 0.36293812619520199},
      {"EffectOne", {"rules", "--tests", "10", "--effect", "1", "--json"},
       {{1, 0.45172127986387406}, {6, 0.82541312123611799}, {9, 0.51263944099348491}}, 6, 0.93542017004774025,
       0.25951102284144445, 0.82541312123611799},
      {"HalfTheTestsWithSinglePowerHalf",
       {"rules", "--tests", "10", "--single-power", "0.5", "--with-effect", "5", "--json"},
       {{1, 0.63354754167257765}, {3, 0.78873249425016612}}, 3, 0.8304356677968554, 0.5, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Companion(c.args);
    ASSERT_EQ(o.status, 0) << o.err;
    const json doc = json::parse(o.out);
    for (const auto& [kp, power] : c.power) {
      EXPECT_NEAR(doc["rules"][static_cast<std::size_t>(kp - 1)]["power"].get<double>(), power, 1e-12) << kp;
    }
    EXPECT_EQ(doc["recommended"]["kp"], c.recommendedKp);
    const json& best = doc["rules"][static_cast<std::size_t>(c.recommendedKp - 1)];
    EXPECT_EQ(doc["recommended"]["alphaOpt"], best["alphaOpt"]);
    EXPECT_EQ(doc["recommended"]["level"], best["level"]);
    EXPECT_EQ(doc["recommended"]["power"], best["power"]);
    // The recommended row must hold the largest power of all rows, not only of those listed in the
    // case.
    for (const json& row : doc["rules"]) EXPECT_LE(row["power"].get<double>(), best["power"].get<double>());
    EXPECT_NEAR(doc["stoufferPower"].get<double>(), c.stouffer, 1e-12);
    EXPECT_NEAR(doc["singlePower"].get<double>(), c.single, 1e-12);
    if (c.closest >= 0) {
      EXPECT_NEAR(doc["closestPower"].get<double>(), c.closest, 1e-12);
    }
  }
  // The text form puts the same figures after the table.
  const Outcome text = Companion({"rules", "--tests", "10", "--effect", "0.5"});
  // The text form rounds alpha' to the grid (0.3035) and prints level and power with six
  // significant digits.
  EXPECT_NE(text.out.find("\nRecommended rule (largest power): at least 6 of 10 at alpha' = 0.3035, level 0.0499716, "
                          "power 0.362938\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("Combined z-test (Stouffer) at alpha: power 0.474599\n"), std::string::npos);
}

TEST_F(CompanionTest, BadOptionsAreUsageErrors) {
  // Each case is an option set rejected before any input is read; the input "0.1 0.2" would be
  // valid, so status 2 can only come from the options.
  const std::vector<std::string_view> cases[] = {
      {"rules", "--effect", "-1"},
      {"rules", "--single-power", "1"},
      {"rules", "--single-power", "0"},
      {"rules", "--effect", "1", "--single-power", "0.5"},
      {"rules", "--effect", "1", "--with-effect", "0"},
      {"rules", "--tests", "10", "--effect", "1", "--with-effect", "11"},
      {"rules", "--with-effect", "2"},
      {"rules", "--alpha", "1.5", "--effect", "1"},
      {"--json", "rules"},
      {"rules", "--tests-to", "5"},
      {"search", "--plot", "curves.pdf"},
      {"--plot", "a.svg", "--tests-to", "4"},
      {"apply", "--rows", "--plot", "a.png"},
      {"apply", "--id", "gene"},
      {"apply", "--rows", "--column", "p"},
      {"apply", "a.txt", "b.txt"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (std::string_view a : args) joined += std::string(a) + " ";
    SCOPED_TRACE(joined);
    // Status 2 marks usage errors, as opposed to status 1 for input errors, and the usage text
    // must follow on stderr.
    const Outcome o = Companion(args, "0.1 0.2");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("Usage: parvolane-search"), std::string::npos) << o.err;
  }
}

TEST_F(CompanionTest, ApplyReportsTheDecisionInTextAndJson) {
  // Spaces and newlines both separate values, giving k = 3; the rule is 3 of 3 at 0.3684, 0.01 and
  // 0.02 are at most 0.3684 but 0.5 is not, so 2 < 3, and the Wilkinson p is 0.5^3 = 0.125.
  const Outcome text = Companion({"apply"}, "0.01 0.02\n0.5\n");
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out,
            "Binomial rule for k = 3 p-values at overall level alpha = 0.05 (grid step 0.0001):\n"
            "  reject when at least 3 of the 3 p-values are <= alpha' = 0.3684\n"
            "  level of the rule: 0.0499987 (exact critical alpha' for level alpha: 0.368403)\n"
            "Observed: 2 of the 3 p-values are <= 0.3684.\n"
            "Decision: do not reject the combined null hypothesis (2 < 3).\n"
            "Wilkinson combined p-value (3rd smallest p = 0.5): 0.125\n"
            "Vote-count p-value, P(Bin(3, 0.3684) >= 2): 0.307158\n");
  // Commas and semicolons also separate values; --k-fixed 2 forces the rule to 2 of 3, found at
  // alpha' 0.1353.
  const Outcome o = Companion({"apply", "--json", "--k-fixed", "2"}, "0.001,0.002;0.5");
  ASSERT_EQ(o.status, 0) << o.err;
  // ordered_json keeps the keys in the order they were written, so this list checks the output's
  // key order as well as its contents.
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(o.out);
  std::vector<std::string> keys;
  for (const auto& item : j.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"alpha", "precis", "k", "kOpt", "alphaOpt", "level", "alphaCritical",
                                            "significant", "reject", "wilkinsonP", "voteP"}));
  EXPECT_EQ(j["kOpt"], 2);
  EXPECT_EQ(j["alphaOpt"], 0.1353);
  EXPECT_EQ(j["reject"], true);
  // pbeta(x, 2, 2) = 3x^2 - 2x^3; at x = 0.002 that is 1.2e-5 - 1.6e-8 = 1.1984e-5.
  EXPECT_NEAR(j["wilkinsonP"].get<double>(), 1.1984000000000002e-05, 1e-12 * 1.2e-5);  // R: pbeta(0.002, 2, 2)
  // Both values below 0.1353 count, so the vote-count tail P(Bin(3, alpha') >= 2) is the same sum
  // as the rule's level.
  EXPECT_EQ(Bits(j["voteP"].get<double>()), Bits(j["level"].get<double>()));            // s = kOpt
}

// Tables as R's write.csv, a French spreadsheet and a TSV export write them,
// from a file and from standard input.
TEST_F(CompanionTest, ApplyReadsTheCommonTableShapes) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "parvolane-companion-test";
  std::filesystem::create_directories(dir);
  struct Shape {
    const char* name;
    std::string content;
    std::vector<std::string_view> options;
  };
  // Each shape holds the p-values 0.001, 0.002 and 0.5 (the R row with NA is skipped), so
  // --k-fixed 2 must give k = 3 with 2 significant; between them the shapes use CRLF endings,
  // quoted cells, a BOM, semicolons, decimal commas, a column chosen by number, blank lines and
  // ".5".
  const Shape shapes[] = {
      {"RWriteCsv", "\"\",\"study\",\"p\"\r\n\"1\",\"A\",0.001\r\n\"2\",\"B\",NA\r\n\"3\",\"C\",2e-3\r\n\"4\",\"D\",0.5\r\n",
       {"--column", "p"}},
      {"FrenchSpreadsheet", "\xEF\xBB\xBFstudy;p\r\nA;0,001\r\nB;0,002\r\nC;0,5\r\n", {"--decimal-comma", "--column", "2"}},
      {"TsvWithEmptyLines", "study\tp\n\nA\t1e-3\nB\t0.002\n\nC\t.5\n", {"--column", "p"}},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    const std::string file = (dir / (std::string(s.name) + ".csv")).string();
    // Binary mode writes the CRLF endings and the BOM bytes unchanged on every platform.
    std::ofstream(file, std::ios::binary) << s.content;
    std::vector<std::string_view> args{"apply", "--json", "--k-fixed", "2"};
    args.insert(args.end(), s.options.begin(), s.options.end());
    std::vector<std::string_view> fromFile = args;
    fromFile.push_back(file);
    const Outcome o = Companion(fromFile);
    ASSERT_EQ(o.status, 0) << o.err;
    const json j = json::parse(o.out);
    EXPECT_EQ(j["k"], 3);
    EXPECT_EQ(j["significant"], 2);
    // "-" reads the same content from standard input, and the output must be identical to reading
    // it from the file.
    args.push_back("-");
    EXPECT_EQ(Companion(args, s.content).out, o.out);
  }
  std::filesystem::remove_all(dir);
}

TEST_F(CompanionTest, ApplyRowsGivesOneResultPerRow) {
  // B has a single p-value and D has two, so these rows test the too-few case and a k that differs
  // from the other rows.
  const std::string table =
      "gene,s1,s2,s3\n"
      "A,0.001,0.002,0.5\n"
      "B,0.3,,\n"
      "C,0.2,0.4,0.6\n"
      "D,,0.001,0.3\n";
  const Outcome o = Companion({"apply", "--rows", "--id", "gene"}, table);
  ASSERT_EQ(o.status, 0) << o.err;
  std::istringstream lines(o.out);
  std::string header, a, b, c, d;
  std::getline(lines, header);
  std::getline(lines, a);
  std::getline(lines, b);
  std::getline(lines, c);
  std::getline(lines, d);
  EXPECT_EQ(header, "line\tid\tk\tkOpt\talphaOpt\tlevel\talphaCritical\tsignificant\treject\twilkinsonP\tvoteP\tnote");
  EXPECT_TRUE(a.starts_with("2\tA\t3\t3\t0.3684\t")) << a;
  EXPECT_EQ(b, "3\tB\t1\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tfewer than 2 p-values");
  EXPECT_TRUE(c.starts_with("4\tC\t3\t3\t0.3684\t")) << c;
  // C: only 0.2 is at most 0.3684; the 3rd smallest p is 0.6, and
  // pbeta(0.6, 3, 1) = 0.6^3 = 0.216.
  std::vector<std::string> cells;
  std::istringstream fields(c);
  for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
  // getline yields no field after the final tab, so a row with an empty note splits into 11 cells,
  // against 12 names in the header.
  ASSERT_EQ(cells.size(), 11u) << c;  // the empty note ends the line
  EXPECT_EQ(cells[7], "1");
  EXPECT_EQ(cells[8], "FALSE");
  EXPECT_NEAR(std::stod(cells[9]), 0.216, 1e-12 * 0.216);
  // C has exactly one value at most 0.3684, so its vote p is P(Bin(3, 0.3684) >= 1).
  EXPECT_EQ(Bits(std::stod(cells[10])), Bits(BinomialTail(3, 1, 0.3684)));

  // A row with another count gets the rule of its own k (2 of 2 at 0.2236).
  const SearchResult two = SearchOptimum({0.05, 2, 0, 0, 0.0001});
  EXPECT_TRUE(d.starts_with("5\tD\t2\t2\t" + ShortestText(two.alphaOpt) + "\t")) << d;

  // JSON: one object per row, the same decision as a single apply; the
  // column list is one word, so the file after it stays the input.
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "parvolane-companion-genes.csv";
  std::ofstream(file) << table;
  const Outcome json_rows = Companion({"apply", "--rows", "--json", "--columns", "s1,s2,s3", file.string()});
  std::filesystem::remove(file);
  ASSERT_EQ(json_rows.status, 0) << json_rows.err;
  std::istringstream objects(json_rows.out);
  std::string first;
  std::getline(objects, first);
  const json row = json::parse(first);
  // The first row's values are the same as in this single run, so each decision field must match
  // it.
  const json single = json::parse(Companion({"apply", "--json"}, "0.001 0.002 0.5").out);
  for (const char* key : {"k", "kOpt", "alphaOpt", "level", "significant", "reject", "wilkinsonP", "voteP"}) {
    EXPECT_EQ(row[key], single[key]) << key;
  }
  EXPECT_EQ(row["line"], 2);
}

struct InputErrorCase {
  const char* name;
  std::vector<std::string_view> args;
  std::string input;
  const char* lastLine;
};

TEST_F(CompanionTest, BadInputFailsWithNothingOnStdout) {
  // In a plain list, the column counts characters: in "0.3 abc", abc starts at the 5th; in a named
  // table it counts fields, so s2 is column 3 because gene is column 1.
  const InputErrorCase cases[] = {
      {"NotANumber", {"apply"}, "0.1 0.2\n0.3 abc\n", "line 2, column 5: \"abc\" is not a number."},
      {"AboveOne", {"apply"}, "0.1 1.5", "line 1, column 5: \"1.5\" is not a p-value: it is above 1."},
      {"BelowZero", {"apply"}, "-0.1 0.5", "line 1, column 1: \"-0.1\" is not a p-value: it is below 0."},
      {"NaN", {"apply"}, "0.1 NaN", "line 1, column 5: \"NaN\" is not a p-value: it is not a finite number."},
      {"OneValue", {"apply"}, "0.1", "the input holds only 1 p-value; at least 2 are needed."},
      {"Empty", {"apply"}, "", "the input holds no p-values."},
      {"MissingColumn", {"apply", "--column", "q"}, "a,p\nx,0.1\ny,0.2\n",
       "there is no column named \"q\"; the header has: \"a\", \"p\"."},
      {"AmbiguousColumn", {"apply", "--column", "p"}, "p,p\n0.1,0.2\n0.3,0.4\n",
       "the column name \"p\" is ambiguous: it names columns 1 and 2."},
      {"UnreadableFile", {"apply", "/nonexistent/p.txt"}, "", "the p-value file \"/nonexistent/p.txt\" cannot be read: No such file or directory."},
      {"FixedRuleNotBelowAlpha", {"apply", "--k-fixed", "1", "--alpha-fixed", "0.5"}, "0.1 0.2 0.3",
       "the fixed rule has no level below alpha."},
      {"NoRule", {"apply", "--alpha", "0"}, "0.1 0.2 0.3", "the search found no rule with a level below alpha."},
      {"BadRowFailsTheRun", {"apply", "--rows", "--columns", "s1,s2"}, "g,s1,s2\nA,0.1,0.2\nB,0.3,x\n",
       "line 3, column 3 (\"s2\"): \"x\" is not a number."},
  };
  for (const InputErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Companion(c.args, c.input);
    // Status 1 marks a bad input or a failed run, as opposed to status 2 for usage.
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(LastLine(o.err), c.lastLine);
  }
}

// The search's own limit, with the count named as its cause.
TEST_F(CompanionTest, From1030PValuesTheOverflowNamesItsCause) {
  // 1030 values make k = 1030, where the search itself overflows.
  std::string many;
  for (int i = 0; i < 1030; ++i) many += "0.5\n";
  const Outcome o = Companion({"apply"}, many);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  // The last line is the overflow message itself, while the count and the k where the overflow
  // starts appear earlier in stderr.
  EXPECT_EQ(LastLine(o.err), "Débordement en virgule flottante.");
  EXPECT_NE(o.err.find("1030 p-values: the search overflows from k = 1030 tests on"), std::string::npos) << o.err;
}

TEST_F(CompanionTest, PicturesAreWrittenOnlyWhenTheRunSucceeds) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "parvolane-companion-plot";
  std::filesystem::create_directories(dir);
  const std::string curves = (dir / "curves.svg").string();
  const std::string rules = (dir / "rules.png").string();
  const std::string pvalues = (dir / "p.svg").string();
  EXPECT_EQ(Companion({"--tests", "4", "--plot", curves}).status, 0);
  EXPECT_EQ(Companion({"rules", "--tests", "4", "--effect", "1", "--plot", rules}).status, 0);
  EXPECT_EQ(Companion({"apply", "--plot", pvalues}, "0.01 0.2 0.03").status, 0);
  // A size above 1000 bytes shows that each picture was actually drawn, not just created as an
  // empty file.
  for (const std::string& file : {curves, rules, pvalues}) EXPECT_GT(std::filesystem::file_size(file), 1000u) << file;
  const std::string failed = (dir / "failed.svg").string();
  // 2 is not a p-value, so the run fails and the picture must not be created.
  EXPECT_EQ(Companion({"apply", "--plot", failed}, "0.01 2").status, 1);
  EXPECT_FALSE(std::filesystem::exists(failed));
  // A picture the run cannot draw (the curves need alpha below 1) fails the
  // run before its line reaches the results file.
  const std::string results = (dir / "Results.pvl").string();
  // A first good run writes the results file; its size is kept to show that the failed run below
  // adds nothing to it.
  ASSERT_EQ(Companion({"--results", results}).status, 0);
  const auto size = std::filesystem::file_size(results);
  // alpha 1.5 is accepted by the search, so the failure comes only from drawing the curves.
  const Outcome undrawable = Companion({"--alpha", "1.5", "--results", results, "--plot", (dir / "c.svg").string()});
  EXPECT_EQ(undrawable.status, 1);
  EXPECT_EQ(undrawable.out, "");
  EXPECT_TRUE(LastLine(undrawable.err).starts_with("cannot draw the picture: ")) << undrawable.err;
  EXPECT_EQ(std::filesystem::file_size(results), size);
  // A picture in a directory that does not exist cannot be written, which also fails the run with
  // nothing on stdout.
  const Outcome unwritable = Companion({"--plot", (dir / "missing" / "x.png").string()});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.out, "");
  std::filesystem::remove_all(dir);
}

// A gene table is streamed: a bad row far down leaves on stdout only whole
// rows before it (more than the companion holds back), and the run fails
// with the bad cell's line; a bad row early leaves stdout empty.
TEST_F(CompanionTest, ApplyRowsStreamsAndAFailureLeavesOnlyWholeRowsBeforeIt) {
  // Row i sits on input line i + 2, after the header; the bad row has "x" in s2, its third field.
  const auto table = [](std::size_t rows, std::size_t badAt) {
    std::string text = "gene,s1,s2,s3\n";
    for (std::size_t i = 0; i < rows; ++i) {
      text += "g" + std::to_string(i) + (i == badAt ? ",0.1,x,0.3\n" : ",0.01,0.2,0.3\n");
    }
    return text;
  };
  constexpr std::size_t Rows = 200000;  // about 20 MB of results, past the 16 MB held back
  const Outcome late = Companion({"apply", "--rows", "--id", "gene", "--columns", "s1,s2,s3", "-"}, table(Rows, Rows - 10));
  EXPECT_EQ(late.status, 1);
  EXPECT_EQ(LastLine(late.err), "line " + std::to_string(Rows - 10 + 2) + ", column 3 (\"s2\"): \"x\" is not a number.");
  ASSERT_FALSE(late.out.empty());
  EXPECT_EQ(late.out.back(), '\n');
  // More than half the rows on stdout shows the results were released while the run went on; at
  // most the header plus the Rows - 10 rows before the bad one may appear.
  const std::size_t lines = static_cast<std::size_t>(std::count(late.out.begin(), late.out.end(), '\n'));
  EXPECT_GT(lines, Rows / 2);
  EXPECT_LE(lines, Rows - 10 + 1) << "no row at or after the bad one";

  // A bad row at 500 of 1000 is reached while the output is still held back, so nothing has been
  // released when the run fails.
  const Outcome early = Companion({"apply", "--rows", "--id", "gene", "--columns", "s1,s2,s3", "-"}, table(1000, 500));
  EXPECT_EQ(early.status, 1);
  EXPECT_TRUE(early.out.empty()) << early.out.size() << " bytes on stdout";
}

}  // namespace
}  // namespace parvolane
