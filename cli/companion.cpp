#include "cli/companion.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <functional>
#include <new>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/apply_command.h"
#include "cli/input_messages.h"
#include "cli/output.h"
#include "cli/rules_command.h"
#include "cli/search_command.h"
#include "core/errors.h"

#ifndef PARVOLANE_VERSION
#error "PARVOLANE_VERSION must be defined by the build"
#endif

namespace parvolane::cli {
namespace {

constexpr const char* Program = "parvolane-search";
constexpr const char* ExitStatus = "Exit status: 0 done, 1 error (message on stderr), 2 usage error.";
constexpr const char* Regional = "Numbers in options use the decimal separator of your regional settings.\n";

// The companion's name of the quantity a usage error is about.
std::string OptionName(Argument argument) {
  switch (argument) {
    case Argument::None: return "";
    case Argument::Alpha: return "--alpha";
    case Argument::Tests: return "--tests";
    case Argument::KFixed: return "--k-fixed";
    case Argument::AlphaFixed: return "--alpha-fixed";
    case Argument::Precision: return "--precision";
    case Argument::Effect: return "--effect";
    case Argument::SinglePower: return "--single-power";
    case Argument::WithEffect: return "--with-effect";
    case Argument::Rho: return "--rho";
    case Argument::Correlation: return "--correlation";
    case Argument::Simulations: return "--simulations";
    case Argument::Seed: return "--seed";
    case Argument::Meff: return "--meff";
    case Argument::MeffMethod: return "--meff-method";
    case Argument::TwoSided: return "--two-sided";
    case Argument::Replicated: return "--replicated";
    case Argument::PcMethod: return "--pc-method";
    case Argument::Profile: return "--profile";
    case Argument::Adjust: return "--adjust";
    case Argument::Target: return "--target";
    case Argument::LogP: return "--log-p";
  }
  return "";
}

// The companion's words in a message: its option names, and its input
// errors' sentences that name its options.
ErrorWording CompanionWording() {
  ErrorWording wording;
  wording.quantity = OptionName;
  wording.input = InputErrorMessage;
  wording.request = "the command line";
  return wording;
}

// The message, then the usage line of the command at fault (app.help() is
// that of the subcommand in use) and where to find the rest.
void PrintUsageError(std::ostream& err, const CLI::App& app, const std::string& message) {
  const std::string help = app.help();
  const auto at = help.find("Usage: ");
  const std::string usage = at == std::string::npos ? "" : help.substr(at, help.find('\n', at) - at);
  err << Program << ": " << message << "\n" << usage << "\nRun with --help for the options.\n";
}

// One subcommand: its word, its line in the program's help, the text after
// its options, and the command that fills itself from the parsed options.
struct Subcommand {
  const char* word;
  const char* summary;
  std::string footer;
  std::function<void(CLI::App&)> addOptions;
  std::function<void(std::istream&, CommandOutput&)> run;
  CLI::App* app = nullptr;
};

}  // namespace

int RunCompanion(std::span<const std::string_view> args, std::istream& in, std::ostream& out, std::ostream& err) {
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
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.set_version_flag("--version", std::string(Program) + " " + PARVOLANE_VERSION);
  app.require_subcommand(0, 1);

  SearchCommand plain;
  plain.AddOptions(app);
  SearchCommand search;
  RulesCommand rules;
  ApplyCommand apply;
  Subcommand subcommands[] = {
      {"search", "the rule closest to alpha (the default)", std::string(Regional) + ExitStatus,
       [&](CLI::App& a) { search.AddOptions(a); }, [&](std::istream& i, CommandOutput& o) { search.Run(i, o); }},
      {"rules", "the rule of every k' with its exact critical level",
       "One row per k' = 1 .. k: the search's rule with that k' fixed (kOpt 0: none\n"
       "below alpha), its level, the exact critical alpha', the gap alpha - level.\n"
       "With --effect or --single-power: the power of each rule, then the\n"
       "recommended rule and the reference powers.\n" +
           std::string(Regional) + ExitStatus,
       [&](CLI::App& a) { rules.AddOptions(a); }, [&](std::istream& i, CommandOutput& o) { rules.Run(i, o); }},
      {"apply", "apply the rule to observed p-values",
       "FILE is a plain list of p-values (separated by spaces, newlines, \",\" or\n"
       "\";\") or a CSV/TSV table with a header row; \".\" decimals unless\n"
       "--decimal-comma. k is the count of p-values.\n" +
           std::string(Regional) + ExitStatus,
       [&](CLI::App& a) { apply.AddOptions(a); }, [&](std::istream& i, CommandOutput& o) { apply.Run(i, o); }},
  };
  for (Subcommand& sub : subcommands) {
    sub.app = app.add_subcommand(sub.word, sub.summary);
    sub.app->footer(sub.footer);
    sub.app->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    sub.addOptions(*sub.app);
  }

  // CLI11 takes the words in reverse order, the program name excluded.
  std::vector<std::string> words(args.rbegin(), args.rend());
  const Subcommand* chosen = nullptr;
  try {
    app.parse(words);
    for (const Subcommand& sub : subcommands) {
      if (sub.app->parsed()) chosen = &sub;
    }
    if (chosen != nullptr) {
      for (const CLI::Option* option : app.get_options()) {
        if (option->count() > 0 && !option->get_name().empty()) {
          throw CLI::ValidationError(option->get_name(), "belongs after the subcommand word, not before it");
        }
      }
    }
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {  // --help or --version
      std::ostringstream text;
      app.exit(e, text, err);
      // A subcommand's help ends at its footer without a line break.
      if (!text.str().empty() && text.str().back() != '\n') text << '\n';
      out << text.str();
      return 0;
    }
    PrintUsageError(err, app, e.what());
    return 2;
  }

  CommandOutput output(out);
  try {
    if (chosen != nullptr) {
      chosen->run(in, output);
    } else {
      plain.Run(in, output);
    }
    // A standard output that cannot take the answer (a full disk) fails the
    // run like any other error.
    output.Finish();
  } catch (...) {
    const UserMessage message = DescribeError(std::current_exception(), CompanionWording());
    if (!message.context.empty()) err << Program << ": " << message.context << "\n";
    switch (message.kind) {
      case ErrorKind::Usage:
        PrintUsageError(err, app, message.text);
        return 2;
      case ErrorKind::Memory:
      case ErrorKind::Internal:
        err << Program << ": " << message.text << "\n";
        return 1;
      case ErrorKind::Input:
      case ErrorKind::Arithmetic:
      case ErrorKind::Other:
        break;
    }
    err << message.text << "\n";
    return 1;
  }
  return 0;
}

}  // namespace parvolane::cli
