// The window, start-up, About, Exit, the output file, the error display and
// the Go command, driven by real key and mouse events.

#include <stdexcept>

#include <QAction>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

#include "tests/ui/window_fixture.h"

namespace parvolane {

// The Go triggers: every way the user starts the command.
enum class GoTrigger { AltG, AltShiftG, LowerCaseAltG, ClickWidget, ClickWindow, EnterOnButton, SpaceOnButton, PlainG };

// What opens a box.
enum class BoxCause { About, Result, Error, Validator, OpenDialog };

}  // namespace parvolane

// Registered so that QTest::addColumn and QFETCH can carry these types in data rows: GoTrigger in
// goTriggers_data, BoxCause and RecordedBox::Kind in boxesPlacedOnScreen_data, SearchParams in
// goErrors_data.
Q_DECLARE_METATYPE(parvolane::GoTrigger)
Q_DECLARE_METATYPE(parvolane::BoxCause)
Q_DECLARE_METATYPE(parvolane::RecordedBox::Kind)
Q_DECLARE_METATYPE(parvolane::SearchParams)

namespace parvolane {

// Each private slot is a Qt Test function; a slot named with _data fills the rows its partner
// reads through QFETCH, so the partner runs once per row.
class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls cleanup after every test function and after every data row, so each row starts
  // with a new temporary folder, a new window and an empty box log, and the previous working
  // folder is restored.
  void cleanup() { fixture.Leave(); }

  void applicationTitle_data();
  void applicationTitle();
  void startupPreparesResultsFile_data();
  void startupPreparesResultsFile();
  void startupSetsDefaults();
  void startupFailureShowsErrorAndSkipsDefaults();
  void activationRunsOnce();
  void layout_data();
  void layout();
  void labelsClearTheirFields_data();
  void labelsClearTheirFields();
  void frameCaptionInsideBorder();
  void radioCirclesWhole_data();
  void radioCirclesWhole();
  void goTriggers_data();
  void goTriggers();
  void goResults_data();
  void goResults();
  void goErrors_data();
  void goErrors();
  void goAfterResultsFileRemoved();
  void about();
  void exitByButton();
  void closeBoxEndsSilently();
  void outputFileCommand();
  void errorDisplay_data();
  void errorDisplay();
  void foreignErrorShowsNoForeignText();
  void focusIntoDisabledFieldFails();
  void boxesPlacedOnScreen_data();
  void boxesPlacedOnScreen();

 private:
  WindowFixture fixture;
  // Seeds Results.pvl only when existing is non-null, then shows the window with recording boxes.
  // A failing QVERIFY here returns from this helper only, after recording the failure.
  void Start(const QByteArray& existing = QByteArray()) {
    QVERIFY(fixture.Enter(existing));
    QVERIFY(fixture.Start());
  }
};

// The rows follow the title rule: take the name after the last slash, cut it at its first dot,
// keep the first letter as it is and lower the rest. For example, "/x/PrjParvolane.exe.bak" gives
// "PrjParvolane.exe.bak", then "PrjParvolane", then "Prjparvolane".
void WindowTest::applicationTitle_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("title");
  QTest::newRow("plain name") << "/usr/bin/parvolane" << "parvolane";
  QTest::newRow("first letter kept, rest lowered") << "/opt/PrjParvolane" << "Prjparvolane";
  QTest::newRow("cut at the first dot") << "/x/PrjParvolane.exe.bak" << "Prjparvolane";
  QTest::newRow("dot in a folder name is not the cut") << "/x.y/Tool" << "Tool";
  QTest::newRow("nothing before the dot") << "/x/.hidden" << "";
}

void WindowTest::applicationTitle() {
  QFETCH(QString, path);
  QFETCH(QString, title);
  QCOMPARE(ApplicationTitle(path), title);
}

// A default QByteArray is null, so Enter writes no file; QByteArray("") is non-null but empty, so
// Enter creates an empty Results.pvl. The last two rows rest on that difference.
void WindowTest::startupPreparesResultsFile_data() {
  QTest::addColumn<QByteArray>("existing");
  QTest::addColumn<QByteArray>("expected");
  QTest::newRow("absent: created with the start-up header") << QByteArray() << ActivationHeaderBytes;
  QTest::newRow("present: left byte for byte")
      << QByteArray("Alpha\tk\tk\"\r\nno CR LF at the end") << QByteArray("Alpha\tk\tk\"\r\nno CR LF at the end");
  QTest::newRow("present and empty: stays empty") << QByteArray("") << QByteArray("");
}

void WindowTest::startupPreparesResultsFile() {
  QFETCH(QByteArray, existing);
  QFETCH(QByteArray, expected);
  Start(existing);
  // The sizes are compared first so that a length mismatch is reported as two numbers before the
  // bytes are compared.
  QCOMPARE(fixture.Results().size(), expected.size());
  QCOMPARE(fixture.Results(), expected);
  // Start-up shows no box whether it creates the file or finds one.
  QVERIFY(fixture.boxes->boxes.empty());
}

