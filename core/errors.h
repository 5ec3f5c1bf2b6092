#pragma once

// The errors of the program, one hierarchy for every module and front end.
// Each carries the message the user sees; the window's error display and the
// command-line companion both show ErrorDisplayText(e.what()). The kinds say
// what went wrong, not who asked, so the library below the front ends never
// names a command-line option: a front end that wants its own words (the
// companion's option names, an R argument) reads the kind and its values.
//
//   Error
//   +-- ConversionError   a text that is no number (the window's own text)
//   +-- ArithmeticError   the search's floating-point errors
//   +-- UsageError        a request that makes no sense (a value out of range,
//   |                     options that exclude each other)
//   +-- InputError        data that does not read: line and column when known
//   +-- FileError         a file that cannot be opened, read or written
//   +-- (results/) EInOutError, the results file's numbered I/O errors
//
// Any error can carry a context: a line the user needs before the message
// (which k overflowed, which row of a table) added where it is known, by
// catching the error, calling AddContext and rethrowing it with `throw;`,
// which keeps its kind.
//
// Exceptions of other libraries (Boost.Math's domain and evaluation errors,
// libstdc++'s stream failures, Cairo's status) are turned into these where
// our code calls them, so their texts never reach a user; DescribeError,
// which every front end calls, shows any that slips through as an internal
// error and never with its own text.

#include <cstddef>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace parvolane {

// Base of every error the program reports to the user.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;

  // The line of context shown before the message; empty when there is none.
  // A second context replaces the first: the outermost caller knows best.
  const std::string& context() const noexcept { return context_; }
  void AddContext(std::string context) { context_ = std::move(context); }

 private:
  std::string context_;
};

// A text that is no number: "'abc' n'est pas une valeur en virgule flottante
// correcte", with the whole text exactly as passed.
class ConversionError : public Error {
 public:
  explicit ConversionError(std::string_view text);
};

enum class ArithmeticKind { DivisionByZero, InvalidOperation, Overflow };

// The three floating-point errors that end a command. Their messages are
// fixed: "Division par zéro en virgule flottante", "Opération en virgule
// flottante incorrecte", "Débordement en virgule flottante".
class ArithmeticError : public Error {
 public:
  explicit ArithmeticError(ArithmeticKind kind);
  ArithmeticKind kind() const noexcept { return kind_; }

 private:
  ArithmeticKind kind_;
};

// A request that makes no sense: a value outside its range, a combination of
// settings that excludes itself. The companion reports these with exit
// status 2. An error about one quantity is made of the quantity and a
// predicate, so that a front end can put its own name for the quantity
// first: what() reads "the effect must be a finite number >= 0, got -1",
// the companion's "--effect must be a finite number >= 0, got -1".
enum class Argument {
  None, Alpha, Tests, KFixed, AlphaFixed, Precision, Effect, SinglePower, WithEffect,
  // the dependence model of correlated tests
  Rho, Correlation, Simulations, Seed, Meff, MeffMethod, TwoSided,
  // replicability and error control across a table's rows
  Replicated, PcMethod, Profile, Adjust, Target,
  // p-values given on a log scale
  LogP
};

// The quantity in plain words ("the effect"); empty for Argument::None.
std::string_view ArgumentName(Argument argument);

class UsageError : public Error {
 public:
  // A whole sentence about no one quantity.
  explicit UsageError(const std::string& message) : Error(message), argument_(Argument::None), predicate_(message) {}
  // "ArgumentName(argument) predicate".
  UsageError(Argument argument, const std::string& predicate);
  Argument argument() const noexcept { return argument_; }
  // The message without the quantity's name; the whole message for None.
  const std::string& predicate() const noexcept { return predicate_; }

 private:
  Argument argument_;
  std::string predicate_;
};

// Data that does not read as what it should be: a p-value file, a matrix.
// line() and column() are the 1-based position the message names, 0 when it
// names none.
class InputError : public Error {
 public:
  explicit InputError(const std::string& message, std::size_t line = 0, std::size_t column = 0)
      : Error(message), line_(line), column_(column) {}
  std::size_t line() const noexcept { return line_; }
  std::size_t column() const noexcept { return column_; }

 private:
  std::size_t line_;
  std::size_t column_;
};

// A file that cannot be opened, read or written. The message says which file
// and why in our words ("the p-value file \"x\" cannot be read: Is a
// directory"); path() and the errno value, 0 when there is none, are kept.
class FileError : public Error {
 public:
  FileError(const std::string& message, std::string path, int systemError = 0)
      : Error(message), path_(std::move(path)), systemError_(systemError) {}
  const std::string& path() const noexcept { return path_; }
  int systemError() const noexcept { return systemError_; }

 private:
  std::string path_;
  int systemError_;
};

// The text an error box shows for a message: a "." is appended when the text
// is not empty and the code of its last byte is greater than that of "."
// (46), so a text ending in a letter, a digit or ":" gets the point and one
// ending in ".", "!", ")", a quote or a space does not. The bytes of UTF-8
// accented letters are all above 46, as single-byte accented letters are.
//   "Fichier introuvable" -> "Fichier introuvable."
//   "Erreur E/S 32"       -> "Erreur E/S 32."
//   "x (y)"               -> "x (y)"
std::string ErrorDisplayText(std::string_view message);

// ------------------------------------------------------- the user's message

// What went wrong, as the front ends tell it apart: the companion's exit
// status (2 for Usage, 1 otherwise), Python's exception class (ValueError
// for Usage and Input, ArithmeticError, MemoryError, RuntimeError) and R's
// condition class.
enum class ErrorKind {
  Usage,       // UsageError
  Input,       // InputError, and ConversionError: a text that is no number
  Arithmetic,  // ArithmeticError
  Other,       // any other Error: FileError, the results file's EInOutError
  Memory,      // std::bad_alloc
  Internal,    // anything else: a fault of ours, whose text means nothing to a user
};

// A front end's own words in its messages. Each part left empty keeps the
// library's.
struct ErrorWording {
  // The front end's name of the quantity a usage error is about: the
  // companion's option ("--effect"), the argument of a call ("effect").
  // Empty: the library's plain words ("the effect").
  std::function<std::string(Argument)> quantity;
  // The text of an input error, for a front end that names its own options
  // in it. Empty: what().
  std::function<std::string(const InputError&)> input;
  // What the user should report when the fault is ours.
  std::string request = "the call";
};

// The message of one failure: its kind, the context line (empty when there
// is none) and the text.
struct UserMessage {
  ErrorKind kind = ErrorKind::Internal;
  std::string context;
  std::string text;

  // The context, a line break and the text; the text alone without context.
  std::string Joined() const { return context.empty() ? text : context + "\n" + text; }
};

// Returns the message a user sees for failure, any exception at all. A usage
// error is the quantity's name in the front end's words and the predicate,
// as it is ("effect must be a finite number >= 0, got -1"); any other of
// our errors is its text as an error box shows it (ErrorDisplayText); a
// std::bad_alloc is "not enough memory for this run."; anything else is an
// internal error that never shows its own text. A null failure counts as
// internal.
//   UsageError(Argument::Effect, "must be ...") with quantity "--effect"
//     -> {Usage, "", "--effect must be ..."}
//   ArithmeticError(Overflow) with the context "k = 1030: ..."
//     -> {Arithmetic, "k = 1030: ...", "Débordement en virgule flottante."}
//   std::out_of_range("vector::_M_range_check") with request "the command line"
//     -> {Internal, "", "internal error; please report the command line that caused it."}
UserMessage DescribeError(const std::exception_ptr& failure, const ErrorWording& wording = {});

}  // namespace parvolane
