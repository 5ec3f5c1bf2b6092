// The five field validators, the two mode buttons and the focus rules they
// rest on, driven by real key and mouse events.

#include <clocale>
#include <cstdlib>

#include <QRadioButton>

#include "tests/ui/window_fixture.h"

namespace parvolane {

// Chooses which radio button Prepare clicks before a case runs. None clicks neither button, so
// neither fixed field is enabled, and tabOrder shows that neither is then a tab stop.
enum class Mode { None, KFixed, AlphaFixed };

}  // namespace parvolane

// These declarations let QTest::addColumn<Mode>, QTest::addColumn<ClickPath> and QFETCH keep these
// enums in the data tables. They sit outside the namespace because the macro must be used at
// global scope.
Q_DECLARE_METATYPE(parvolane::Mode)
Q_DECLARE_METATYPE(parvolane::ClickPath)

namespace parvolane {

// QtTest runs the private slots below as test functions. Each *_data slot fills the table for the
// slot of the same name, and cleanup runs after every test function and after every data row of
// one.
class FieldsTest : public QObject {
  Q_OBJECT

 private slots:
  // Leaves the fixture after each row. It puts LC_ALL back only when realFrenchLocale changed it,
  // so other tests keep the locale they started with.
  void cleanup();

  void validators_data();
  void validators();
  void rejectionKeepsTabTargetFromBeingEntered();
  void halfKComesFromStoredCount();
  void modeButtons();
  void tabOrder_data();
  void tabOrder();
  void clickWhileFieldRejects_data();
  void clickWhileFieldRejects();
  void altGSkipsValidator();
  void goDisablesFocusedField_data();
  void goDisablesFocusedField();
  void goDisablesFocusedFieldWithRealBoxes_data();
  void goDisablesFocusedFieldWithRealBoxes();
  void commaMark();
  void realFrenchLocale();

 private:
  // Enter must come before Start. A failed QVERIFY here returns from this helper with the failure
  // recorded.
  void Start() {
    QVERIFY(fixture.Enter());
    QVERIFY(fixture.Start());
  }
  // Stores k through its field, then chooses the mode by a click.
  void Prepare(const QString& k, Mode mode) {
    if (!k.isEmpty()) {
      fixture.TypeInto(fixture.Field("TxtNmbTest"), k);
      fixture.Key(Qt::Key_Tab);
    }
    if (mode == Mode::KFixed) fixture.Click(fixture.Button("RdBtnk"), ClickPath::Widget);
    if (mode == Mode::AlphaFixed) fixture.Click(fixture.Button("RdBtnalpha"), ClickPath::Widget);
    // Drops the boxes raised by storing k and by the mode click, so each case checks only the
    // boxes of its own step.
    fixture.boxes->boxes.clear();
  }