void WindowTest::startupSetsDefaults() {
  Start();
  // storedParams holds what the activation routine stored, not the texts now in the fields.
  const SearchParams& params = fixture.window->storedParams();
  QCOMPARE(params.alpha, 0.05);
  QCOMPARE(params.nmbTest, 2);
  QCOMPARE(params.kfix, 1);
  QCOMPARE(params.a1fix, 0.0);
  QCOMPARE(params.precis, 0.0001);
  QCOMPARE(fixture.window->currentOutputFileName(), std::string("Results.pvl"));
  QVERIFY(!fixture.Field("Txtkfix")->isEnabled());
  QVERIFY(!fixture.Field("Txta1fix")->isEnabled());
  QVERIFY(!fixture.Button("RdBtnk")->isChecked());
  QVERIFY(!fixture.Button("RdBtnalpha")->isChecked());
  // The first control in tab order is entered with its text selected.
  QCOMPARE(QApplication::focusWidget(), fixture.Field("TxtAlpha"));
  QCOMPARE(fixture.Field("TxtAlpha")->selectedText(), QStringLiteral("0.05"));
  QCOMPARE(fixture.window->windowTitle(), QStringLiteral("Parvolane V 1.2"));
}

// The window is built by hand instead of through fixture.Start, because the hook must be in place
// before show(): the error box comes up during the first activation, which show starts.
void WindowTest::startupFailureShowsErrorAndSkipsDefaults() {
  QVERIFY(fixture.Enter());
  // A folder where the file should be: the file cannot be created.
  QVERIFY(QDir().mkdir(QStringLiteral("Results.pvl")));
  fixture.boxes = std::make_unique<RecordingBoxes>();
  QWidget* focusedDuringError = nullptr;
  bool focusSeen = false;
  // RecordingBoxes calls this hook inside ShowError, before returning, so the focus it records is
  // the focus at the moment the box is open.
  fixture.boxes->whileShown = [&] {
    focusedDuringError = QApplication::focusWidget();
    focusSeen = true;
  };
  fixture.window = std::make_unique<TFrmParvolane>(fixture.boxes.get());
  fixture.window->show();
  QVERIFY(QTest::qWaitForWindowActive(fixture.window.get()));

  QCOMPARE(fixture.boxes->Errors(), QStringList{QString::fromUtf8("Accès au fichier refusé.")});
  QCOMPARE(fixture.boxes->boxes.front().caption, RunnerTitle);
  // The activation routine ran before the first field was entered.
  QVERIFY(focusSeen);
  // A null focus means no field had been entered yet when the error was shown.
  QCOMPARE(focusedDuringError, nullptr);
  const SearchParams& params = fixture.window->storedParams();
  // Every value is zero, so none of the defaults seen in startupSetsDefaults (0.05, 2, 1, 0.0001)
  // was stored after the failure.
  QCOMPARE(params.alpha, 0.0);
  QCOMPARE(params.nmbTest, 0);
  QCOMPARE(params.kfix, 0);
  QCOMPARE(params.precis, 0.0);
  // The output name is set and TxtAlpha still gets the focus, even though the defaults were
  // skipped.
  QCOMPARE(fixture.window->currentOutputFileName(), std::string("Results.pvl"));
  QCOMPARE(QApplication::focusWidget(), fixture.Field("TxtAlpha"));
}

// If the activation routine ran again on reactivation, it would store nmbTest 2 again and recreate
// Results.pvl. The checks below show that neither happens.
void WindowTest::activationRunsOnce() {
  Start();
  // The file is removed first so that a second start-up would be visible as a recreated file. For
  // the same reason Go below fails to write, but it has already stored the 4.
  QFile::remove(QStringLiteral("Results.pvl"));
  fixture.Field("TxtNmbTest")->setText(QStringLiteral("4"));
  fixture.Key(Qt::Key_G, Qt::AltModifier);
  QCOMPARE(fixture.window->storedParams().nmbTest, 4);
  // Go's error box is dropped, so the box log counts only boxes shown during the reactivation.
  fixture.boxes->boxes.clear();

  // Another window takes the activation and gives it back.
  QVERIFY(fixture.ActivateAnotherWindowAndComeBack());

  QCOMPARE(fixture.window->storedParams().nmbTest, 4);
  QVERIFY(!QFile::exists(QStringLiteral("Results.pvl")));
  QVERIFY(fixture.boxes->boxes.empty());
  QCOMPARE(QApplication::focusWidget(), fixture.Field("TxtAlpha"));
}

// The geometry is in the coordinates of the control's parent. An empty parent column means the
// direct parent is the window's client widget.
void WindowTest::layout_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("parent");
  QTest::newRow("TxtAlpha") << "TxtAlpha" << QRect(189, 41, 98, 28) << "";
  QTest::newRow("TxtNmbTest") << "TxtNmbTest" << QRect(189, 106, 98, 28) << "";
  QTest::newRow("Txtkfix") << "Txtkfix" << QRect(338, 200, 98, 28) << "";
  QTest::newRow("Txta1fix") << "Txta1fix" << QRect(338, 266, 98, 28) << "";
  QTest::newRow("TxtPrecis") << "TxtPrecis" << QRect(143, 351, 98, 28) << "";
  QTest::newRow("BtnGo") << "BtnGo" << QRect(703, 551, 90, 66) << "";
  QTest::newRow("BtnExit") << "BtnExit" << QRect(896, 656, 57, 41) << "";
  QTest::newRow("GrpRdBtnak") << "GrpRdBtnak" << QRect(338, 117, 261, 66) << "";
  QTest::newRow("radio buttons lie on the window, not in the frame") << "RdBtnk" << QRect(351, 143, 209, 14) << "";
  QTest::newRow("RdBtnalpha") << "RdBtnalpha" << QRect(351, 163, 176, 13) << "";
  QTest::newRow("GroupBox1") << "GroupBox1" << QRect(16, 416, 841, 89) << "";
  QTest::newRow("TxtNameFile inside GroupBox1") << "TxtNameFile" << QRect(48, 40, 521, 24) << "GroupBox1";
  QTest::newRow("BtnOutputFileName") << "BtnOutputFileName" << QRect(608, 32, 209, 41) << "GroupBox1";
}

