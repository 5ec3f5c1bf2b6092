/*
 * Passes the window's search straight to SearchOptimum, and joins kOpt and alphaOpt into one
 * message with a blank line between them.
 */
#include "api/window.h"

#include "core/number_text.h"

namespace parvolane::api {

SearchResult WindowSearch(const SearchParams& params) { return SearchOptimum(params); }

std::string ResultMessage(const SearchResult& rule) {
  return "    Optimal k is: " + FormatInteger(rule.kOpt) + "\n\n" + "Optimal alpha is: " + FormatDecimal(rule.alphaOpt);
}

}  // namespace parvolane::api