  WindowFixture fixture;
  // Holds LC_ALL as it was found. A null value means it was unset, and cleanup then unsets it
  // rather than setting it to an empty string.
  QByteArray savedLcAll;
  bool restoreLocale = false;
};

void FieldsTest::cleanup() {
  fixture.Leave();
  if (restoreLocale) {
    if (savedLcAll.isNull()) {
      qunsetenv("LC_ALL");
    } else {
      qputenv("LC_ALL", savedLcAll);
    }
    // Reloads the C library locale from the restored environment; without this the French locale
    // would stay in force for the tests that follow.
    std::setlocale(LC_ALL, "");
    restoreLocale = false;
  }
}

// Each row names the field to type into, the text typed, the message expected on leaving it (empty
// for none), the text left in the field, and the text of its neighbour. Rows for TxtAlpha and
// TxtPrecis pass a null neighbour.
void FieldsTest::validators_data() {
  QTest::addColumn<Mode>("mode");
  QTest::addColumn<QString>("k");  // typed into TxtNmbTest first, unless empty
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("neighbourBefore");  // set into the neighbour first, unless null
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("message");  // empty: none
  QTest::addColumn<QString>("after");
  QTest::addColumn<QString>("neighbourAfter");  // null: no neighbour to look at

  // A null QString, unlike the empty "" used in other columns. The neighbour columns are tested
  // with isNull, so "" there would still be compared.
  const QString none;
  const QString alpha = QStringLiteral("alpha out of Range");
  QTest::newRow("alpha 0.05") << Mode::None << "" << "TxtAlpha" << none << "0.05" << "" << "0.05" << none;
  QTest::newRow("alpha 0 is a bound") << Mode::None << "" << "TxtAlpha" << none << "0" << "" << "0" << none;
  QTest::newRow("alpha 1 is a bound") << Mode::None << "" << "TxtAlpha" << none << "1" << "" << "1" << none;
  QTest::newRow("alpha blanks and no leading digit normalised")
      << Mode::None << "" << "TxtAlpha" << none << " .05 " << "" << "0.05" << none;
  QTest::newRow("alpha exponent normalised") << Mode::None << "" << "TxtAlpha" << none << "5E-2" << "" << "0.05" << none;
  QTest::newRow("alpha empty") << Mode::None << "" << "TxtAlpha" << none << "" << alpha << "0.05" << none;
  QTest::newRow("alpha abc") << Mode::None << "" << "TxtAlpha" << none << "abc" << alpha << "0.05" << none;
  QTest::newRow("alpha above 1") << Mode::None << "" << "TxtAlpha" << none << "1.5" << alpha << "0.05" << none;
  // On a rejection the value written back depends on the side that failed. Below 0 the field gets
  // 0, while the other rejections above write 0.05.
  QTest::newRow("alpha below 0 becomes 0") << Mode::None << "" << "TxtAlpha" << none << "-0.1" << alpha << "0" << none;

  const QString n = QStringLiteral("n out of Range");
  QTest::newRow("k 10: k' suggested 5") << Mode::None << "" << "TxtNmbTest" << none << "10" << "" << "10" << "5";
  QTest::newRow("k 11: half truncated") << Mode::None << "" << "TxtNmbTest" << none << "11" << "" << "11" << "5";
  // k is truncated rather than rounded: 7.9 reads as 7, and the suggested k' is 7/2 = 3.
  QTest::newRow("k 7.9 truncated") << Mode::None << "" << "TxtNmbTest" << none << "7.9" << "" << "7" << "3";
  QTest::newRow("k 1 below 2") << Mode::None << "" << "TxtNmbTest" << none << "1" << n << "2" << "1";
  // 4294967298 is 2^32 + 2, so its low 32 bits are 2. That value passes the check against 2, and
  // half of it gives k' 1.
  QTest::newRow("k 4294967298: low 32 bits are 2, accepted")
      << Mode::None << "" << "TxtNmbTest" << none << "4294967298" << "" << "2" << "1";
  // 2147483648 is 2^31, which is negative as a signed 32-bit value. It is rejected and replaced by
  // 2, with k' then set to 1.
  QTest::newRow("k 2147483648: low 32 bits negative")
      << Mode::None << "" << "TxtNmbTest" << none << "2147483648" << n << "2" << "1";
  QTest::newRow("k x") << Mode::None << "" << "TxtNmbTest" << none << "x" << n << "2" << "1";
  QTest::newRow("k' fixed: k 10 replaces k' 3 by 5")
      << Mode::KFixed << "" << "TxtNmbTest" << "3" << "10" << "" << "10" << "5";
  // In alpha' mode the Txtkfix that the mode click left at 0 is not touched by a new k.
  QTest::newRow("alpha' fixed: k 10 leaves k' alone")
      << Mode::AlphaFixed << "" << "TxtNmbTest" << none << "10" << "" << "10" << "0";

  const QString kp = QStringLiteral("k out of Range");
  // A rejected k' is replaced by half the stored k (10/2 = 5). The alpha' neighbour, preset to
  // 0.3, is cleared to 0.
  QTest::newRow("k' -1 becomes half k") << Mode::KFixed << "10" << "Txtkfix" << "0.3" << "-1" << kp << "5" << "0";
  QTest::newRow("k' x becomes half k") << Mode::KFixed << "10" << "Txtkfix" << "0.3" << "x" << kp << "5" << "0";
  QTest::newRow("k' 0: searched, alpha' left") << Mode::KFixed << "10" << "Txtkfix" << "0.3" << "0" << "" << "0"
                                               << "0.3";
  QTest::newRow("k' 3: alpha' cleared") << Mode::KFixed << "10" << "Txtkfix" << "0.3" << "3" << "" << "3" << "0";
  QTest::newRow("k' 50 above k accepted") << Mode::KFixed << "10" << "Txtkfix" << "0.3" << "50" << "" << "50" << "0";

  const QString ap = QStringLiteral("alpha\" out of Range");
  // A rejected alpha' above 1 becomes 0.05 and clears k' from 7 to 0, whereas -1 becomes 0 and
  // leaves k' at 7.
  QTest::newRow("alpha' 2 becomes 0.05") << Mode::AlphaFixed << "" << "Txta1fix" << "7" << "2" << ap << "0.05"
                                         << "0";
  QTest::newRow("alpha' -1 becomes 0, k' unchanged")
      << Mode::AlphaFixed << "" << "Txta1fix" << "7" << "-1" << ap << "0" << "7";
  QTest::newRow("alpha' 0.2: k' cleared") << Mode::AlphaFixed << "" << "Txta1fix" << "7" << "0.2" << "" << "0.2"
                                          << "0";
  QTest::newRow("alpha' 1 is a bound") << Mode::AlphaFixed << "" << "Txta1fix" << "7" << "1" << "" << "1" << "0";

  const QString p = QStringLiteral("Precision out of Range");
  // Precision must be strictly below 0.01. On failure the field gets 0.001.
  QTest::newRow("precision 0.01 is not below 0.01") << Mode::None << "" << "TxtPrecis" << none << "0.01" << p
                                                    << "0.001" << none;
  QTest::newRow("precision 0.00999") << Mode::None << "" << "TxtPrecis" << none << "0.00999" << "" << "0.00999"
                                     << none;
  QTest::newRow("precision 0.0001") << Mode::None << "" << "TxtPrecis" << none << "0.0001" << "" << "0.0001" << none;
  QTest::newRow("precision 0 accepted") << Mode::None << "" << "TxtPrecis" << none << "0" << "" << "0" << none;
  QTest::newRow("precision -1: failure value 0.001, not the default")
      << Mode::None << "" << "TxtPrecis" << none << "-1" << p << "0.001" << none;
  QTest::newRow("precision abc") << Mode::None << "" << "TxtPrecis" << none << "abc" << p << "0.001" << none;
}

void FieldsTest::validators() {
  QFETCH(Mode, mode);
  QFETCH(QString, k);
  QFETCH(QString, field);
  QFETCH(QString, neighbourBefore);
  QFETCH(QString, typed);
  QFETCH(QString, message);
  QFETCH(QString, after);
  QFETCH(QString, neighbourAfter);
  Start();
  Prepare(k, mode);
  auto* edit = fixture.window->findChild<QLineEdit*>(field);
  QLineEdit* neighbour = field == QStringLiteral("TxtNmbTest") ? fixture.Field("Txtkfix")
                         : field == QStringLiteral("Txtkfix")  ? fixture.Field("Txta1fix")
                         : field == QStringLiteral("Txta1fix") ? fixture.Field("Txtkfix")
                                                               : nullptr;
  if (!neighbourBefore.isNull()) neighbour->setText(neighbourBefore);

  fixture.TypeInto(edit, typed);
  // The Tab is what leaves the field and triggers its validator.
  fixture.Key(Qt::Key_Tab);

  QCOMPARE(fixture.boxes->Messages(), message.isEmpty() ? QStringList() : QStringList{message});
  // A validation failure is reported by a message box, never by an error box.
  QVERIFY(fixture.boxes->Errors().isEmpty());
  QCOMPARE(edit->text(), after);
  if (!neighbourAfter.isNull()) QCOMPARE(neighbour->text(), neighbourAfter);
  if (message.isEmpty()) {
    // An accepted value lets the Tab move the focus on.
    QVERIFY(QApplication::focusWidget() != edit);
  } else {
    // Back in the field, whole text selected, the Tab target not entered.
    QCOMPARE(QApplication::focusWidget(), edit);
    QCOMPARE(edit->selectedText(), after);
    QCOMPARE(fixture.boxes->boxes.front().caption, RunnerTitle);
  }
}

// The field a rejected Tab was heading for is never entered, so it is not
// left either: its own validator runs only once it has really been entered.
void FieldsTest::rejectionKeepsTabTargetFromBeingEntered() {
  // setText raises no focus change, so the "1" in TxtNmbTest is written but not yet validated.
  Start();
  QLineEdit* count = fixture.Field("TxtNmbTest");
  count->setText(QStringLiteral("1"));  // out of range, not yet validated
  fixture.TypeInto(fixture.Field("TxtAlpha"), QStringLiteral("abc"));
  fixture.Key(Qt::Key_Tab);
  QCOMPARE(fixture.boxes->Messages(), QStringList{QStringLiteral("alpha out of Range")});
  QCOMPARE(count->text(), QStringLiteral("1"));
  QCOMPARE(QApplication::focusWidget(), fixture.Field("TxtAlpha"));

  // alpha now holds the valid 0.05, so this Tab passes and enters TxtNmbTest, selecting its text.
  fixture.Key(Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), count);
  QCOMPARE(count->selectedText(), QStringLiteral("1"));
  // Only leaving TxtNmbTest runs its validator, which rejects 1 and writes 2.
  fixture.Key(Qt::Key_Tab);
  QCOMPARE(fixture.boxes->Messages(),
           (QStringList{QStringLiteral("alpha out of Range"), QStringLiteral("n out of Range")}));
  QCOMPARE(count->text(), QStringLiteral("2"));
}