// Each row builds a new window, so the geometry checked is the one set at construction, before any
// user action.
void WindowTest::layout() {
  QFETCH(QString, name);
  QFETCH(QRect, geometry);
  QFETCH(QString, parent);
  Start();
  auto* control = fixture.window->findChild<QWidget*>(name);
  QVERIFY(control != nullptr);
  QCOMPARE(control->geometry(), geometry);
  if (parent.isEmpty()) {
    QCOMPARE(control->parentWidget(), fixture.window->client());
  } else {
    QCOMPARE(control->parentWidget()->objectName(), parent);
  }
}

// Each row pairs a label with the field that lies to its right on the same line.
void WindowTest::labelsClearTheirFields_data() {
  QTest::addColumn<QString>("label");
  QTest::addColumn<QString>("field");
  QTest::newRow("k' label, whose design width already runs under its field") << "Lblkfix" << "Txtkfix";
  QTest::newRow("alpha' label") << "Lbla1fix" << "Txta1fix";
  QTest::newRow("alpha label") << "LblAlpha" << "TxtAlpha";
  QTest::newRow("k label") << "LblNmbTest" << "TxtNmbTest";
  QTest::newRow("precision label") << "LblPrecis" << "TxtPrecis";
}

// The whole text, its final colon included, ends before the field, in the
// controls' type size: the letters move closer, the type does not shrink.
void WindowTest::labelsClearTheirFields() {
  QFETCH(QString, label);
  QFETCH(QString, field);
  Start();
  const auto* text = fixture.Control<QLabel>(label.toLatin1().constData());
  const QWidget* edit = fixture.Control(field.toLatin1().constData());
  // The font is checked first, so a label cannot pass the width test by using a smaller or
  // different type.
  QCOMPARE(text->font().pixelSize(), 16);
  QCOMPARE(text->font().family(), QStringLiteral("MS Sans Serif"));
  const qreal advance = QFontMetricsF(text->font()).horizontalAdvance(text->text());
  // The label's own width must hold the whole text; the next check then needs the text to end
  // strictly before the field's left edge.
  QVERIFY2(advance <= text->width(), "the label cuts its own text");
  QVERIFY2(text->x() + advance < edit->x(), qPrintable(QStringLiteral("text ends at %1, field starts at %2")
                                                            .arg(text->x() + advance)
                                                            .arg(edit->x())));
}

// The caption keeps as much room to the frame's right border as it has to
// the left one (8 pixels and 2 of padding).
void WindowTest::frameCaptionInsideBorder() {
  // Both pad lengths together take 2 * (8 + 2) = 20 pixels. With the 261-pixel frame from the
  // layout rows, the caption may be at most 241 pixels wide.
  Start();
  const auto* frame = fixture.Control<QGroupBox>("GrpRdBtnak");
  QCOMPARE(frame->font().pixelSize(), 16);
  const qreal advance = QFontMetricsF(frame->font()).horizontalAdvance(frame->title());
  QVERIFY2(advance <= frame->width() - 2 * (8 + 2), qPrintable(QString::number(advance)));
}

// The heights match the RdBtnk and RdBtnalpha rows of layout_data.
void WindowTest::radioCirclesWhole_data() {
  QTest::addColumn<QString>("name");
  QTest::newRow("RdBtnk, 14 pixels tall") << "RdBtnk";
  QTest::newRow("RdBtnalpha, 13 pixels tall") << "RdBtnalpha";
}

// Drawn at the design's height, the circle closes above the button's bottom
// row: that row is background under the circle as it is past the text.
void WindowTest::radioCirclesWhole() {
  QFETCH(QString, name);
  Start();
  QAbstractButton* button = fixture.Button(name.toLatin1().constData());
  QStyleOptionButton option;
  option.initFrom(button);
  // The style reports where it draws the circle, so the checks below look only at the circle's
  // columns.
  const QRect indicator = button->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button);
  QVERIFY(button->rect().contains(indicator));
  const QImage image = button->grab().toImage();
  const int bottom = image.height() - 1;
  // The bottom-right pixel lies past the text, so it gives the button's background colour for the
  // bottom row.
  const QRgb background = image.pixel(image.width() - 1, bottom);
  // Every pixel of the bottom row under the circle must match that background. For the 14-pixel
  // RdBtnk this is row 13, and the circle must be drawn in row 12.
  for (int x = indicator.left(); x <= indicator.right(); ++x) {
    QVERIFY2(image.pixel(x, bottom) == background, qPrintable(QStringLiteral("circle cut off at x = %1").arg(x)));
  }
  // The circle is really there, a row above.
  bool drawn = false;
  // If at least one pixel in the row above differs from the background, the first check cannot
  // pass just because nothing was drawn.
  for (int x = indicator.left(); x <= indicator.right(); ++x) drawn = drawn || image.pixel(x, bottom - 1) != background;
  QVERIFY(drawn);
}

