#include "ui/main_window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QPixmap>
#include <QProxyStyle>

#include "api/window.h"
#include "core/number_text.h"
#include "ui/message_box.h"

namespace parvolane {
namespace {

constexpr std::string_view AboutText =
    "            Parvolane V.1.2, January 2009,\n"
    "\n"
    "    A program to binomially combine independent tests.\n"
    "\n"
    "    Search and number texts: the Parvolane core, in 64-bit\n"
    "      extended precision, checked against a literal reference.\n"
    "    Results file: the Parvolane results module.\n"
    "    Companion for scripts: parvolane-search.\n"
    "\n"
    "    Window, dialogs and pictures: the Qt 6 toolkit (Widgets, Gui).\n"
    "    Language support: the C++20 standard library.\n"
    "    Tests: GoogleTest and Qt Test.\n"
    "    Build: CMake and the GNU compiler collection.";

constexpr std::string_view FarewellText = "Bye, thank you for using Parvolane";

// The layout's fonts, asked for by name. The design's sans serif is rarely
// installed on Linux; the families named here have nearly its widths, so the
// labels keep to the space beside their fields. Without any of them Qt's
// font matching falls back to the nearest installed family.
void SubstituteDesignFonts() {
  QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                             {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                              QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans Condensed")});
  QFont::insertSubstitutions(QStringLiteral("Times New Roman"),
                             {QStringLiteral("Liberation Serif"), QStringLiteral("Tinos"), QStringLiteral("DejaVu Serif")});
}

QFont SansFont(int pixelSize, bool bold = false) {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

QFont SerifFont(int pixelSize) {
  QFont font(QStringLiteral("Times New Roman"));
  font.setStyleHint(QFont::Serif);
  font.setPixelSize(pixelSize);
  return font;
}

constexpr int WindowFontPixels = 10;
constexpr int ControlFontPixels = 16;

template <class Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// Returns font with the letters of text set closer, by the smallest step
// that makes text at most width pixels wide; the glyphs keep their size, so
// one tight line does not shrink the type of the whole window.
QFont FittedFont(QFont font, const QString& text, qreal width) {
  const qreal natural = QFontMetricsF(font).horizontalAdvance(text);
  if (natural <= width) return font;
  for (qreal percent = std::floor(1000 * width / natural) / 10; percent > 80; percent -= 0.1) {
    font.setLetterSpacing(QFont::PercentageSpacing, percent);
    if (QFontMetricsF(font).horizontalAdvance(text) <= width) break;
  }
  return font;
}

// What a label in front of a field keeps clear of it.
constexpr int FieldGap = 2;

// Labels size themselves to their text, from their top-left corner. A label
// in front of a field (fieldLeft, in the same parent) is fitted to the room
// the design leaves it: the design's font is narrower than any installed
// substitute, and the k' label's colon would end under its field.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top, int fieldLeft = 0) {
  auto* label = Named(new QLabel(text, parent), name);
  label->setFont(fieldLeft > 0 ? FittedFont(SansFont(ControlFontPixels), text, fieldLeft - FieldGap - left)
                               : SansFont(ControlFontPixels));
  label->move(left, top);
  label->adjustSize();
  return label;
}

// The frames' caption: 8 pixels in from the left border and 2 of padding
// around the text (see the style sheet below); the same clear of the right
// border.
constexpr int CaptionInset = 8;
constexpr int CaptionPadding = 2;

// The design's radio buttons are 13 and 14 pixels tall, less than the
// style's indicator with its outline may need (Fusion draws its circle one
// pixel below the indicator's middle): both get the indicator that fits the
// shorter one, so neither circle is cut off at the bottom and the two stay
// aligned.
class FittedRadioIndicatorStyle : public QProxyStyle {
 public:
  // Over the application's own style, not the platform's default.
  explicit FittedRadioIndicatorStyle(int buttonHeight)
      : QProxyStyle(QApplication::style()->name()), largest(buttonHeight - 1) {}

  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    const int size = QProxyStyle::pixelMetric(metric, option, widget);
    if (metric == PM_ExclusiveIndicatorWidth || metric == PM_ExclusiveIndicatorHeight) {
      return std::min(size, largest);
    }
    return size;
  }

 private:
  int largest;
};

// A picture drawn at its own size from the box's top-left corner.
QLabel* MakePicture(QWidget* parent, const QString& resource, int left, int top, int width, int height) {
  auto* picture = new QLabel(parent);
  picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  picture->setPixmap(QPixmap(resource));
  picture->setGeometry(left, top, width, height);
  return picture;
}

}  // namespace

TFrmParvolane::TFrmParvolane(MessageBoxes* boxes, QWidget* parent) : Form(boxes, parent) {
  setObjectName(QStringLiteral("FrmParvolane"));
  SubstituteDesignFonts();
  setWindowTitle(QStringLiteral("Parvolane V 1.2"));
  QIcon icon;
  for (const int size : {16, 32, 48}) icon.addFile(QStringLiteral(":/parvolane/icon-%1.png").arg(size));
  setWindowIcon(icon);
  setFont(SansFont(WindowFontPixels));
  SetOuterSize(968, 775);

  QWidget* client = this->client();
  // Created in the order of the design: later siblings lie on top of earlier
  // ones, and the controls that take the focus follow the tab order.
  LblAlpha = MakeLabel(client, "LblAlpha", QStringLiteral("Significant level (alpha): "), 13, 43, 189);
  LblNmbTest = MakeLabel(client, "LblNmbTest", QStringLiteral("Number of tests (k): "), 45, 108, 189);
  Lblkfix =
      MakeLabel(client, "Lblkfix", QStringLiteral("Desired number of significant partial tests (k'):"), 20, 202, 338);
  LblkWarn = MakeLabel(client, "LblkWarn", QStringLiteral("a value of k/2 is suggested"), 449, 202);
  LblOr = MakeLabel(client, "LblOr", QStringLiteral("Or"), 377, 234);
  Lbla1fix = MakeLabel(client, "Lbla1fix", QStringLiteral("Desired  partial significant level (alpha'):"), 56, 267, 338);
  LblPrecis = MakeLabel(client, "LblPrecis", QStringLiteral("Desired precision :"), 7, 353, 143);
  LblPrec2 = MakeLabel(client, "LblPrec2", QStringLiteral("a value less or equal to 0.0001 is suggested"), 247, 353);
  MakePicture(client, QStringLiteral(":/parvolane/bars.png"), 0, 600, 105, 105);
  MakePicture(client, QStringLiteral(":/parvolane/curve.png"), 112, 624, 105, 65);
  Image1 = Named(MakePicture(client, QStringLiteral(":/parvolane/logo.png"), 224, 616, 161, 89), "Image1");
  Label1 = Named(new QLabel(QStringLiteral("k tests, one binomial decision"), client), "Label1");
  Label1->setFont(SerifFont(19));
  Label1->move(400, 656);
  Label1->adjustSize();

  const auto makeEdit = [this, client](const char* name, const char* text, int left, int top, bool enabled) {
    auto* edit = Named(new Edit(*this, QString::fromLatin1(text), client), name);
    edit->setFont(SansFont(ControlFontPixels));
    edit->setGeometry(left, top, 98, 28);
    edit->setEnabled(enabled);
    return edit;
  };
  TxtAlpha = makeEdit("TxtAlpha", "0.05", 189, 41, true);
  TxtNmbTest = makeEdit("TxtNmbTest", "2", 189, 106, true);
  Txtkfix = makeEdit("Txtkfix", "1", 338, 200, false);
  Txta1fix = makeEdit("Txta1fix", "0", 338, 266, false);
  TxtPrecis = makeEdit("TxtPrecis", "0.0001", 143, 351, true);

  BtnGo = Named(new PushButton(*this, QStringLiteral("&Go!"), client), "BtnGo");
  BtnGo->setFont(SansFont(19));
  BtnGo->setGeometry(703, 551, 90, 66);
  BtnExit = Named(new PushButton(*this, QStringLiteral("&Exit"), client), "BtnExit");
  BtnExit->setFont(SansFont(ControlFontPixels, true));
  BtnExit->setGeometry(896, 656, 57, 41);

  // The frame only draws the border and caption; the radio buttons are the
  // window's own children lying on top of it, one exclusive pair.
  GrpRdBtnak = Named(new QGroupBox(QStringLiteral("Choose testing either for k or alpha"), client), "GrpRdBtnak");
  GrpRdBtnak->setGeometry(338, 117, 261, 66);
  GrpRdBtnak->setFont(FittedFont(SansFont(ControlFontPixels), GrpRdBtnak->title(),
                                 GrpRdBtnak->width() - 2 * (CaptionInset + CaptionPadding)));
  RdBtnk = Named(new RadioButton(*this, QStringLiteral("Test for k' and look for alpha'"), client), "RdBtnk");
  RdBtnk->setGeometry(351, 143, 209, 14);
  RdBtnalpha = Named(new RadioButton(*this, QStringLiteral("Test for alpha' and look for k'"), client), "RdBtnalpha");
  RdBtnalpha->setGeometry(351, 163, 176, 13);
  auto* radioStyle = new FittedRadioIndicatorStyle(std::min(RdBtnk->height(), RdBtnalpha->height()));
  radioStyle->setParent(this);
  for (RadioButton* button : {RdBtnk, RdBtnalpha}) button->setStyle(radioStyle);

  GroupBox1 = Named(new QGroupBox(QStringLiteral("Output file"), client), "GroupBox1");
  GroupBox1->setFont(SansFont(ControlFontPixels));
  GroupBox1->setGeometry(16, 416, 841, 89);
  // The classic frame runs through the middle of its caption, so the label
  // placed just below the caption stays inside the border.
  for (QGroupBox* frame : {GrpRdBtnak, GroupBox1}) {
    frame->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 9px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: %1px; padding: 0 %2px; }")
                             .arg(CaptionInset)
                             .arg(CaptionPadding));
  }
  LblOutputFile = MakeLabel(GroupBox1, "LblOutputFile", QStringLiteral("Name of output file"), 107, 13);
  TxtNameFile = Named(new Edit(*this, QStringLiteral("Results.pvl"), GroupBox1), "TxtNameFile");
  TxtNameFile->setFont(SansFont(13));
  TxtNameFile->setGeometry(48, 40, 521, 24);
  BtnOutputFileName = Named(new PushButton(*this, QStringLiteral("Change or new output file"), GroupBox1),
                            "BtnOutputFileName");
  BtnOutputFileName->setFont(SansFont(ControlFontPixels));
  BtnOutputFileName->setGeometry(608, 32, 209, 41);

  QWidget* const tabOrder[] = {TxtAlpha, TxtNmbTest, Txtkfix,    Txta1fix,    TxtPrecis,        BtnGo,
                               BtnExit,  RdBtnk,     RdBtnalpha, TxtNameFile, BtnOutputFileName};
  for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
    QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
  }
  FitClientToControls();

  // The main menu "Help" has one entry, directly on the bar.
  menuBar()->setObjectName(QStringLiteral("Help"));
  AboutParvolane1 = Named(menuBar()->addAction(QStringLiteral("About Parvolane")), "AboutParvolane1");

  setOnActivate(Handler(&TFrmParvolane::FormActivate));
  connect(AboutParvolane1, &QAction::triggered, this, Handler(&TFrmParvolane::AboutParvolane1Click));
  connect(BtnExit, &QAbstractButton::clicked, this, Handler(&TFrmParvolane::BtnExitClick));
  connect(BtnOutputFileName, &QAbstractButton::clicked, this, Handler(&TFrmParvolane::BtnOutputFileNameClick));
  connect(BtnGo, &QAbstractButton::clicked, this, Handler(&TFrmParvolane::BtnGoClick));
  TxtAlpha->OnExit = Handler(&TFrmParvolane::TxtAlphaExit);
  TxtNmbTest->OnExit = Handler(&TFrmParvolane::TxtNmbTestExit);
  Txtkfix->OnExit = Handler(&TFrmParvolane::TxtkfixExit);
  Txta1fix->OnExit = Handler(&TFrmParvolane::Txta1fixExit);
  TxtPrecis->OnExit = Handler(&TFrmParvolane::TxtPrecisExit);
  RdBtnk->OnClick = Handler(&TFrmParvolane::RdBtnkClick);
  RdBtnalpha->OnClick = Handler(&TFrmParvolane::RdBtnalphaClick);
}