// Half k is taken from the stored count, not from the text of TxtNmbTest.
void FieldsTest::halfKComesFromStoredCount() {
  Start();
  // Storing 9 and choosing k' mode suggests 9/2 = 4.
  Prepare(QStringLiteral("9"), Mode::KFixed);
  QCOMPARE(fixture.Field("Txtkfix")->text(), QStringLiteral("4"));
  fixture.Field("TxtNmbTest")->setText(QStringLiteral("30"));  // not validated
  fixture.TypeInto(fixture.Field("Txtkfix"), QStringLiteral("-5"));
  fixture.Key(Qt::Key_Tab);
  // The rejected -5 becomes 4, half of the stored 9, and not 15 from the unvalidated "30".
  QCOMPARE(fixture.Field("Txtkfix")->text(), QStringLiteral("4"));
  QCOMPARE(fixture.window->storedParams().kfix, 4);
  // The follow-up changed only the neighbour's text.
  QCOMPARE(fixture.window->storedParams().a1fix, 0.0);
}

void FieldsTest::modeButtons() {
  Start();
  // k 7 is stored with no mode chosen, so both fixed fields start disabled.
  Prepare(QStringLiteral("7"), Mode::None);
  QAbstractButton* k = fixture.Button("RdBtnk");
  QAbstractButton* alpha = fixture.Button("RdBtnalpha");
  QLineEdit* kfix = fixture.Field("Txtkfix");
  QLineEdit* a1fix = fixture.Field("Txta1fix");

  // Choosing k' mode enables Txtkfix, fills it with 7/2 = 3 and stores that value. The focus stays
  // on the button.
  fixture.Click(k, ClickPath::Window);
  QVERIFY(k->isChecked() && !alpha->isChecked());
  QVERIFY(kfix->isEnabled() && !a1fix->isEnabled());
  QCOMPARE(kfix->text(), QStringLiteral("3"));
  QCOMPARE(a1fix->text(), QStringLiteral("0"));
  QCOMPARE(fixture.window->storedParams().kfix, 3);
  QCOMPARE(QApplication::focusWidget(), k);

  // Switching to alpha' mode fills alpha' with 0.05 and clears k' to 0, both in the fields and in
  // the stored parameters.
  fixture.Click(alpha, ClickPath::Window);
  QVERIFY(!k->isChecked() && alpha->isChecked());
  QVERIFY(!kfix->isEnabled() && a1fix->isEnabled());
  QCOMPARE(a1fix->text(), QStringLiteral("0.05"));
  QCOMPARE(kfix->text(), QStringLiteral("0"));
  QCOMPARE(fixture.window->storedParams().a1fix, 0.05);
  QCOMPARE(fixture.window->storedParams().kfix, 0);
  QCOMPARE(QApplication::focusWidget(), alpha);

  // Clicking the checked button runs nothing.
  a1fix->setText(QStringLiteral("0.3"));
  fixture.Click(alpha, ClickPath::Window);
  QCOMPARE(a1fix->text(), QStringLiteral("0.3"));
  QVERIFY(fixture.boxes->boxes.empty());
}

