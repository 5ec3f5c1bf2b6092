/*
 * Registers options that keep their raw text and later turns that text into a number. AddText's
 * callback stores the text in target, so nothing is parsed while the command line is read.
 * ReadDecimal and ReadCount parse only when a command runs, and they return the fallback, or
 * nullopt, when the option never appeared.
 */
#include "cli/options.h"

#include "cli/output.h"
#include "core/errors.h"
#include "core/number_text.h"

namespace parvolane::cli {

CLI::Option* AddText(CLI::App& app, const std::string& name, std::optional<std::string>& target,
                     const std::string& help, const std::optional<std::string>& shownDefault) {
  // The lambda holds target by reference, so target must outlive the parse; each call of the
  // callback replaces the text stored before.
  CLI::Option* option =
      app.add_option_function<std::string>(name, [&target](const std::string& value) { target = value; }, help)
          ->type_name("TEXT");
  if (shownDefault) option->default_str(*shownDefault);
  return option;
}

std::string DefaultText(double value) { return Readable(value, 15); }
std::string DefaultText(std::int32_t value) { return std::to_string(value); }

double ReadDecimal(const std::optional<std::string>& text, double fallback) {
  return text ? ParseDecimal(*text) : fallback;
}

std::int32_t ReadCount(const std::optional<std::string>& text, std::int32_t fallback) {
  return text ? ParseCount(*text) : fallback;
}

std::optional<double> ReadDecimal(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return ParseDecimal(*text);
}

std::optional<std::int32_t> ReadCount(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return ParseCount(*text);
}

}  // namespace parvolane::cli
