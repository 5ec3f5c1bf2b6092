/*
 * Checks the library's error texts: how ErrorDisplayText ends a message with a point, the French
 * messages carried by conversion and arithmetic errors, and how DescribeError turns a caught
 * failure, or no failure at all, into a kind, a context and a text. Each failure is described
 * twice, once in a front end's own words supplied through an ErrorWording and once in the
 * library's default words.
 */
#include "core/errors.h"

#include <gtest/gtest.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

namespace parvolane {
namespace {

// The rule depends on the last byte's code: a point is added only when it is above '.' (46).
// Endings at or below it, such as '.', '!', ')', a quote or a space, are left alone; ':' and the
// high bytes of "é" get a point, and "" stays empty.
TEST(ErrorDisplayText, AppendsPointOnlyAfterCodesAboveThePoint) {
  struct Case {
    const char* message;
    const char* shown;
  } const cases[] = {
      {"Fichier introuvable", "Fichier introuvable."},
      {"Erreur E/S 32", "Erreur E/S 32."},
      {"Débordement en virgule flottante", "Débordement en virgule flottante."},
      {"ends in colon:", "ends in colon:."},
      {"ends in accent é", "ends in accent é."},
      {"already.", "already."},
      {"shout!", "shout!"},
      {"x (y)", "x (y)"},
      {"quoted'", "quoted'"},
      {"space ", "space "},
      {"slash/", "slash/."},  // "/" is 47, just above the point
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorDisplayText(c.message), c.shown) << c.message;
}

TEST(Errors, CarryTheirFrenchMessages) {
  // The offending text is quoted as given, spaces included, with no final point; the point is
  // added only when the message is displayed.
  EXPECT_STREQ(ConversionError("abc").what(), "'abc' n'est pas une valeur en virgule flottante correcte");
  EXPECT_STREQ(ConversionError("   ").what(), "'   ' n'est pas une valeur en virgule flottante correcte");
  EXPECT_STREQ(ArithmeticError(ArithmeticKind::DivisionByZero).what(), "Division par zéro en virgule flottante");
  EXPECT_STREQ(ArithmeticError(ArithmeticKind::InvalidOperation).what(), "Opération en virgule flottante incorrecte");
  EXPECT_STREQ(ArithmeticError(ArithmeticKind::Overflow).what(), "Débordement en virgule flottante");
  EXPECT_EQ(ArithmeticError(ArithmeticKind::Overflow).kind(), ArithmeticKind::Overflow);
}


// One failure of each kind, as every front end shows it: the companion's
// words (an option name, its own input sentence) and the library's.
TEST(DescribeError, GivesEveryFailureItsKindContextAndText) {
  // quantity names an argument as an option, input rewords an InputError using its line, and
  // request names what the user should report in an internal error.
  ErrorWording companion;
  companion.quantity = [](Argument a) { return a == Argument::Effect ? std::string("--effect") : std::string("--?"); };
  companion.input = [](const InputError& e) { return std::string("line ") + std::to_string(e.line()) + " in our words"; };
  companion.request = "the command line";
  ArithmeticError overflow(ArithmeticKind::Overflow);
  // The context is kept apart from the message: what() stays the plain French text, and only
  // Joined puts the context first.
  overflow.AddContext("k = 1030: the search overflows from k = 1030 tests on");
  const struct Case {
    const char* name;
    std::exception_ptr failure;
    ErrorKind kind;
    std::string context;
    std::string withCompanion;
    // withCompanion is the expected text under the wording above; withLibrary is the text
    // DescribeError gives with no wording, which names "the effect" and "the call".
    std::string withLibrary;
  } cases[] = {
      {"UsageNamesTheQuantityInTheFrontEndsWords",
       std::make_exception_ptr(UsageError(Argument::Effect, "must be a finite number >= 0, got -1")), ErrorKind::Usage,
       "", "--effect must be a finite number >= 0, got -1", "the effect must be a finite number >= 0, got -1"},
      {"UsageAboutNoQuantityIsItsSentence", std::make_exception_ptr(UsageError("give one of them")),
       ErrorKind::Usage, "", "give one of them", "give one of them"},
      {"InputInTheFrontEndsWordsWithThePoint", std::make_exception_ptr(InputError("bad cell", 3, 2)),
       ErrorKind::Input, "", "line 3 in our words.", "bad cell."},
      {"ConversionIsAnInputError", std::make_exception_ptr(ConversionError("x")), ErrorKind::Input, "",
       "'x' n'est pas une valeur en virgule flottante correcte.",
       "'x' n'est pas une valeur en virgule flottante correcte."},
      {"ArithmeticKeepsItsContext", std::make_exception_ptr(overflow), ErrorKind::Arithmetic,
       "k = 1030: the search overflows from k = 1030 tests on", "Débordement en virgule flottante.",
       "Débordement en virgule flottante."},
      {"FileErrorIsOther", std::make_exception_ptr(FileError("the file \"a\" cannot be read: Is a directory", "a")),
       ErrorKind::Other, "", "the file \"a\" cannot be read: Is a directory.",
       "the file \"a\" cannot be read: Is a directory."},
      {"MemoryHasItsOwnText", std::make_exception_ptr(std::bad_alloc()), ErrorKind::Memory, "",
       "not enough memory for this run.", "not enough memory for this run."},
      {"ForeignTextNeverShows", std::make_exception_ptr(std::domain_error("Error in function boost::math::ibeta")),
       ErrorKind::Internal, "", "internal error; please report the command line that caused it.",
       "internal error; please report the call that caused it."},
      {"NoStandardExceptionAtAll", std::make_exception_ptr(42), ErrorKind::Internal, "",
       "internal error; please report the command line that caused it.",
       "internal error; please report the call that caused it."},
      {"NoFailure", std::exception_ptr(), ErrorKind::Internal, "",
       "internal error; please report the command line that caused it.",
       "internal error; please report the call that caused it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null exception_ptr, a thrown int and a foreign standard exception all come back as
    // Internal with the same reporting sentence, so no outside text reaches the user.
    const UserMessage mine = DescribeError(c.failure, companion);
    EXPECT_EQ(mine.kind, c.kind);
    EXPECT_EQ(mine.context, c.context);
    EXPECT_EQ(mine.text, c.withCompanion);
    const UserMessage library = DescribeError(c.failure);
    EXPECT_EQ(library.kind, c.kind);
    EXPECT_EQ(library.text, c.withLibrary);
    // Joined gives the text alone when the context is empty, and otherwise the context, a newline
    // and then the text.
    EXPECT_EQ(library.Joined(), c.context.empty() ? c.withLibrary : c.context + "\n" + c.withLibrary);
  }
}

}  // namespace
}  // namespace parvolane