// Each list starts just after TxtAlpha and ends back at TxtAlpha, so one row checks a full cycle.
// The fixed field and the checked radio button are stops only in their own mode.
void FieldsTest::tabOrder_data() {
  QTest::addColumn<Mode>("mode");
  QTest::addColumn<QStringList>("visited");
  QTest::newRow("no mode: neither radio button nor fixed field is a stop")
      << Mode::None
      << QStringList{"TxtNmbTest", "TxtPrecis", "BtnGo", "BtnExit", "TxtNameFile", "BtnOutputFileName", "TxtAlpha"};
  QTest::newRow("k' fixed: the checked button is a stop")
      << Mode::KFixed
      << QStringList{"TxtNmbTest", "Txtkfix", "TxtPrecis", "BtnGo", "BtnExit", "RdBtnk", "TxtNameFile",
                     "BtnOutputFileName", "TxtAlpha"};
  QTest::newRow("alpha' fixed")
      << Mode::AlphaFixed
      << QStringList{"TxtNmbTest", "Txta1fix", "TxtPrecis", "BtnGo", "BtnExit", "RdBtnalpha", "TxtNameFile",
                     "BtnOutputFileName", "TxtAlpha"};
}

void FieldsTest::tabOrder() {
  QFETCH(Mode, mode);
  QFETCH(QStringList, visited);
  Start();
  Prepare(QString(), mode);
  // The walk starts from TxtAlpha with its valid default, so leaving it raises no box.
  fixture.Field("TxtAlpha")->setFocus(Qt::TabFocusReason);
  QStringList seen;
  for (qsizetype i = 0; i < visited.size(); ++i) {
    fixture.Key(Qt::Key_Tab);
    seen << QApplication::focusWidget()->objectName();
  }
  QCOMPARE(seen, visited);
  // No box appeared, so every field left on the way held a valid value.
  QVERIFY(fixture.boxes->boxes.empty());
}