void WindowTest::goTriggers_data() {
  QTest::addColumn<GoTrigger>("trigger");
  QTest::newRow("Alt+G") << GoTrigger::AltG;
  QTest::newRow("Alt+Shift+G, which Qt's mnemonic misses") << GoTrigger::AltShiftG;
  QTest::newRow("Alt+g") << GoTrigger::LowerCaseAltG;
  QTest::newRow("click, straight to the widget") << GoTrigger::ClickWidget;
  QTest::newRow("click through the window") << GoTrigger::ClickWindow;
  QTest::newRow("Enter on the focused button (not a default button)") << GoTrigger::EnterOnButton;
  QTest::newRow("Space on the focused button") << GoTrigger::SpaceOnButton;
  QTest::newRow("plain G on a focused button") << GoTrigger::PlainG;
}

// Every trigger runs the command at once, exactly once.
void WindowTest::goTriggers() {
  // Each row builds a new window with default fields, so every trigger must produce the same
  // message and the same single file line.
  QFETCH(GoTrigger, trigger);
  Start();
  QAbstractButton* go = fixture.Button("BtnGo");
  switch (trigger) {
    case GoTrigger::AltG:
      fixture.Key(Qt::Key_G, Qt::AltModifier);
      break;
    case GoTrigger::AltShiftG:
      fixture.Key(Qt::Key_G, Qt::AltModifier | Qt::ShiftModifier);
      break;
    case GoTrigger::LowerCaseAltG:
      // The character overload sends the key with the text "g", unlike fixture.Key, which sends
      // Qt::Key_G.
      QTest::keyClick(QApplication::focusWidget(), 'g', Qt::AltModifier);
      break;
    case GoTrigger::ClickWidget:
      fixture.Click(go, ClickPath::Widget);
      break;
    case GoTrigger::ClickWindow:
      fixture.Click(go, ClickPath::Window);
      break;
    case GoTrigger::EnterOnButton:
    case GoTrigger::SpaceOnButton:
    case GoTrigger::PlainG:
      // The focus is moved with a tab reason. The next check confirms that moving the focus alone
      // starts nothing, so the key that follows is the one that runs Go.
      go->setFocus(Qt::TabFocusReason);
      QVERIFY(fixture.boxes->boxes.empty());
      fixture.Key(trigger == GoTrigger::EnterOnButton   ? Qt::Key_Return
                  : trigger == GoTrigger::SpaceOnButton ? Qt::Key_Space
                                                        : Qt::Key_G);
      break;
  }
  // A one-element list shows that the command ran exactly once; a double run would record two
  // messages.
  QCOMPARE(fixture.boxes->Messages(),
           QStringList{QStringLiteral("    Optimal k is: 1\n\nOptimal alpha is: 0.0253")});
  // The line records alpha, k, k', alpha', the precision, alphaOpt and kOpt, in the order of the
  // header, each real number with six decimals.
  QCOMPARE(fixture.Results(), ActivationHeaderBytes + "0.050000\t2\t1\t0.000000\t0.000100\t0.025300\t1\r\n");
}

// With precision 0.6 the grid is empty and both results come out as 0. In the last row, 2.9 and
// 1.9 are cut to 2 and 1, and the line records the cut values.
void WindowTest::goResults_data() {
  QTest::addColumn<QStringList>("fields");  // TxtAlpha, TxtNmbTest, Txtkfix, Txta1fix, TxtPrecis
  QTest::addColumn<QString>("message");
  QTest::addColumn<QByteArray>("line");
  QTest::newRow("untouched: k' fixed at 1")
      << QStringList{"0.05", "2", "1", "0", "0.0001"} << "    Optimal k is: 1\n\nOptimal alpha is: 0.0253"
      << QByteArray("0.050000\t2\t1\t0.000000\t0.000100\t0.025300\t1\r\n");
  QTest::newRow("both scanned")
      << QStringList{"0.05", "2", "0", "0", "0.0001"} << "    Optimal k is: 2\n\nOptimal alpha is: 0.2236"
      << QByteArray("0.050000\t2\t0\t0.000000\t0.000100\t0.223600\t2\r\n");
  QTest::newRow("empty grid: no pair found")
      << QStringList{"0.05", "2", "1", "0", "0.6"} << "    Optimal k is: 0\n\nOptimal alpha is: 0"
      << QByteArray("0.050000\t2\t1\t0.000000\t0.600000\t0.000000\t0\r\n");
  QTest::newRow("counts truncated, line records the values used")
      << QStringList{"0.05", "2.9", "1.9", "0", "0.0001"} << "    Optimal k is: 1\n\nOptimal alpha is: 0.0253"
      << QByteArray("0.050000\t2\t1\t0.000000\t0.000100\t0.025300\t1\r\n");
}

