/*
 * Parses one invocation with CLI11 and dispatches it. The top-level app carries the search options
 * itself, so a call without a subcommand word still searches, while search, rules and apply each
 * fill their own options struct. Every number option is registered as raw text and parsed only
 * inside cli::RunSearch, RunRules or RunApply. Parse errors exit 2 with a usage line on stderr,
 * help and version text go to out with exit 0, run errors exit 1, and the command's output reaches
 * out only after the run has returned.
 */
#include "cli/search_cli.h"

#include <CLI/CLI.hpp>

#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/errors.h"

#ifndef PARVOLANE_VERSION
#error "PARVOLANE_VERSION must be defined by the build"
#endif

namespace parvolane {
namespace {

constexpr const char* Program = "parvolane-search";

// An option whose absence means "the default value itself": a default written
// "0.05" would not read under a "," decimal mark.
CLI::Option* AddText(CLI::App& app, const std::string& name, std::optional<std::string>& target,
                     const std::string& help) {
  // The callback stores the value in target, which must outlive the parse; the default is named
  // only in the help text and is never set on the option.
  return app.add_option_function<std::string>(
               name, [&target](const std::string& value) { target = value; }, help)
      ->type_name("TEXT");
}

// Returns every option it adds, so that RunSearchCli can detect top-level search options given
// together with a subcommand.
std::vector<CLI::Option*> AddSearchOptions(CLI::App& app, cli::SearchOptions& o) {
  std::vector<CLI::Option*> added{
      AddText(app, "--alpha", o.alpha, "desired overall level (default 0.05)"),
      AddText(app, "--tests", o.tests, "number of tests k (default 2)"),
      AddText(app, "--k-fixed", o.kFixed, "fixed k'; 0 scans k' (default 0)"),
      AddText(app, "--alpha-fixed", o.alphaFixed, "fixed alpha'; 0 scans alpha' (default 0)"),
      AddText(app, "--precision", o.precision, "step of the alpha' grid (default 0.0001)"),
      AddText(app, "--tests-to", o.testsTo, "tabulate the optimum for k = --tests ... TEXT"),
      AddText(app, "--results", o.resultsFile, "append each run's line to the results file FILE")
          ->type_name("FILE")
          ->check([](const std::string& name) { return name.empty() ? "needs a file name" : ""; }),
      AddText(app, "--plot", o.plot, "draw the level curves into FILE.svg or FILE.png")->type_name("FILE"),
      app.add_flag("--json", o.json, "write JSON instead of the result message"),
  };
  return added;
}

// Returns nothing, unlike AddSearchOptions, because its options exist only under the rules
// subcommand.
void AddRulesOptions(CLI::App& app, cli::RulesOptions& o) {
  AddText(app, "--alpha", o.alpha, "desired overall level (default 0.05)");
  AddText(app, "--tests", o.tests, "number of tests k (default 2)");
  AddText(app, "--precision", o.precision, "step of the alpha' grid (default 0.0001)");
  CLI::Option* effect = AddText(app, "--effect", o.effect, "effect delta >= 0 of the tests with an effect (z scale)");
  CLI::Option* single =
      AddText(app, "--single-power", o.singlePower, "set delta so that one test at level alpha has power P");
  // Giving both --effect and --single-power becomes a parse error, and so exits with status 2.
  effect->excludes(single);
  AddText(app, "--with-effect", o.withEffect, "number M of tests with an effect (default k)")->type_name("M");
  AddText(app, "--plot", o.plot, "draw the rules into FILE.svg or FILE.png")->type_name("FILE");
  app.add_flag("--json", o.json, "write one JSON object instead of the table");
}

void AddApplyOptions(CLI::App& app, cli::ApplyOptions& o) {
  AddText(app, "--alpha", o.alpha, "desired overall level (default 0.05)");
  AddText(app, "--k-fixed", o.kFixed, "fixed k'; 0 searches k' (default 0)");
  AddText(app, "--alpha-fixed", o.alphaFixed, "fixed alpha'; 0 searches alpha' (default 0)");
  AddText(app, "--precision", o.precision, "step of the alpha' grid (default 0.0001)");
  AddText(app, "--column", o.column, "the p-value column of a table, by name or 1-based number")
      ->type_name("NAME|N");
  app.add_flag("--decimal-comma", o.decimalComma, "numbers use \",\" decimals and \";\" separators");
  app.add_flag("--rows", o.rows, "every row of the table is its own set of p-values");
  // One word, split at ",": a list option would also swallow the FILE after it.
  app.add_option_function<std::string>(
         "--columns",
         [&o](const std::string& list) {
           // Each --columns replaces the earlier list. An empty field between two commas, as in
           // "a,,b", becomes an empty name, while a trailing comma adds none because getline
           // extracts nothing at the end of input.
           o.columns.clear();
           std::string name;
           std::istringstream names(list);
           while (std::getline(names, name, ',')) o.columns.push_back(name);
         },
         "with --rows: the study columns, separated by \",\" (default: every numeric column)")
      ->type_name("NAMES|NUMBERS");
  AddText(app, "--id", o.id, "with --rows: an identifier column to echo")->type_name("NAME|N");
  AddText(app, "--plot", o.plot, "draw the p-values into FILE.svg or FILE.png")->type_name("FILE");
  app.add_flag("--json", o.json, "write JSON instead of text");
  app.add_option("file", o.file, "the p-values: a file, or - (the default) for standard input")
      ->type_name("FILE|-");
}

// The message, then the usage line of the command at fault (app.help() is
// that of the subcommand in use) and where to find the rest.
void PrintUsageError(std::ostream& err, CLI::App& app, const std::string& message) {
  const std::string help = app.help();
  const auto at = help.find("Usage: ");
  // Only the line starting with "Usage: " is kept. Without it, the usage is empty. When that line
  // is the last one and has no line break, find returns npos and substr takes the text up to the
  // end.
  const std::string usage = at == std::string::npos ? "" : help.substr(at, help.find('\n', at) - at);
  err << Program << ": " << message << "\n" << usage << "\nRun with --help for the options.\n";
}

}  // namespace

int RunSearchCli(std::span<const std::string_view> args, std::istream& in, std::ostream& out, std::ostream& err) {
  CLI::App app{"", Program};
  // The usage line comes first, as scripts and the old hand-written usage
  // had it; the explanation follows the options.
  app.footer(
      "Finds the rule 'reject when at least k' of the k tests are significant at\n"
      "alpha'' whose overall level lies strictly below alpha and closest to it,\n"
      "tabulates the rule of every k', and applies a rule to observed p-values.\n"
      "Without a subcommand, the options are those of 'search'.\n"
      "\n"
      "Numbers in options use the decimal separator of your regional settings;\n"
      "p-value files use \".\" unless --decimal-comma.\n"
      "Exit status: 0 done, 1 error (message on stderr), 2 usage error.");
  // A repeated option keeps its last value instead of being a parse error.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // --version raises CLI11's success exception, which is handled below together with --help: the
  // text goes to out and the status is 0.
  app.set_version_flag("--version", std::string(Program) + " " + PARVOLANE_VERSION);
  // At most one subcommand word; with none, the plain search runs.
  app.require_subcommand(0, 1);

  // The top-level app fills its own SearchOptions when the options come without a subcommand word.
  cli::SearchOptions plain;
  const std::vector<CLI::Option*> plainOptions = AddSearchOptions(app, plain);

  cli::SearchOptions search;
  CLI::App* searchApp = app.add_subcommand("search", "the rule closest to alpha (the default)");
  AddSearchOptions(*searchApp, search);

  cli::RulesOptions rules;
  CLI::App* rulesApp = app.add_subcommand("rules", "the rule of every k' with its exact critical level");
  AddRulesOptions(*rulesApp, rules);

  cli::ApplyOptions apply;
  CLI::App* applyApp = app.add_subcommand("apply", "apply the rule to observed p-values");
  AddApplyOptions(*applyApp, apply);

  const std::string exitStatus = "Exit status: 0 done, 1 error (message on stderr), 2 usage error.";
  const std::string regional = "Numbers in options use the decimal separator of your regional settings.\n";
  searchApp->footer(regional + exitStatus);
  rulesApp->footer(
      "One row per k' = 1 .. k: the search's rule with that k' fixed (kOpt 0: none\n"
      "below alpha), its level, the exact critical alpha', the gap alpha - level.\n"
      "With --effect or --single-power: the power of each rule, then the\n"
      "recommended rule and the reference powers.\n" +
      regional + exitStatus);
  applyApp->footer(
      "FILE is a plain list of p-values (separated by spaces, newlines, \",\" or\n"
      "\";\") or a CSV/TSV table with a header row; \".\" decimals unless\n"
      "--decimal-comma. k is the count of p-values.\n" +
      regional + exitStatus);
  for (CLI::App* sub : {searchApp, rulesApp, applyApp}) {
    sub->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }

  // CLI11 takes the words in reverse order, the program name excluded.
  std::vector<std::string> words(args.rbegin(), args.rend());
  try {
    app.parse(words);
    // Top-level search options still count when a subcommand follows, so they are rejected here as
    // a usage error (exit 2) instead of being ignored by the subcommand.
    if (app.get_subcommands().size() == 1) {
      for (const CLI::Option* option : plainOptions) {
        if (option->count() > 0) {
          throw CLI::ValidationError(option->get_name(),
                                     "belongs after the subcommand word, not before it");
        }
      }
    }
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {  // --help or --version
      std::ostringstream text;
      // app.exit writes the help or version into text, so the missing line ending can be added
      // before anything reaches out.
      app.exit(e, text, err);
      // A subcommand's help ends at its footer without a line break.
      if (!text.str().empty() && text.str().back() != '\n') text << '\n';
      out << text.str();
      return 0;
    }
    // Any other parse error, including the ValidationError raised above, is a usage error.
    PrintUsageError(err, app, e.what());
    return 2;
  }

  std::string output;
  try {
    // parsed() picks the subcommand; the search subcommand's options are used only when that word
    // was given, otherwise the top-level ones.
    if (rulesApp->parsed()) {
      output = cli::RunRules(rules);
    } else if (applyApp->parsed()) {
      output = cli::RunApply(apply, in);
    } else {
      output = cli::RunSearch(searchApp->parsed() ? search : plain);
    }
  } catch (const cli::UsageError& e) {
    PrintUsageError(err, app, e.what());
    return 2;
  } catch (const Error& e) {
    // A context, such as a file name, gets its own line before the message, so the message stays
    // the last line on stderr.
    if (!e.context().empty()) err << Program << ": " << e.context() << "\n";
    err << ErrorDisplayText(e.what()) << "\n";
    return 1;
  } catch (const std::exception& e) {
    err << ErrorDisplayText(e.what()) << "\n";
    return 1;
  }
  // Everything goes to stdout only once the whole invocation has succeeded,
  // so a script never sees half a table followed by an error.
  out << output;
  out.flush();
  return 0;
}

// For callers with no input: apply reading standard input sees an empty stream.
int RunSearchCli(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  std::istringstream empty;
  return RunSearchCli(args, empty, out, err);
}

}  // namespace parvolane
