/*
 * Builds the messages of the error classes and turns any caught exception into the message a user
 * sees. ArithmeticMessage and ConversionMessage give the fixed French texts the constructors pass
 * to Error, and ArgumentName gives the plain name that UsageError puts before its predicate.
 * DescribeError rethrows the failure and sorts it by the order of its catch clauses. UsageError
 * and InputError are caught before the general Error clause, which would otherwise take them, and
 * that clause tells conversion and arithmetic errors apart with dynamic_cast.
 */
#include "core/errors.h"

#include <new>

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
  // Reached only for a value outside the three named kinds, such as one cast from an integer; it
  // gets the invalid-operation text.
  return "Opération en virgule flottante incorrecte";
}

}  // namespace

namespace {

std::string ConversionMessage(std::string_view text) {
  std::string message;
  // The quotes and the fixed sentence add 54 bytes, so 60 spare bytes let the appends run without
  // reallocating.
  message.reserve(text.size() + 60);
  message.append("'").append(text).append("' n'est pas une valeur en virgule flottante correcte");
  return message;
}

}  // namespace

ConversionError::ConversionError(std::string_view text) : Error(ConversionMessage(text)) {}

std::string_view ArgumentName(Argument argument) {
  switch (argument) {
    case Argument::None: return "";
    case Argument::Alpha: return "alpha";
    case Argument::Tests: return "the number of tests";
    case Argument::KFixed: return "the fixed k'";
    case Argument::AlphaFixed: return "the fixed alpha'";
    case Argument::Precision: return "the precision";
    case Argument::Effect: return "the effect";
    case Argument::SinglePower: return "the single power";
    case Argument::WithEffect: return "the number of tests with an effect";
    case Argument::Rho: return "the common correlation";
    case Argument::Correlation: return "the correlation matrix";
    case Argument::Simulations: return "the number of simulations";
    case Argument::Seed: return "the seed";
    case Argument::Meff: return "the effective number of tests";
    case Argument::MeffMethod: return "the effective-number method";
    case Argument::TwoSided: return "two-sided p-values";
    case Argument::Replicated: return "the replication count";
    case Argument::PcMethod: return "the partial-conjunction method";
    case Argument::Profile: return "the replication profile";
    case Argument::Adjust: return "the adjustment across rows";
    case Argument::Target: return "the target error rate";
    case Argument::LogP: return "the log scale of the p-values";
  }
  return "";
}

UsageError::UsageError(Argument argument, const std::string& predicate)
    : Error(std::string(ArgumentName(argument)) + " " + predicate), argument_(argument), predicate_(predicate) {}

ArithmeticError::ArithmeticError(ArithmeticKind kind) : Error(ArithmeticMessage(kind)), kind_(kind) {}

std::string ErrorDisplayText(std::string_view message) {
  std::string text(message);
  // Comparing as unsigned char keeps UTF-8 bytes above '.' even where char is signed: a text
  // ending in "é" (last byte 0xA9) gets the point.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) {
    text += '.';
  }
  return text;
}

UserMessage DescribeError(const std::exception_ptr& failure, const ErrorWording& wording) {
  UserMessage message;
  // Clearing the context keeps a null or foreign failure from showing a context line.
  const auto internal = [&] {
    message.kind = ErrorKind::Internal;
    message.context.clear();
    message.text = "internal error; please report " + wording.request + " that caused it.";
  };
  if (!failure) {
    internal();
    return message;
  }
  try {
    std::rethrow_exception(failure);
  } catch (const UsageError& e) {
    message.kind = ErrorKind::Usage;
    message.context = e.context();
    // The predicate lacks the library's name, so the front end's name replaces it instead of being
    // added to it; an error with no quantity keeps what() whole.
    message.text = e.argument() == Argument::None || !wording.quantity
                       ? std::string(e.what())
                       : wording.quantity(e.argument()) + " " + e.predicate();
  } catch (const InputError& e) {
    message.kind = ErrorKind::Input;
    message.context = e.context();
    // A front end's own input text still gets the closing point, while usage texts are shown as
    // built.
    message.text = ErrorDisplayText(wording.input ? wording.input(e) : std::string(e.what()));
  } catch (const Error& e) {
    if (dynamic_cast<const ConversionError*>(&e) != nullptr) {
      message.kind = ErrorKind::Input;
    } else if (dynamic_cast<const ArithmeticError*>(&e) != nullptr) {
      message.kind = ErrorKind::Arithmetic;
    } else {
      // FileError and the results file's errors end up here.
      message.kind = ErrorKind::Other;
    }
    message.context = e.context();
    message.text = ErrorDisplayText(e.what());
  } catch (const std::bad_alloc&) {
    message.kind = ErrorKind::Memory;
    message.text = "not enough memory for this run.";
  } catch (...) {
    internal();
  }
  return message;
}

}  // namespace parvolane
