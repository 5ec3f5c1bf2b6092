#pragma once

// parvolane-search: the combination search for scripts and batch work, and
// the statistics a researcher needs around it.
//
//   parvolane-search [search] [options]      the window's search (the default)
//   parvolane-search rules [options]         every k' at once
//   parvolane-search apply [options] [FILE|-] a rule applied to observed p-values
//   parvolane-search --version | --help
//
// Without a subcommand word the options are those of `search`, so every
// call written for the plain search keeps working. Each subcommand's --help
// lists its options; cli/commands.h says how numbers are read.
//
// search: --alpha, --tests, --k-fixed, --alpha-fixed, --precision TEXT (read
// exactly as the window reads the field of the same quantity; defaults 0.05,
// 2, 0, 0, 0.0001, so both k' and alpha' are scanned), --tests-to TEXT,
// --results FILE, --json.
//   default    the window's result message, then one newline:
//              "    Optimal k is: 2\n\nOptimal alpha is: 0.2236\n"
//   --json     one JSON object on one line: alpha, nmbTest, kfix, a1fix,
//              precis, kOpt, alphaOpt, bestDiff, level, alphaCritical,
//              message; every double reads back to the same bits.
//   --tests-to a tab-separated table, one row per k from --tests up to
//              --tests-to: "k kOpt alphaOpt bestDiff level alphaCritical",
//              NA for a missing value; with --json one object per line.
//   --results FILE appends each run's line to FILE exactly as the window's
//              Go command does, creating a missing FILE with its header.
// level = BinomialTail(k, kOpt, alphaOpt); alphaCritical = the exact alpha'
// with P(kOpt, alpha') = alpha; both null (NA) when kOpt = 0, alphaCritical
// also when alpha is not in (0, 1) or kOpt is not in 1 .. k.
//
// Exit status: 0 on success; 1 on an error (a number that does not read, an
// arithmetic, file or input error), with nothing on stdout and the error
// text (the window's error-display text, "." appended where the window
// appends it) as the last line on stderr; 2 on a usage error (unknown
// option, missing value, conflicting options), with the usage on stderr.
// --help prints the usage on stdout and exits 0; so does --version.

#include <iosfwd>
#include <span>
#include <string_view>

namespace parvolane {

// Returns the exit status of one invocation with args (without the program
// name), reading apply's standard input from in and writing to out and err
// as described above.
int RunSearchCli(std::span<const std::string_view> args, std::istream& in, std::ostream& out, std::ostream& err);

// The same with an empty standard input.
int RunSearchCli(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

}  // namespace parvolane