void WindowTest::goResults() {
  QFETCH(QStringList, fields);
  QFETCH(QString, message);
  QFETCH(QByteArray, line);
  Start();
  const char* names[] = {"TxtAlpha", "TxtNmbTest", "Txtkfix", "Txta1fix", "TxtPrecis"};
  // The texts are set directly, not typed, so the five fields hold exactly the row's values.
  for (int i = 0; i < 5; ++i) fixture.Field(names[i])->setText(fields[i]);
  // Choose a mode first: Go must clear it afterwards.
  fixture.Click(fixture.Button("RdBtnk"), ClickPath::Widget);
  fixture.Field("Txtkfix")->setText(fields[2]);
  // The focus is put back on TxtAlpha so that the check below can show that Go leaves the focus
  // where it found it.
  fixture.Field("TxtAlpha")->setFocus();
  QVERIFY(fixture.boxes->boxes.empty());

  fixture.Key(Qt::Key_G, Qt::AltModifier);
  QCOMPARE(fixture.boxes->Messages(), QStringList{message});
  QCOMPARE(fixture.Results(), ActivationHeaderBytes + line);
  QVERIFY(!fixture.Button("RdBtnk")->isChecked());
  QVERIFY(!fixture.Button("RdBtnalpha")->isChecked());
  QVERIFY(!fixture.Field("Txtkfix")->isEnabled());
  QVERIFY(!fixture.Field("Txta1fix")->isEnabled());
  // The disabled fields keep their texts; the focus stays where it was.
  QCOMPARE(fixture.Field("Txtkfix")->text(), fields[2]);
  QCOMPARE(QApplication::focusWidget(), fixture.Field("TxtAlpha"));

  // Unchanged fields: the same line and message again.
  fixture.Key(Qt::Key_G, Qt::AltModifier);
  QCOMPARE(fixture.boxes->Messages(), (QStringList{message, message}));
  QCOMPARE(fixture.Results(), ActivationHeaderBytes + line + line);
}

// The stored column shows that the fields are read in order (alpha, k, k', alpha', precision) and
// that each one stops at its first failure. For "k abc", only alpha 0.5 is stored, and k keeps its
// default 2. For "1E400", nothing is stored. For "precision 0", all five values are stored and the
// search itself fails.
void WindowTest::goErrors_data() {
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("error");
  QTest::addColumn<SearchParams>("stored");
  QTest::newRow("precision 0: division by zero in the search")
      << "TxtPrecis" << "0" << QString::fromUtf8("Division par zéro en virgule flottante.")
      << SearchParams{0.5, 3, 2, 0, 0};
  QTest::newRow("precision abc: fields before it stored, precis kept")
      << "TxtPrecis" << "abc" << QString::fromUtf8("'abc' n'est pas une valeur en virgule flottante correcte.")
      << SearchParams{0.5, 3, 2, 0, 0.0001};
  QTest::newRow("k abc: only alpha stored")
      << "TxtNmbTest" << "abc" << QString::fromUtf8("'abc' n'est pas une valeur en virgule flottante correcte.")
      << SearchParams{0.5, 2, 1, 0, 0.0001};
  QTest::newRow("k 1030: overflow in the search")
      << "TxtNmbTest" << "1030" << QString::fromUtf8("Débordement en virgule flottante.")
      << SearchParams{0.5, 1030, 2, 0, 0.0001};
  QTest::newRow("alpha beyond binary64: overflow while reading")
      << "TxtAlpha" << "1E400" << QString::fromUtf8("Débordement en virgule flottante.")
      << SearchParams{0.05, 2, 1, 0, 0.0001};
}

void WindowTest::goErrors() {
  QFETCH(QString, field);
  QFETCH(QString, text);
  QFETCH(QString, error);
  QFETCH(SearchParams, stored);
  Start();
  // A mode is chosen first so that the end of the test can show that a failing Go leaves the mode
  // as it was.
  fixture.Click(fixture.Button("RdBtnk"), ClickPath::Widget);
  fixture.Field("TxtAlpha")->setText(QStringLiteral("0.5"));
  fixture.Field("TxtNmbTest")->setText(QStringLiteral("3"));
  fixture.Field("Txtkfix")->setText(QStringLiteral("2"));
  // The row's field is set last, so it overrides whichever of the three texts above it replaces.
  fixture.window->findChild<QLineEdit*>(field)->setText(text);
  // The log is cleared so that only the boxes shown by Go are counted.
  fixture.boxes->boxes.clear();

  fixture.Key(Qt::Key_G, Qt::AltModifier);
  QCOMPARE(fixture.boxes->Errors(), QStringList{error});
  QVERIFY(fixture.boxes->Messages().isEmpty());
  // A failing Go appends nothing: the file still holds only the start-up header.
  QCOMPARE(fixture.Results(), ActivationHeaderBytes);
  const SearchParams& params = fixture.window->storedParams();
  QCOMPARE(params.alpha, stored.alpha);
  QCOMPARE(params.nmbTest, stored.nmbTest);
  QCOMPARE(params.kfix, stored.kfix);
  QCOMPARE(params.a1fix, stored.a1fix);
  QCOMPARE(params.precis, stored.precis);
  // The mode is left as it was.
  QVERIFY(fixture.Button("RdBtnk")->isChecked());
  QVERIFY(fixture.Field("Txtkfix")->isEnabled());
}

