#pragma once

// The errors of the program. Each carries the message the user sees; the
// window's error display and the command-line companion both show
// ErrorDisplayText(e.what()). Only the field validators catch them.

#include <stdexcept>
#include <string>
#include <string_view>

namespace parvolane {

// Base of every error the program reports to the user.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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

// The text an error box shows for a message: a "." is appended when the text
// is not empty and the code of its last byte is greater than that of "."
// (46), so a text ending in a letter, a digit or ":" gets the point and one
// ending in ".", "!", ")", a quote or a space does not. The bytes of UTF-8
// accented letters are all above 46, as the single-byte letters were.
//   "Fichier introuvable" -> "Fichier introuvable."
//   "Erreur E/S 32"       -> "Erreur E/S 32."
//   "x (y)"               -> "x (y)"
std::string ErrorDisplayText(std::string_view message);

}  // namespace parvolane
