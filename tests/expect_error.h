#pragma once

// ExpectError<Kind>(call, text): call must raise a Kind (or an error derived
// from it) whose what() is exactly text. Any other outcome is a test
// failure that says what happened instead: no error, or another exception
// with its type and text. Returns a copy of the error for its further
// fields (line(), kind(), context()), or nothing when the check failed.
//   ExpectError<InputError>([&] { ReadCorrelationMatrix("1 2\n"); }, "...");
//   if (const auto e = ExpectError<ArithmeticError>(call, "Débordement en virgule flottante"))
//     EXPECT_EQ(e->kind(), ArithmeticKind::Overflow);

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

namespace parvolane {

template <typename Kind, typename Call>
std::optional<Kind> ExpectError(Call&& call, std::string_view text) {
  try {
    call();
  } catch (const Kind& e) {
    EXPECT_EQ(std::string_view(e.what()), text);
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "expected " << typeid(Kind).name() << " \"" << text << "\", got " << typeid(e).name() << " \""
                  << e.what() << "\"";
    return std::nullopt;
  } catch (...) {
    ADD_FAILURE() << "expected " << typeid(Kind).name() << " \"" << text << "\", got an exception of another kind";
    return std::nullopt;
  }
  ADD_FAILURE() << "expected " << typeid(Kind).name() << " \"" << text << "\", got no error";
  return std::nullopt;
}

}  // namespace parvolane
