#pragma once

// A slow, literal transcription of the combination search, kept apart from
// the product code: nothing is reused between terms or grid points, and the
// three arithmetic errors are detected from the x87 status flags after each
// operation instead of by explicit tests. Any faster search must return the
// same bits, or raise the same error, for every input. The x87 unit does the
// arithmetic also when the core's Extended is computed in software, which
// is then checked against it; where there is no x87 unit, the reference
// takes the core's checked operations and checks the search's steps alone.

#include "core/search.h"
#include "tests/core/extended_differential.h"

namespace parvolane::reference {

#if PARVOLANE_TEST_HAS_X87
using ReferenceExtended = long double;
#else
using ReferenceExtended = Extended;
#endif

ReferenceExtended Power(ReferenceExtended base, std::int32_t n);
double Tail(std::int32_t k, std::int32_t kp, double alphap);
SearchResult Search(SearchParams params);

// The same literal loop over the product's own BinomialTail, one tail per
// grid point and nothing reused between them, with the product's explicit
// error tests. Much faster than Search, for cases too large for it; the
// tests check BinomialTail against Tail.
SearchResult LiteralSteps(const SearchParams& params);

}  // namespace parvolane::reference
