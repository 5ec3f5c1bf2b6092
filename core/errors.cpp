#include "core/errors.h"

namespace parvolane {
namespace {

const char* ArithmeticMessage(ArithmeticKind kind) {
  switch (kind) {
    case ArithmeticKind::DivisionByZero:
      return "Division par zéro en virgule flottante";
    case ArithmeticKind::InvalidOperation:
      return "Opération en virgule flottante incorrecte";
    case ArithmeticKind::Overflow:
      return "Débordement en virgule flottante";
  }
  return "Opération en virgule flottante incorrecte";
}

}  // namespace

namespace {

std::string ConversionMessage(std::string_view text) {
  std::string message;
  message.reserve(text.size() + 60);
  message.append("'").append(text).append("' n'est pas une valeur en virgule flottante correcte");
  return message;
}

}  // namespace

ConversionError::ConversionError(std::string_view text) : Error(ConversionMessage(text)) {}

ArithmeticError::ArithmeticError(ArithmeticKind kind) : Error(ArithmeticMessage(kind)), kind_(kind) {}

std::string ErrorDisplayText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) {
    text += '.';
  }
  return text;
}

}  // namespace parvolane
