#pragma once

// What the window asks of the library: its search and its result message,
// which every other front end words the same way.

#include <string>

#include "core/search.h"

namespace parvolane::api {

// The window's search: SearchOptimum itself, with nothing computed beside
// it, so that the window's Go command fails and succeeds exactly as the
// search does.
SearchResult WindowSearch(const SearchParams& params);

// The window's message for a search's rule, with the regional decimal mark:
//   "    Optimal k is: 2\n\nOptimal alpha is: 0.2236"
std::string ResultMessage(const SearchResult& rule);

}  // namespace parvolane::api