// Go does not recreate a missing output file. It reports "Fichier introuvable." and keeps the
// mode.
void WindowTest::goAfterResultsFileRemoved() {
  Start();
  QVERIFY(QFile::remove(QStringLiteral("Results.pvl")));
  fixture.Click(fixture.Button("RdBtnk"), ClickPath::Widget);
  fixture.boxes->boxes.clear();
  fixture.Key(Qt::Key_G, Qt::AltModifier);
  QCOMPARE(fixture.boxes->Errors(), QStringList{QStringLiteral("Fichier introuvable.")});
  QVERIFY(fixture.boxes->Messages().isEmpty());
  QVERIFY(!QFile::exists(QStringLiteral("Results.pvl")));
  QVERIFY(fixture.Button("RdBtnk")->isChecked());
  // kOpt 1, the result for the default fields, shows that the search ran before the write failed.
  QCOMPARE(fixture.window->lastResult().kOpt, 1);
}

void WindowTest::about() {
  Start();
  // A field holding a rejected text: choosing the menu entry moves no focus,
  // so its validator does not run.
  fixture.TypeInto(fixture.Field("TxtAlpha"), QStringLiteral("abc"));
  // The entry is an action with no submenu, so one click on its place in the menu bar triggers it
  // directly.
  auto* menuBar = fixture.Control<QMenuBar>("Help");
  QAction* entry = fixture.window->findChild<QAction*>(QStringLiteral("AboutParvolane1"));
  QVERIFY(entry != nullptr);
  QCOMPARE(entry->text(), QStringLiteral("About Parvolane"));
  QVERIFY(entry->menu() == nullptr);
  QTest::mouseClick(menuBar, Qt::LeftButton, Qt::NoModifier, menuBar->actionGeometry(entry).center());

  QCOMPARE(fixture.boxes->boxes.size(), std::size_t{1});
  const RecordedBox& box = fixture.boxes->boxes.front();
  QCOMPARE(box.kind, RecordedBox::Kind::Message);
  QCOMPARE(box.caption, RunnerTitle);
  const QStringList lines = box.text.split(QLatin1Char('\n'));
  QCOMPARE(lines.size(), 13);
  QCOMPARE(lines[0], QStringLiteral("            Parvolane V.1.2, January 2009,"));
  QCOMPARE(lines[2], QStringLiteral("    A program to binomially combine independent tests."));
  for (const int empty : {1, 3, 8}) QCOMPARE(lines[empty], QString());
  for (const int credit : {4, 5, 6, 7, 9, 10, 11, 12}) {
    QVERIFY2(lines[credit].startsWith(QLatin1Char(' ')) && !lines[credit].trimmed().isEmpty(),
             qPrintable(lines[credit]));
  }
  // The lines are joined with a bare line feed only.
  QVERIFY(!box.text.contains(QLatin1Char('\r')));
  // The rejected text and the focus are both untouched, so opening About did not run the field's
  // validator.
  QCOMPARE(fixture.Field("TxtAlpha")->text(), QStringLiteral("abc"));
  QCOMPARE(QApplication::focusWidget(), fixture.Field("TxtAlpha"));
}

