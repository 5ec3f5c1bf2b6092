#include "core/errors.h"

#include <gtest/gtest.h>

namespace parvolane {
namespace {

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
  EXPECT_STREQ(ConversionError("abc").what(), "'abc' n'est pas une valeur en virgule flottante correcte");
  EXPECT_STREQ(ConversionError("   ").what(), "'   ' n'est pas une valeur en virgule flottante correcte");
  EXPECT_STREQ(ArithmeticError(ArithmeticKind::DivisionByZero).what(), "Division par zéro en virgule flottante");
  EXPECT_STREQ(ArithmeticError(ArithmeticKind::InvalidOperation).what(), "Opération en virgule flottante incorrecte");
  EXPECT_STREQ(ArithmeticError(ArithmeticKind::Overflow).what(), "Débordement en virgule flottante");
  EXPECT_EQ(ArithmeticError(ArithmeticKind::Overflow).kind(), ArithmeticKind::Overflow);
}

}  // namespace
}  // namespace parvolane
