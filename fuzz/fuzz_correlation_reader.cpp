// Fuzz target for the correlation matrix reader. Input: the file's text.
// Properties:
// - nothing escapes but InputError itself, whose message is one line ending
//   in "." and starts with "line L" exactly when it carries a line L;
// - a matrix returned is k x k with k >= 1, finite, in [-1, 1], symmetric
//   and with a unit diagonal within 1e-9, with k ascending eigenvalues the
//   smallest of which is at least -1e-9;
// - a common correlation is given exactly when every off-diagonal entry is
//   within 1e-12 of the first one and that one is >= 0.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <typeinfo>

#include "core/errors.h"
#include "data/correlation_reader.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace parvolane;
using namespace parvolane::fuzz;

void CheckMatrix(std::string_view input, const CorrelationMatrix& m) {
  const auto k = static_cast<std::size_t>(m.k);
  if (m.k < 1 || m.values.size() != k * k || m.eigenvalues.size() != k) Violation("sizes", input);
  bool equal = true;
  const double first = k > 1 ? m.values[1] : 0.0;
  for (std::size_t i = 0; i < k; ++i) {
    for (std::size_t j = 0; j < k; ++j) {
      const double v = m.values[i * k + j];
      if (!std::isfinite(v) || v < -1 || v > 1) Violation("entry out of range", input);
      if (i == j && std::fabs(v - 1) > 1e-9) Violation("diagonal", input);
      if (std::fabs(v - m.values[j * k + i]) > 1e-9) Violation("not symmetric", input);
      if (i != j && std::fabs(v - first) > 1e-12) equal = false;
    }
  }
  for (std::size_t i = 1; i < k; ++i) {
    if (m.eigenvalues[i] < m.eigenvalues[i - 1]) Violation("eigenvalues not ascending", input);
  }
  if (m.eigenvalues.front() < -1e-9) Violation("indefinite matrix returned", input);
  if (m.commonCorrelation.has_value() != (equal && first >= 0)) Violation("common correlation", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    CheckMatrix(input, ReadCorrelationMatrix(input));
  } catch (const InputError& e) {
    if (typeid(e) != typeid(InputError)) Violation("error of a type derived from InputError", input);
    const std::string message = e.what();
    if (message.empty() || message.back() != '.') Violation("message does not end in '.': " + message, input);
    if (message.find('\n') != std::string::npos || message.find('\r') != std::string::npos) {
      Violation("message spans lines: " + message, input);
    }
    const bool positioned = message.rfind("line ", 0) == 0;
    if (positioned != (e.line() != 0)) Violation("message and line() disagree: " + message, input);
    if (positioned && message.rfind("line " + std::to_string(e.line()) + ":", 0) != 0) {
      Violation("message names another line than line(): " + message, input);
    }
  } catch (const std::exception& e) {
    Violation("unexpected exception " + std::string(typeid(e).name()) + ": " + e.what(), input);
  } catch (...) {
    Violation("unexpected exception of a non-standard type", input);
  }
  return 0;
}
