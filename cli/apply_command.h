#pragma once

// apply: the search's rule for the count of the observed p-values (or the
// rule fixed by --k-fixed / --alpha-fixed), applied to them, with the
// Wilkinson and vote-count p-values; --rows applies it to every row of a
// table (a gene table), streamed row by row.
// P-value files are read by data/pvalue_reader.h, with "." unless
// --decimal-comma.

#include <CLI/CLI.hpp>

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "api/dependence.h"
#include "api/parvolane.h"
#include "api/rows.h"
#include "data/pvalue_reader.h"
#include "cli/model_options.h"
#include "cli/output.h"

namespace parvolane::cli {

class ApplyCommand {
 public:
  void AddOptions(CLI::App& app);
  void Run(std::istream& in, CommandOutput& out) const;

 private:
  void RunOne(std::istream& in, CommandOutput& out) const;
  void RunRows(std::istream& in, CommandOutput& out) const;
  // Writes a table's rows with their adjustment across the table, after
  // deciding them all.
  void WriteAdjustedRows(PValueRowReader& reader, api::TableApplier& applier, const api::ApplyRequest& request,
                         CommandOutput& out) const;
  // The request from the options, checked before any p-value is read.
  api::ApplyRequest ReadRequest() const;
  std::optional<std::string> alpha_, kFixed_, alphaFixed_, precision_, replicated_, pcMethod_, adjust_, target_, logP_, column_,
      id_, plot_;
  std::vector<std::string> columns_;
  std::string file_ = "-";  // "-": standard input
  bool decimalComma_ = false;
  bool json_ = false;
  ModelOptions model_;
  bool rows_ = false;
  bool profile_ = false;
};

}  // namespace parvolane::cli
