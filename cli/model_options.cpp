/*
 * Declares the dependence options as plain texts and turns them into an api::DependenceRequest
 * only in Read. A bad value therefore surfaces after parsing, as a ConversionError or a UsageError
 * naming the option. The effective-number options exist only for apply.
 */
#include "cli/model_options.h"

#include <charconv>
#include <cstdint>

#include "cli/input_file.h"
#include "cli/options.h"
#include "core/errors.h"
#include "core/number_text.h"

namespace parvolane::cli {
namespace {

// Whether text reads as a number the way every numeric option is read; a
// number too large for a double is one.
bool IsNumber(const std::string& text) {
  // A ConversionError means the text is no number at all. An ArithmeticError counts as a number
  // that reads but does not fit.
  try {
    ParseDecimal(text);
  } catch (const ConversionError&) {
    return false;
  } catch (const ArithmeticError&) {
  }
  return true;
}

}  // namespace

void ModelOptions::AddOptions(CLI::App& app, bool apply) {
  rhoOption_ = AddText(app, "--rho", rho_, "the tests' statistics have the common correlation R, 0 <= R < 1")
                   ->type_name("R");
  correlationOption_ =
      AddText(app, "--correlation", correlation_, "the k x k correlation matrix of the tests' statistics")
          ->type_name("FILE");
  AddText(app, "--simulations", simulations_, "with a correlation matrix: the number of simulated draws",
          DefaultText(static_cast<std::int32_t>(api::DefaultSimulations)))
      ->type_name("N");
  AddText(app, "--seed", seed_, "with a correlation matrix: the seed of the draws",
          std::to_string(api::DefaultSeed))
      ->type_name("S");
  app.add_flag("--two-sided", twoSided_, "the p-values are two-sided (under correlation)");
  // Only apply gets --meff and --meff-method.
  if (apply) {
    AddText(app, "--meff", meff_, "poolr's adjustment by an effective number of tests M")->type_name("M");
    AddText(app, "--meff-method", meffMethod_, "with --correlation: the effective number by nyholt, liji, gao or galwey")
        ->type_name("METHOD");
  }
}

bool ModelOptions::Given() const {
  // This is true as soon as any dependence option appears, including the bare --two-sided flag.
  return rho_ || correlation_ || simulations_ || seed_ || meff_ || meffMethod_ || twoSided_;
}

api::DependenceRequest ModelOptions::Read(std::istream& in) const {
  api::DependenceRequest request;
  request.rho = ReadDecimal(rho_);
  request.meff = ReadDecimal(meff_);
  // The simulation count keeps the request's default unless it is given.
  if (const std::optional<std::int32_t> n = ReadCount(simulations_)) request.simulations = *n;
  if (seed_) {
    std::uint64_t seed = 0;
    // The whole, non-empty text must read as an unsigned 64-bit integer. "1.5" stops after "1" and
    // "-1" does not read, but both are numbers, so they give the UsageError with the range. "abc"
    // gives a ConversionError, as other numeric options do.
    const auto [end, ec] = std::from_chars(seed_->data(), seed_->data() + seed_->size(), seed);
    if (ec != std::errc() || end != seed_->data() + seed_->size() || seed_->empty()) {
      if (!IsNumber(*seed_)) throw ConversionError(*seed_);
      throw UsageError(Argument::Seed, "must be a whole number from 0 to 18446744073709551615, got '" + *seed_ + "'");
    }
    request.seed = seed;
  }
  if (meffMethod_) {
    // An empty result means an unknown name, which becomes a usage error.
    request.meffMethod = ParseMeffMethod(*meffMethod_);
    if (!request.meffMethod) {
      throw UsageError(Argument::MeffMethod, "must be nyholt, liji, gao or galwey, got '" + *meffMethod_ + "'");
    }
  }
  request.twoSided = twoSided_;
  if (correlation_) {
    // The matrix text is read whole, "-" taking in, with messages calling it the correlation
    // matrix file.
    const std::string text = ReadWholeInput(*correlation_, in, CorrelationFile);
    try {
      request.correlation = ReadCorrelationMatrix(text);
    } catch (InputError& e) {
      // A parse error gets the file's name as context and is rethrown with its own type kept.
      e.AddContext("the correlation matrix \"" + *correlation_ + "\"");
      throw;
    }
  }
  return request;
}

}  // namespace parvolane::cli
