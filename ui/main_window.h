#pragma once

// The main window FrmParvolane: the five parameter fields, the two mode
// radio buttons, Go, Exit, the output-file group and the About menu entry.
//
// Flow: FormActivate (first activation) prepares the results file and sets
// the stored parameters to their defaults; leaving a parameter field runs
// its validator, which stores the value and may put the focus back; the
// mode buttons preset k' and alpha'; Go reads the five field texts afresh,
// runs SearchOptimum, appends the run to the results file and reports.
// Numbers pass through core/number_text.h both ways; this class only moves
// texts between the widgets and those functions.

#include <initializer_list>
#include <string>
#include <string_view>

#include <QString>

#include "core/search.h"
#include "results/results_file.h"
#include "ui/focus_rules.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace parvolane {

class MessageBoxes;

class TFrmParvolane : public Form {
 public:
  // boxes: where the message boxes and dialogs go; null for the real ones.
  explicit TFrmParvolane(MessageBoxes* boxes = nullptr, QWidget* parent = nullptr);
  ~TFrmParvolane() override;

  // The window's state, for the tests.
  const SearchParams& storedParams() const noexcept { return params; }
  const SearchResult& lastResult() const noexcept { return result; }
  const std::string& currentOutputFileName() const noexcept { return outputFileName; }

 private:
  void FormActivate();
  void AboutParvolane1Click();
  void BtnExitClick();
  void BtnOutputFileNameClick();
  void TxtAlphaExit();
  void TxtNmbTestExit();
  void TxtkfixExit();
  void Txta1fixExit();
  void TxtPrecisExit();
  void RdBtnkClick();
  void RdBtnalphaClick();
  void BtnGoClick();

  // A range rule of a validator: a stored value for which outside() holds
  // is replaced by replacement.
  template <typename T>
  struct RangeRule {
    bool (*outside)(T);
    T replacement;
  };
  template <typename T>
  void Validate(Edit* field, T& member, T failureValue, std::initializer_list<RangeRule<T>> rules,
                std::string_view message);

  static std::string Text(const QLineEdit* edit);
  static void SetText(QLineEdit* edit, const std::string& text);

  QLabel* LblAlpha;
  QLabel* LblNmbTest;
  QLabel* Lblkfix;
  QLabel* LblkWarn;
  QLabel* LblOr;
  QLabel* Lbla1fix;
  QLabel* LblPrecis;
  QLabel* LblPrec2;
  QLabel* Image1;
  QLabel* Label1;
  Edit* TxtAlpha;
  Edit* TxtNmbTest;
  Edit* Txtkfix;
  Edit* Txta1fix;
  Edit* TxtPrecis;
  PushButton* BtnGo;
  PushButton* BtnExit;
  QGroupBox* GrpRdBtnak;
  RadioButton* RdBtnk;
  RadioButton* RdBtnalpha;
  QGroupBox* GroupBox1;
  QLabel* LblOutputFile;
  Edit* TxtNameFile;
  PushButton* BtnOutputFileName;
  QAction* AboutParvolane1;

  SearchParams params;  // the stored parameters
  SearchResult result;  // of the last run
  std::string outputFileName;
  TextFile resultsFile;
  QString openDialogFileName;  // kept across uses of the open-file dialog
};

}  // namespace parvolane
