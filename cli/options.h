#pragma once

// How the companion's options become a request. Texts of numbers (alpha,
// tests, k', alpha', precision, the effect model) are read as the window
// reads its fields: ParseDecimal / ParseCount with the regional decimal mark
// and no range checks, so an option is kept as its text until the command
// runs, and an absent option means the request's default value itself (a
// default written "0.05" would not read under a "," decimal mark).

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace parvolane::cli {

// Adds an option whose text is stored in target; the help shows the default
// when there is one.
CLI::Option* AddText(CLI::App& app, const std::string& name, std::optional<std::string>& target,
                     const std::string& help, const std::optional<std::string>& shownDefault = std::nullopt);

// The default of a request's number as the help shows it.
std::string DefaultText(double value);
std::string DefaultText(std::int32_t value);

// The option's text read as the window reads a decimal or a count field, or
// fallback (none) when the option is absent. A text that does not read
// raises ConversionError whatever the option, a model's included: the
// window's message and exit status 1, the same error for the same fault
// ("--alpha x" and "--effect x" alike); a number outside an option's range
// is a usage error, raised where the range is checked.
double ReadDecimal(const std::optional<std::string>& text, double fallback);
std::int32_t ReadCount(const std::optional<std::string>& text, std::int32_t fallback);
std::optional<double> ReadDecimal(const std::optional<std::string>& text);
std::optional<std::int32_t> ReadCount(const std::optional<std::string>& text);

}  // namespace parvolane::cli
