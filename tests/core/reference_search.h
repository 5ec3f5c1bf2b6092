#pragma once

// A slow, literal transcription of the combination search, kept apart from
// the product code: nothing is reused between terms or grid points, and the
// three arithmetic errors are detected from the x87 status flags after each
// operation instead of by explicit tests. Any faster search must return the
// same bits, or raise the same error, for every input.

#include "core/search.h"

namespace parvolane::reference {

long double Power(long double base, std::int32_t n);
double Tail(std::int32_t k, std::int32_t kp, double alphap);
SearchResult Search(SearchParams params);

// The same literal loop over the product's own BinomialTail, one tail per
// grid point and nothing reused between them, with the product's explicit
// error tests. Much faster than Search, for cases too large for it; the
// tests check BinomialTail against Tail.
SearchResult LiteralSteps(const SearchParams& params);

}  // namespace parvolane::reference