void FieldsTest::clickWhileFieldRejects_data() {
  QTest::addColumn<ClickPath>("path");
  QTest::addColumn<QString>("target");
  QTest::newRow("Go, click straight to the widget") << ClickPath::Widget << "BtnGo";
  QTest::newRow("Go, click through the window") << ClickPath::Window << "BtnGo";
  QTest::newRow("radio button, straight") << ClickPath::Widget << "RdBtnk";
  QTest::newRow("radio button, through the window") << ClickPath::Window << "RdBtnk";
}

// The click that moved the focus out of a rejected field is dropped; the
// next click goes through.
void FieldsTest::clickWhileFieldRejects() {
  QFETCH(ClickPath, path);
  QFETCH(QString, target);
  Start();
  QLineEdit* alpha = fixture.Field("TxtAlpha");
  QAbstractButton* button = fixture.window->findChild<QAbstractButton*>(target);
  fixture.TypeInto(alpha, QStringLiteral("abc"));

  // The focus-out caused by the click rejects "abc". The click is then dropped: the button is not
  // left down, no mode is chosen, and the results hold only the header.
  fixture.Click(button, path);
  QCOMPARE(fixture.boxes->Messages(), QStringList{QStringLiteral("alpha out of Range")});
  QCOMPARE(alpha->text(), QStringLiteral("0.05"));
  QCOMPARE(QApplication::focusWidget(), alpha);
  QVERIFY(!button->isDown());
  QVERIFY(!fixture.Button("RdBtnk")->isChecked());
  QVERIFY(!fixture.Field("Txtkfix")->isEnabled());
  QCOMPARE(fixture.Results(), ActivationHeaderBytes);

  // alpha now holds 0.05, so the same click reaches its target.
  fixture.Click(button, path);
  QCOMPARE(QApplication::focusWidget(), button);
  if (target == QStringLiteral("BtnGo")) {
    // Two messages: the earlier rejection and the result of Go.
    QCOMPARE(fixture.boxes->Messages().size(), 2);
    QCOMPARE(fixture.Results(), ActivationHeaderBytes + "0.050000\t2\t1\t0.000000\t0.000100\t0.025300\t1\r\n");
  } else {
    QVERIFY(fixture.Button("RdBtnk")->isChecked());
    QVERIFY(fixture.Field("Txtkfix")->isEnabled());
  }
}

