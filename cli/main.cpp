#include <iostream>
#include <string_view>
#include <vector>

#include "cli/companion.h"
#include "core/number_text.h"

int main(int argc, char** argv) {
  // The companion reads standard input through std::cin only; C's stdio is
  // never mixed in, so the two need not share a buffer.
  std::ios::sync_with_stdio(false);
  parvolane::decimalMark = parvolane::ReadRegionalDecimalMark();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  return parvolane::cli::RunCompanion(args, std::cin, std::cout, std::cerr);
}