TFrmParvolane::~TFrmParvolane() = default;

std::string TFrmParvolane::Text(const QLineEdit* edit) { return edit->text().toStdString(); }

void TFrmParvolane::SetText(QLineEdit* edit, const std::string& text) {
  edit->setText(QString::fromStdString(text));
}

void TFrmParvolane::FormActivate() {
  outputFileName = Text(TxtNameFile);
  PrepareResultsFile(resultsFile, outputFileName, ActivationHeader);
  params.alpha = 0.05;
  params.nmbTest = 2;
  params.kfix = 1;
  params.a1fix = 0;
  params.precis = 0.0001;
  Txta1fix->setEnabled(false);
  Txtkfix->setEnabled(false);
}

void TFrmParvolane::AboutParvolane1Click() { ShowMessage(AboutText); }

void TFrmParvolane::BtnExitClick() {
  ShowMessage(FarewellText);
  QCoreApplication::quit();
}

void TFrmParvolane::BtnOutputFileNameClick() {
  openDialogFileName = ChooseFile(openDialogFileName);
  if (openDialogFileName.isEmpty()) {
    TxtNameFile->setText(QStringLiteral("Results.pvl"));
    return;
  }
  TxtNameFile->setText(openDialogFileName);
  outputFileName = openDialogFileName.toStdString();
  PrepareResultsFile(resultsFile, outputFileName, SelectionHeader);
}