// QCoreApplication::exec runs a real event loop here. The zero-delay timer sends Alt+E once that
// loop is running. The 20-second timer ends the loop with 99 if the window never ends it, so a
// return of 0 means the window itself ended the loop.
void WindowTest::exitByButton() {
  Start();
  QTimer::singleShot(0, fixture.window.get(), [this] { fixture.Key(Qt::Key_E, Qt::AltModifier); });
  QTimer stuck;
  stuck.setSingleShot(true);
  connect(&stuck, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
  stuck.start(20000);
  QCOMPARE(QCoreApplication::exec(), 0);
  QCOMPARE(fixture.boxes->Messages(), QStringList{QStringLiteral("Bye, thank you for using Parvolane")});
}

// The same guarded loop as in exitByButton. Closing the window must end the loop with 0 and show
// no farewell box.
void WindowTest::closeBoxEndsSilently() {
  Start();
  QTimer::singleShot(0, fixture.window.get(), [this] { fixture.window->close(); });
  QTimer stuck;
  stuck.setSingleShot(true);
  connect(&stuck, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
  stuck.start(20000);
  QCOMPARE(QCoreApplication::exec(), 0);
  QVERIFY(fixture.boxes->boxes.empty());
}

void WindowTest::outputFileCommand() {
  Start();
  QLineEdit* name = fixture.Field("TxtNameFile");
  QAbstractButton* change = fixture.Button("BtnOutputFileName");
  // An absolute path with no extension, so the check can see that no extension is added.
  const QString chosen = QDir::current().absoluteFilePath(QStringLiteral("new-results"));

  // First use, cancelled: the field shows the start-up name again.
  name->setText(QStringLiteral("typed by hand.pvl"));
  // A null reply makes ChooseFile return the name it was opened with, which counts as a cancel.
  fixture.boxes->replies.enqueue(QString());
  fixture.Click(change, ClickPath::Widget);
  // On first use, the dialog opens on an empty name, not on the name typed into the field.
  QCOMPARE(fixture.boxes->Texts(RecordedBox::Kind::OpenDialog), QStringList{QString()});
  QCOMPARE(name->text(), QStringLiteral("Results.pvl"));
  QCOMPARE(fixture.window->currentOutputFileName(), std::string("Results.pvl"));

  // A new name confirmed: created with the other header, no extension added.
  fixture.boxes->replies.enqueue(chosen);
  fixture.Click(change, ClickPath::Widget);
  QCOMPARE(name->text(), chosen);
  QCOMPARE(fixture.window->currentOutputFileName(), chosen.toStdString());
  // This header differs from the start-up header in its second and third column names.
  const QByteArray selectionHeader("Alpha\tk\tk\"\talpha\"\tPrecision\talphaOpt\tkOpt\r\n");
  QCOMPARE(fixture.Results(chosen), selectionHeader);

  // A name typed into the field by hand changes nothing: Go writes to the
  // chosen file.
  name->setText(QStringLiteral("elsewhere.pvl"));
  fixture.Key(Qt::Key_G, Qt::AltModifier);
  QCOMPARE(fixture.Results(chosen), selectionHeader + "0.050000\t2\t1\t0.000000\t0.000100\t0.025300\t1\r\n");
  QVERIFY(!QFile::exists(QStringLiteral("elsewhere.pvl")));

  // Cancelled after a confirmed choice: the dialog opened on that choice,
  // which is prepared again; an existing file is left alone, a vanished one
  // comes back with its header.
  fixture.Click(change, ClickPath::Widget);
  QCOMPARE(fixture.boxes->Texts(RecordedBox::Kind::OpenDialog).last(), chosen);
  QCOMPARE(name->text(), chosen);
  QCOMPARE(fixture.Results(chosen), selectionHeader + "0.050000\t2\t1\t0.000000\t0.000100\t0.025300\t1\r\n");
  // The chosen file is removed, so the next cancel must recreate it with the selection header.
  QVERIFY(QFile::remove(chosen));
  fixture.Click(change, ClickPath::Widget);
  QCOMPARE(fixture.Results(chosen), selectionHeader);
  QVERIFY(fixture.boxes->Errors().isEmpty());
  // Results.pvl from start-up still holds only its header: no run or dialog wrote to it.
  QCOMPARE(fixture.Results(), ActivationHeaderBytes);
}

// The rule the rows trace: a point is added when the message ends in a letter (accented letters
// included), a digit or a colon; nothing is added after a point, a parenthesis, a quote or a
// space; an empty message stays empty.
void WindowTest::errorDisplay_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");
  QTest::newRow("ends in a letter: point added") << "Fichier introuvable" << "Fichier introuvable.";
  QTest::newRow("ends in an accented letter") << QString::fromUtf8("déjà vu é") << QString::fromUtf8("déjà vu é.");
  QTest::newRow("ends in a digit") << "Erreur E/S 32" << "Erreur E/S 32.";
  QTest::newRow("ends in a colon (code 58)") << "voir:" << "voir:.";
  QTest::newRow("ends in a point") << "fin." << "fin.";
  QTest::newRow("ends in a closing parenthesis") << "x (y)" << "x (y)";
  QTest::newRow("ends in a quote") << "'abc'" << "'abc'";
  QTest::newRow("ends in a space") << "fin " << "fin ";
  QTest::newRow("empty") << "" << "";
}

// Any error leaving a handler reaches the error display, with the caption of
// the application title, and goes no further.
void WindowTest::errorDisplay() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  Start();
  bool after = false;
  // Guarded runs the lambda and turns the escaping Error into one error box, with the runner title
  // as its caption.
  fixture.window->Guarded([&] {
    throw Error(message.toStdString());
    after = true;
  });
  // after stays false, so the throw really cut the lambda short, and Guarded only caught it.
  QVERIFY(!after);
  QCOMPARE(fixture.boxes->boxes.size(), std::size_t{1});
  QCOMPARE(fixture.boxes->boxes.front().kind, RecordedBox::Kind::Error);
  QCOMPARE(fixture.boxes->boxes.front().caption, RunnerTitle);
  QCOMPARE(fixture.boxes->boxes.front().text, shown);
}

// Another library's failure shows as an internal error, never with its text.
void WindowTest::foreignErrorShowsNoForeignText() {
  Start();
  // An exception that is not the program's own Error type is shown with a fixed text, so its own
  // message never reaches the user.
  fixture.window->Guarded([] { throw std::out_of_range("vector::_M_range_check: __n (which is 3)"); });
  QCOMPARE(fixture.boxes->Errors(),
           QStringList{QStringLiteral("internal error; please report the steps that caused it.")});
}

void WindowTest::focusIntoDisabledFieldFails() {
  Start();
  QLineEdit* disabled = fixture.Field("Txtkfix");
  QVERIFY(!disabled->isEnabled());
  // Asking FocusControl for a disabled field raises an error through Guarded, and the focus stays
  // on TxtAlpha.
  fixture.window->Guarded([&] { fixture.window->FocusControl(disabled); });
  QCOMPARE(fixture.boxes->Errors(),
           QStringList{QString::fromUtf8("Impossible de focaliser une fenêtre désactivée ou invisible.")});
  QCOMPARE(QApplication::focusWidget(), fixture.Field("TxtAlpha"));
  // Focusing the control that already has the focus does nothing.
  fixture.window->Guarded([&] { fixture.window->FocusControl(fixture.Field("TxtAlpha")); });
  // The count is still 1, so focusing the control that already has the focus added no box.
  QCOMPARE(fixture.boxes->Errors().size(), 1);
}

