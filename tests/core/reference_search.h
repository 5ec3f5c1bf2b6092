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

}  // namespace parvolane::reference
