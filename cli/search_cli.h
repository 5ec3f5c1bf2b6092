#pragma once

// parvolane-search: the combination search for scripts and batch work.
//
//   parvolane-search [--alpha TEXT] [--tests TEXT] [--k-fixed TEXT]
//                    [--alpha-fixed TEXT] [--precision TEXT] [--tests-to TEXT]
//                    [--results FILE] [--json]
//
// Each TEXT is read exactly as the window's Go command reads the field of the
// same quantity (ParseDecimal for alpha, alpha-fixed and precision,
// ParseCount for tests, k-fixed and tests-to), with no range checks and no
// fallbacks; the decimal mark is the user's regional one, as in the window.
// Defaults: alpha 0.05, tests 2, k-fixed 0, alpha-fixed 0, precision
// 0.0001, so both k' and alpha' are scanned. A default is the value itself,
// so it also holds under a "," decimal mark.
//
// Output (stdout):
//   default    the window's result message, then one newline:
//              "    Optimal k is: 2\n\nOptimal alpha is: 0.2236\n"
//   --json     one JSON object on one line: alpha, nmbTest, kfix, a1fix,
//              precis, kOpt, alphaOpt, bestDiff, message; every double is
//              written so that it reads back to the same bits ("-0.0" keeps
//              the sign of a negative zero).
//   --tests-to a tab-separated table, one row per k from --tests up to
//              --tests-to: "k\tkOpt\talphaOpt\tbestDiff", CR-free, "."
//              decimal point, round-trip doubles. With --json, one JSON
//              object per line instead.
// --results FILE appends each run's line to FILE exactly as the window's Go
// command does, creating a missing FILE with the start-up header line.
//
// Exit status: 0 on success; 1 on a conversion, arithmetic or file error,
// with nothing on stdout and the error text (the window's error-display
// text, "." appended where the window appends it) as the last line on
// stderr; 2 on a usage error (unknown option, missing value), with the usage
// on stderr. --help prints the usage on stdout and exits 0.

#include <iosfwd>
#include <span>
#include <string_view>

namespace parvolane {

// Returns the exit status of one invocation with args (without the program
// name), writing to out and err as described above.
int RunSearchCli(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

}  // namespace parvolane