// Alt+G clicks without moving the focus: Go reads the raw text and the
// validator does not run first.
void FieldsTest::altGSkipsValidator() {
  Start();
  QLineEdit* alpha = fixture.Field("TxtAlpha");
  fixture.TypeInto(alpha, QStringLiteral("abc"));
  // Alt+G runs Go while the focus stays in alpha. Go parses the raw "abc" and reports a parse
  // error box instead of the validator's message.
  fixture.Key(Qt::Key_G, Qt::AltModifier);
  QCOMPARE(fixture.boxes->Errors(),
           QStringList{QStringLiteral("'abc' n'est pas une valeur en virgule flottante correcte.")});
  QVERIFY(fixture.boxes->Messages().isEmpty());
  QCOMPARE(alpha->text(), QStringLiteral("abc"));
  QCOMPARE(QApplication::focusWidget(), alpha);
  // Plain g in a field is typed, not an accelerator.
  fixture.Key(Qt::Key_G);
  QCOMPARE(alpha->text(), QStringLiteral("abcg"));
  // Still the single box from Alt+G: typing g raised none.
  QCOMPARE(fixture.boxes->boxes.size(), std::size_t{1});
}

void FieldsTest::goDisablesFocusedField_data() {
  QTest::addColumn<QString>("typed");
  // Boxes are prefixed M: for a message and E: for an error, so the order of both kinds is
  // checked.
  QTest::addColumn<QStringList>("afterResult");  // the boxes after the result message; M: message, E: error
  QTest::addColumn<QString>("after");
  QTest::addColumn<QString>("alphaPrime");
  // After the rejection the validator tries to put the focus back into the field Go disabled, and
  // that raises the focus error. Its follow-up does not run, so alpha' keeps the 0.3 marker.
  QTest::newRow("rejected: refocus into the disabled field fails, follow-up skipped")
      << "-1"
      << QStringList{"M:k out of Range",
                     QString::fromUtf8("E:Impossible de focaliser une fenêtre désactivée ou invisible.")}
      << "1" << "0.3";
  // An accepted k' lets the follow-up run, which clears alpha' from 0.3 to 0.
  QTest::newRow("accepted: validator and its follow-up run after the result") << "1" << QStringList() << "1"
                                                                              << "0";
}

// Alt+G in the enabled Txtkfix: Go disables it at its end, which runs its
// validator then; the command still completes.
void FieldsTest::goDisablesFocusedField() {
  QFETCH(QString, typed);
  QFETCH(QStringList, afterResult);
  QFETCH(QString, after);
  QFETCH(QString, alphaPrime);
  Start();
  Prepare(QString(), Mode::KFixed);
  QLineEdit* kfix = fixture.Field("Txtkfix");
  fixture.TypeInto(kfix, typed);
  QStringList seen;
  // Runs while each box is shown. The first box is Go's result, so setting alpha' there comes
  // after Go read it, and any later clearing shows the follow-up ran.
  fixture.boxes->whileShown = [&] {
    const RecordedBox& box = fixture.boxes->boxes.back();
    seen << (box.kind == RecordedBox::Kind::Error ? "E:" : "M:") + box.text;
    // Marks alpha' once Go has read it, to see whether the follow-up runs.
    if (seen.size() == 1) fixture.Field("Txta1fix")->setText(QStringLiteral("0.3"));
  };
  fixture.Key(Qt::Key_G, Qt::AltModifier);

  QVERIFY(!seen.isEmpty());
  QVERIFY2(seen.front().startsWith(QStringLiteral("M:    Optimal k is: ")), qPrintable(seen.front()));
  QCOMPARE(seen.mid(1), afterResult);
  QCOMPARE(kfix->text(), after);
  QCOMPARE(fixture.Field("Txta1fix")->text(), alphaPrime);
  QVERIFY(!kfix->isEnabled());
  QVERIFY(!fixture.Field("Txta1fix")->isEnabled());
  QVERIFY(!fixture.Button("RdBtnk")->isChecked());
  // The results gained the run's line even though the validator ran during Go.
  QCOMPARE(fixture.Results().count('\n'), 2);
  // No control has the focus; the window keeps the activation.
  QCOMPARE(QApplication::focusWidget(), nullptr);
  QVERIFY(fixture.window->isActiveWindow());

  // The next activation gives the focus to the first control in tab order.
  QVERIFY(fixture.ActivateAnotherWindowAndComeBack());
  QCOMPARE(QApplication::focusWidget(), fixture.Field("TxtAlpha"));
}

