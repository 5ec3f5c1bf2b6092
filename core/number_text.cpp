#include "core/number_text.h"

#include <stdexcept>

namespace parvolane {

char decimalMark = '.';

char ReadRegionalDecimalMark() { return '.'; }
double ParseDecimal(std::string_view) { throw std::logic_error("ParseDecimal: not written yet"); }
std::int32_t ParseCount(std::string_view) { throw std::logic_error("ParseCount: not written yet"); }
std::string FormatDecimal(double) { throw std::logic_error("FormatDecimal: not written yet"); }
std::string FormatInteger(std::int64_t value) { return std::to_string(value); }

}  // namespace parvolane
