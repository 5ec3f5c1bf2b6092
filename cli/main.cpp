#include <iostream>
#include <string_view>
#include <vector>

#include "cli/search_cli.h"
#include "core/number_text.h"

int main(int argc, char** argv) {
  parvolane::decimalMark = parvolane::ReadRegionalDecimalMark();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  return parvolane::RunSearchCli(args, std::cin, std::cout, std::cerr);
}
