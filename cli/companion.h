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
// lists its options (cli/search_command.h, rules_command.h, apply_command.h
// describe their outputs); cli/options.h says how numbers are read.
//
// Exit status: 0 on success; 1 on an error (a number that does not read, an
// arithmetic, file or input error), with nothing on stdout and the error
// text (the window's error-display text, "." appended where the window
// appends it) as the last line on stderr, after a line of context where
// there is one; 2 on a usage error (unknown option, missing value,
// conflicting options, a value out of its range), with the usage on stderr.
// --help prints the usage on stdout and exits 0; so does --version.

#include <iosfwd>
#include <span>
#include <string_view>

namespace parvolane::cli {

// Returns the exit status of one invocation with args (without the program
// name), reading apply's standard input from in and writing to out and err
// as described above.
int RunCompanion(std::span<const std::string_view> args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace parvolane::cli