void TFrmParvolane::BtnGoClick() {
  params.alpha = ParseDecimal(Text(TxtAlpha));
  params.nmbTest = ParseCount(Text(TxtNmbTest));
  params.kfix = ParseCount(Text(Txtkfix));
  params.a1fix = ParseDecimal(Text(Txta1fix));
  params.precis = ParseDecimal(Text(TxtPrecis));
  result = api::WindowSearch(params);
  AppendResultLine(resultsFile, params, result);
  ShowMessage(api::ResultMessage(result));
  RdBtnk->SetChecked(false);
  RdBtnalpha->SetChecked(false);
  Txta1fix->setEnabled(false);
  Txtkfix->setEnabled(false);
}

// The validators. Each stores its field's value, or a fallback when the
// text does not read or lies out of range, writes the stored value back into
// the field and, when it replaced anything, says so and puts the focus back.
// Their follow-ups change only the neighbour's text, never its stored value.

namespace {

// The range rules of the validators. Each is written so that a value it does
// not hold for is in range; "not at least 0" rather than "below 0" keeps the
// comparisons exactly those of the table of rules.
bool NotAtLeastZero(double value) { return !(value >= 0); }
bool AboveOne(double value) { return value > 1; }
bool NotBelowOneHundredth(double value) { return !(value < 0.01); }
bool BelowTwo(std::int32_t value) { return value < 2; }
bool BelowZero(std::int32_t value) { return value < 0; }

}  // namespace