void FieldsTest::goDisablesFocusedFieldWithRealBoxes_data() {
  QTest::addColumn<Mode>("mode");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<char>("letter");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  QTest::addColumn<QStringList>("afterResult");  // the boxes after the result message
  QTest::addColumn<QString>("after");            // the field's text afterwards
  // These columns show that the first run wrote the raw "-1" or "2", read before the validator
  // rewrote the field.
  QTest::addColumn<QByteArray>("firstLine");     // k' and alpha' as the first run recorded them
  // The second Go reads the rewritten text, so its line equals the line an accepted entry gives.
  QTest::addColumn<QByteArray>("nextLine");      // the whole line of the next run
  const QString focusError = QString::fromUtf8("E:Impossible de focaliser une fenêtre désactivée ou invisible.");
  // k = 2, alpha = 0.05: k' = 1 fixed gives alpha' = 1 - sqrt(0.95) = 0.02532 on the 0.0001 grid; alpha' = 0.05
  // fixed gives the overall levels 0.0975 (k' = 1) and 0.0025 (k' = 2), only k' = 2 within alpha.
  const QByteArray kOneLine("0.050000\t2\t1\t0.000000\t0.000100\t0.025300\t1\r\n");
  const QByteArray alphaLine("0.050000\t2\t0\t0.050000\t0.000100\t0.050000\t2\r\n");
  QTest::newRow("k' -1 by Alt+G: rejected after the result, refocus into the disabled field fails")
      << Mode::KFixed << "-1" << 'G' << Qt::KeyboardModifiers(Qt::AltModifier)
      << QStringList{"M:k out of Range", focusError} << "1" << QByteArray("-1\t0.000000") << kOneLine;
  QTest::newRow("k' -1 by Alt+Shift+G, which Qt's mnemonic misses")
      << Mode::KFixed << "-1" << 'G' << (Qt::AltModifier | Qt::ShiftModifier)
      << QStringList{"M:k out of Range", focusError} << "1" << QByteArray("-1\t0.000000") << kOneLine;
  // A lowercase letter with Alt reaches Go as well.
  QTest::newRow("alpha' 2 by Alt+g: rejected, rewritten to 0.05")
      << Mode::AlphaFixed << "2" << 'g' << Qt::KeyboardModifiers(Qt::AltModifier)
      << QStringList{"M:alpha\" out of Range", focusError} << "0.05" << QByteArray("0\t2.000000") << alphaLine;
  QTest::newRow("k' 1 accepted: no box after the result")
      << Mode::KFixed << "1" << 'G' << Qt::KeyboardModifiers(Qt::AltModifier) << QStringList() << "1"
      << QByteArray("1\t0.000000") << kOneLine;
}

