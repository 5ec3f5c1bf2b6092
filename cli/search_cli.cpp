#include "cli/search_cli.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/number_text.h"
#include "core/search.h"
#include "results/results_file.h"

namespace parvolane {
namespace {

constexpr std::string_view Usage =
    "Usage: parvolane-search [--alpha TEXT] [--tests TEXT] [--k-fixed TEXT]\n"
    "                        [--alpha-fixed TEXT] [--precision TEXT]\n"
    "                        [--tests-to TEXT] [--results FILE] [--json]\n"
    "\n"
    "Finds the rule 'reject when at least k' of the k tests are significant at\n"
    "alpha'' whose overall level lies strictly below alpha and closest to it.\n"
    "\n"
    "  --alpha TEXT        desired overall level (default 0.05)\n"
    "  --tests TEXT        number of tests k (default 2)\n"
    "  --k-fixed TEXT      fixed k'; 0 scans k' (default 0)\n"
    "  --alpha-fixed TEXT  fixed alpha'; 0 scans alpha' (default 0)\n"
    "  --precision TEXT    step of the alpha' grid (default 0.0001)\n"
    "  --tests-to TEXT     tabulate the optimum for k = --tests ... TEXT\n"
    "  --results FILE      append each run's line to the results file FILE\n"
    "  --json              write JSON instead of the result message\n"
    "  --help              show this text\n"
    "\n"
    "Numbers use the decimal separator of your regional settings.\n"
    "Exit status: 0 done, 1 error (message on stderr), 2 usage error.\n";

// An option left out takes the default value itself, not a text: a default
// written "0.05" would not read under a "," decimal mark.
struct Options {
  std::optional<std::string> alpha;
  std::optional<std::string> tests;
  std::optional<std::string> kFixed;
  std::optional<std::string> alphaFixed;
  std::optional<std::string> precision;
  std::optional<std::string> testsTo;
  std::optional<std::string> resultsFile;
  bool json = false;
  bool help = false;
};

class UsageError {
 public:
  explicit UsageError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// Accepts "--name VALUE" and "--name=VALUE". A value may start with "-"
// ("--alpha -0.5"), so the word after a valued option is always its value.
Options ParseArguments(std::span<const std::string_view> args) {
  struct Valued {
    std::string_view name;
    std::optional<std::string> Options::*text;
  };
  static constexpr Valued Texts[] = {
      {"--alpha", &Options::alpha},           {"--tests", &Options::tests},
      {"--k-fixed", &Options::kFixed},        {"--alpha-fixed", &Options::alphaFixed},
      {"--precision", &Options::precision},
  };

  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view word = args[i];
    if (word == "--json") {
      options.json = true;
      continue;
    }
    if (word == "--help" || word == "-h") {
      options.help = true;
      continue;
    }
    std::string_view name = word;
    std::optional<std::string_view> value;
    if (auto eq = word.find('='); word.starts_with("--") && eq != std::string_view::npos) {
      name = word.substr(0, eq);
      value = word.substr(eq + 1);
    }
    auto takeValue = [&]() -> std::string {
      if (value) return std::string(*value);
      if (i + 1 >= args.size()) throw UsageError("option " + std::string(name) + " needs a value");
      return std::string(args[++i]);
    };

    bool known = false;
    for (const Valued& option : Texts) {
      if (name == option.name) {
        options.*option.text = takeValue();
        known = true;
        break;
      }
    }
    if (known) continue;
    if (name == "--tests-to") {
      options.testsTo = takeValue();
    } else if (name == "--results") {
      options.resultsFile = takeValue();
      if (options.resultsFile->empty()) throw UsageError("option --results needs a file name");
    } else {
      throw UsageError("unknown option " + std::string(word));
    }
  }
  return options;
}

// Shortest text that reads back to the same double, with "." whatever the
// locale; a negative zero is written "-0.0" so JSON readers that turn "-0"
// into an integer keep its sign.
std::string RoundTrip(double value) {
  if (value == 0) return std::signbit(value) ? "-0.0" : "0";
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;  // 32 bytes always hold the shortest form of a finite double
  return std::string(buffer, end);
}

std::string JsonString(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          constexpr char Hex[] = "0123456789abcdef";
          quoted += "\\u00";
          quoted += Hex[(c >> 4) & 0xF];
          quoted += Hex[c & 0xF];
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

// The window's result message, built from the same conversions.
std::string ResultMessage(const SearchResult& result) {
  return "    Optimal k is: " + FormatInteger(result.kOpt) + "\n\n" + "Optimal alpha is: " +
         FormatDecimal(result.alphaOpt);
}

std::string JsonLine(const SearchParams& params, const SearchResult& result) {
  std::ostringstream line;
  line << "{\"alpha\":" << RoundTrip(params.alpha) << ",\"nmbTest\":" << params.nmbTest
       << ",\"kfix\":" << params.kfix << ",\"a1fix\":" << RoundTrip(params.a1fix)
       << ",\"precis\":" << RoundTrip(params.precis) << ",\"kOpt\":" << result.kOpt
       << ",\"alphaOpt\":" << RoundTrip(result.alphaOpt) << ",\"bestDiff\":" << RoundTrip(result.bestDiff)
       << ",\"message\":" << JsonString(ResultMessage(result)) << "}\n";
  return line.str();
}

// One run: the search, then the results-file line, as the Go command does.
SearchResult Run(const SearchParams& params, TextFile* resultsFile) {
  SearchResult result = SearchOptimum(params);
  if (resultsFile != nullptr) AppendResultLine(*resultsFile, params, result);
  return result;
}

}  // namespace

int RunSearchCli(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  Options options;
  try {
    options = ParseArguments(args);
  } catch (const UsageError& e) {
    err << "parvolane-search: " << e.message() << "\n\n" << Usage;
    return 2;
  }
  if (options.help) {
    out << Usage;
    return 0;
  }

  // Everything goes to stdout only once the whole invocation has succeeded,
  // so a script never sees half a table followed by an error.
  std::string output;
  try {
    // The fields are read in the Go command's order, so the first text that
    // does not read is the one reported.
    SearchParams params{0.05, 2, 0, 0, 0.0001};
    if (options.alpha) params.alpha = ParseDecimal(*options.alpha);
    if (options.tests) params.nmbTest = ParseCount(*options.tests);
    if (options.kFixed) params.kfix = ParseCount(*options.kFixed);
    if (options.alphaFixed) params.a1fix = ParseDecimal(*options.alphaFixed);
    if (options.precision) params.precis = ParseDecimal(*options.precision);
    std::optional<std::int32_t> lastTests;
    if (options.testsTo) lastTests = ParseCount(*options.testsTo);

    TextFile resultsFile;
    TextFile* file = nullptr;
    if (options.resultsFile) {
      PrepareResultsFile(resultsFile, *options.resultsFile, ActivationHeader);
      file = &resultsFile;
    }

    if (!lastTests) {
      SearchResult result = Run(params, file);
      output = options.json ? JsonLine(params, result) : ResultMessage(result) + "\n";
    } else {
      if (!options.json) output = "k\tkOpt\talphaOpt\tbestDiff\n";
      for (std::int64_t k = params.nmbTest; k <= *lastTests; ++k) {
        SearchParams row = params;
        row.nmbTest = static_cast<std::int32_t>(k);
        SearchResult result = Run(row, file);
        if (options.json) {
          output += JsonLine(row, result);
        } else {
          output += FormatInteger(k) + "\t" + FormatInteger(result.kOpt) + "\t" + RoundTrip(result.alphaOpt) +
                    "\t" + RoundTrip(result.bestDiff) + "\n";
        }
      }
    }
  } catch (const std::exception& e) {
    err << ErrorDisplayText(e.what()) << "\n";
    return 1;
  }
  out << output;
  out.flush();
  return 0;
}

}  // namespace parvolane