// The steps every validator shares: read the field into its member, or the
// failure value when the text does not read; apply the range rules in order,
// each seeing the value left by the one before; write the stored value back
// (so an accepted text is normalised too); when anything was replaced, say so
// and put the focus back. The caller's follow-up runs afterwards, unless
// putting the focus back failed.
template <typename T>
void TFrmParvolane::Validate(Edit* field, T& member, T failureValue, std::initializer_list<RangeRule<T>> rules,
                             std::string_view message) {
  bool accepted = true;
  try {
    if constexpr (std::is_same_v<T, double>) {
      member = ParseDecimal(Text(field));
    } else {
      member = ParseCount(Text(field));
    }
  } catch (const Error&) {
    member = failureValue;
    accepted = false;
  }
  for (const RangeRule<T>& rule : rules) {
    if (rule.outside(member)) {
      member = rule.replacement;
      accepted = false;
    }
  }
  if constexpr (std::is_same_v<T, double>) {
    SetText(field, FormatDecimal(member));
  } else {
    SetText(field, FormatInteger(member));
  }
  if (!accepted) {
    ShowMessage(message);
    BringToFront();
    FocusControl(field);
  }
}

void TFrmParvolane::TxtAlphaExit() {
  Validate<double>(TxtAlpha, params.alpha, 0.05, {{NotAtLeastZero, 0}, {AboveOne, 0.05}}, "alpha out of Range");
}

void TFrmParvolane::TxtNmbTestExit() {
  Validate<std::int32_t>(TxtNmbTest, params.nmbTest, 2, {{BelowTwo, 2}}, "n out of Range");
  if (!RdBtnalpha->isChecked()) SetText(Txtkfix, FormatInteger(params.nmbTest / 2));
}

void TFrmParvolane::TxtkfixExit() {
  const std::int32_t halfK = params.nmbTest / 2;
  Validate<std::int32_t>(Txtkfix, params.kfix, halfK, {{BelowZero, halfK}}, "k out of Range");
  if (params.kfix > 0) SetText(Txta1fix, FormatDecimal(0));
}

void TFrmParvolane::Txta1fixExit() {
  // The double quote stands for the prime of alpha'.
  Validate<double>(Txta1fix, params.a1fix, 0, {{NotAtLeastZero, 0}, {AboveOne, 0.05}}, "alpha\" out of Range");
  if (params.a1fix > 0) SetText(Txtkfix, FormatInteger(0));
}

void TFrmParvolane::TxtPrecisExit() {
  Validate<double>(TxtPrecis, params.precis, 0.001, {{NotAtLeastZero, 0.001}, {NotBelowOneHundredth, 0.001}},
                   "Precision out of Range");
}

// The mode buttons: k' fixed (alpha' searched) or alpha' fixed (k' searched).

void TFrmParvolane::RdBtnkClick() {
  params.a1fix = 0;
  params.kfix = params.nmbTest / 2;
  SetText(Txtkfix, FormatInteger(params.kfix));
  Txta1fix->setEnabled(false);
  SetText(Txta1fix, FormatDecimal(params.a1fix));
  Txtkfix->setEnabled(true);
}

void TFrmParvolane::RdBtnalphaClick() {
  params.kfix = 0;
  params.a1fix = 0.05;
  SetText(Txta1fix, FormatDecimal(params.a1fix));
  Txtkfix->setEnabled(false);
  SetText(Txtkfix, FormatInteger(params.kfix));
  Txta1fix->setEnabled(true);
}

}  // namespace parvolane