// The same with the real boxes and every event through the window: each box
// takes the activation, so when Go disables the field the window is not yet
// active again, and Qt sends the field no focus-out then.
void FieldsTest::goDisablesFocusedFieldWithRealBoxes() {
  QFETCH(Mode, mode);
  QFETCH(QString, typed);
  QFETCH(char, letter);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  QFETCH(QStringList, afterResult);
  QFETCH(QString, after);
  QFETCH(QByteArray, firstLine);
  QFETCH(QByteArray, nextLine);
  QVERIFY(fixture.Enter());
  // Uses the real message boxes, recorded by realBoxes, in place of the recording stubs.
  QVERIFY(fixture.StartWithRealBoxes());
  const ClosingBoxes& boxes = *fixture.realBoxes;
  const bool kFixed = mode == Mode::KFixed;
  fixture.Click(fixture.Button(kFixed ? "RdBtnk" : "RdBtnalpha"), ClickPath::Window);
  QLineEdit* field = fixture.Field(kFixed ? "Txtkfix" : "Txta1fix");
  QVERIFY(field->isEnabled());
  fixture.WindowTypeInto(field, typed);
  QCOMPARE(field->text(), typed);
  QCOMPARE(QApplication::focusWidget(), field);
  QVERIFY(boxes.boxes.empty());

  // The key goes to the window handle, the same route a real keyboard takes.
  QTest::keyClick(fixture.window->windowHandle(), letter, modifiers);
  const QStringList sequence = boxes.Sequence();
  QVERIFY(!sequence.isEmpty());
  QVERIFY2(sequence.front().startsWith(QStringLiteral("M:    Optimal k is: ")), qPrintable(sequence.front()));
  QCOMPARE(sequence.mid(1), afterResult);
  // A null frame would mean the box was recorded without being shown.
  for (const RecordedBox& box : boxes.boxes) QVERIFY(!box.frame.isNull());  // each really came up
  QCOMPARE(field->text(), after);
  QVERIFY(!field->isEnabled());
  QList<QByteArray> lines = fixture.Results().split('\n');
  // Splitting on '\n' gives the header line, the run's line and an empty tail.
  QCOMPARE(lines.size(), 3);
  QVERIFY2(lines[1].startsWith("0.050000\t2\t" + firstLine + "\t"), lines[1].constData());

  // Once the window is active again the first control in tab order has the
  // focus, and the next Go reads the rewritten text.
  QTRY_VERIFY(fixture.window->isActiveWindow());
  QCOMPARE(QApplication::focusWidget(), fixture.Field("TxtAlpha"));
  fixture.WindowKey(Qt::Key_G, Qt::AltModifier);
  // The first run's result box and its afterResult boxes, plus the second run's result box.
  QCOMPARE(boxes.boxes.size(), std::size_t(afterResult.size()) + 2);
  lines = fixture.Results().split('\n');
  QCOMPARE(lines.size(), 4);
  // split removed the '\n' at the end of the line, so it is added back before comparing.
  QCOMPARE(lines[2] + '\n', nextLine);
}

// A "," mark: the design's texts, written with ".", do not read.
void FieldsTest::commaMark() {
  Start();
  // decimalMark is set after Start, so the texts the window already holds are still written with
  // ".".
  decimalMark = ',';
  // Go cannot parse "0.05" under the "," mark and shows a parse error.
  fixture.Key(Qt::Key_G, Qt::AltModifier);
  QCOMPARE(fixture.boxes->Errors(),
           QStringList{QStringLiteral("'0.05' n'est pas une valeur en virgule flottante correcte.")});
  // Leaving alpha rejects the same text and writes the value back as "0,05".
  fixture.Key(Qt::Key_Tab);
  QCOMPARE(fixture.boxes->Messages(), QStringList{QStringLiteral("alpha out of Range")});
  QCOMPARE(fixture.Field("TxtAlpha")->text(), QStringLiteral("0,05"));
}

// Under a real French locale: the window reads "," from the regional
// settings, and the results file still writes ".", also with the C locale
// set from the environment as QApplication does.
void FieldsTest::realFrenchLocale() {
  savedLcAll = qgetenv("LC_ALL");
  // Set before the possible QSKIP so that cleanup restores LC_ALL even when the test is skipped.
  restoreLocale = true;
  qputenv("LC_ALL", "fr_FR.UTF-8");
  // setlocale returns nullptr when the locale cannot be loaded.
  if (std::setlocale(LC_ALL, "") == nullptr) QSKIP("the fr_FR.UTF-8 locale is not installed");
  Start();
  QCOMPARE(decimalMark, ',');
  // Leaving alpha rejects its "." text under ",", which is the message the check below expects,
  // and rewrites it as "0,05".
  fixture.Key(Qt::Key_Tab);
  QCOMPARE(fixture.Field("TxtAlpha")->text(), QStringLiteral("0,05"));
  fixture.Field("TxtPrecis")->setText(QStringLiteral("0,0001"));
  fixture.Key(Qt::Key_G, Qt::AltModifier);
  // The result box shows alpha' with a ",", while the results line below still uses ".".
  QCOMPARE(fixture.boxes->Messages(),
           (QStringList{QStringLiteral("alpha out of Range"), QStringLiteral("    Optimal k is: 1\n\nOptimal alpha is: 0,0253")}));
  QCOMPARE(fixture.Results(), ActivationHeaderBytes + "0.050000\t2\t1\t0.000000\t0.000100\t0.025300\t1\r\n");
}

}  // namespace parvolane

// Runs every test slot of FieldsTest with the given command-line options and returns the result of
// QTest::qExec, which is zero when all tests pass.
int RunFieldsTests(int argc, char* argv[]) {
  parvolane::FieldsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "fields_test.moc"