// With a ratio of 2 and 600 free pixels of height, the box leaves 200 pixels above it and 400
// below.
void WindowTest::boxesPlacedOnScreen_data() {
  QTest::addColumn<BoxCause>("cause");
  QTest::addColumn<RecordedBox::Kind>("kind");
  QTest::addColumn<int>("belowPerAbove");  // free space below the box per free space above it
  QTest::newRow("About box centred") << BoxCause::About << RecordedBox::Kind::Message << 1;
  QTest::newRow("result box centred") << BoxCause::Result << RecordedBox::Kind::Message << 1;
  QTest::newRow("error box centred") << BoxCause::Error << RecordedBox::Kind::Error << 1;
  QTest::newRow("validator's box centred") << BoxCause::Validator << RecordedBox::Kind::Message << 1;
  QTest::newRow("open-file dialog: centred across, twice as much space below")
      << BoxCause::OpenDialog << RecordedBox::Kind::OpenDialog << 2;
}

// The real boxes, with the window made smaller and moved to the screen's
// top-left corner, where Qt would put them over the window's middle instead.
void WindowTest::boxesPlacedOnScreen() {
  QFETCH(BoxCause, cause);
  QFETCH(RecordedBox::Kind, kind);
  QFETCH(int, belowPerAbove);
  QVERIFY(fixture.Enter());
  QVERIFY(fixture.StartWithRealBoxes());
  TFrmParvolane& window = *fixture.window;
  // Full screen geometry, not the available area, is the frame of reference for every distance
  // measured below.
  const QRect screen = window.screen()->geometry();
  window.resize(screen.size() / 2);
  window.move(screen.topLeft());
  // Moving a top-level window is asynchronous, so QTRY_COMPARE waits until the frame really sits
  // at the corner.
  QTRY_COMPARE(window.frameGeometry().topLeft(), screen.topLeft());
  // The window's centre must be more than 40 pixels from the screen's centre on both axes, so a
  // box centred on the window would fail the checks below.
  QVERIFY2(qAbs(window.frameGeometry().center().x() - screen.center().x()) > 40 &&
               qAbs(window.frameGeometry().center().y() - screen.center().y()) > 40,
           "the window's middle must lie away from the screen's");

  switch (cause) {
    case BoxCause::About: {
      auto* menuBar = fixture.Control<QMenuBar>("Help");
      QAction* entry = window.findChild<QAction*>(QStringLiteral("AboutParvolane1"));
      // The click goes through the window handle, at the entry's centre mapped into window
      // coordinates, as the platform delivers it.
      QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                        menuBar->mapTo(&window, menuBar->actionGeometry(entry).center()));
      break;
    }
    case BoxCause::Result:
      fixture.WindowKey(Qt::Key_G, Qt::AltModifier);
      break;
    case BoxCause::Error:
      // Precision 0 makes the search fail with a division by zero, as in goErrors, so an error box
      // appears.
      fixture.Field("TxtPrecis")->setText(QStringLiteral("0"));
      fixture.WindowKey(Qt::Key_G, Qt::AltModifier);
      break;
    case BoxCause::Validator:
      // TxtAlpha has the focus after start-up. "x" is typed into it, and Tab moves the focus away,
      // which runs its validator and brings up its box.
      fixture.WindowType(QStringLiteral("x"));
      fixture.WindowKey(Qt::Key_Tab);
      break;
    case BoxCause::OpenDialog:
      // The smaller window shows the button only once scrolled to it.
      window.findChild<QScrollArea*>()->ensureWidgetVisible(fixture.Button("BtnOutputFileName"));
      fixture.Click(fixture.Button("BtnOutputFileName"), ClickPath::Window);
      break;
  }

  // ClosingBoxes recorded the frame of each real box once the box was shown and active, just
  // before closing it with its key.
  const std::vector<RecordedBox>& boxes = fixture.realBoxes->boxes;
  QCOMPARE(boxes.size(), std::size_t{1});
  QCOMPARE(boxes.front().kind, kind);
  const QRect frame = boxes.front().frame;
  // A null frame would mean the poll never saw the box come up.
  QVERIFY(!frame.isNull());
  QVERIFY2(screen.contains(frame), "the box must fit on the screen for the check to mean anything");
  const int left = frame.left() - screen.left();
  const int right = screen.right() - frame.right();
  const int above = frame.top() - screen.top();
  const int below = screen.bottom() - frame.bottom();
  // Integer halving and thirding leave at most one pixel per share.
  QVERIFY2(qAbs(left - right) <= 1, qPrintable(QStringLiteral("left %1, right %2").arg(left).arg(right)));
  // For the open-file dialog, with above = 200, the expected below is 400, and 399 passes since
  // |400 − 399| ≤ 2.
  QVERIFY2(qAbs(above * belowPerAbove - below) <= belowPerAbove,
           qPrintable(QStringLiteral("above %1, below %2").arg(above).arg(below)));
}

}  // namespace parvolane

// Returns the number of failed tests; main adds it to the fields suite's count to get the process
// exit code.
int RunWindowTests(int argc, char* argv[]) {
  parvolane::WindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
