#pragma once

// One main window per test, started in a fresh temporary working folder with
// its boxes recorded, plus the ways a user reaches its controls.

#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "core/number_text.h"
#include "tests/ui/recording_boxes.h"
#include "ui/main_window.h"

namespace parvolane {

// The start-up header, byte for byte.
inline const QByteArray ActivationHeaderBytes("Alpha\tn\tk\talpha\"\tPrecision\talphaOpt\tkOpt\r\n");
// The caption of every box: the test runner's file name, as the title rule
// makes it.
inline const QString RunnerTitle = QStringLiteral("ui_tests");

// How a click on a button reaches the window.
enum class ClickPath {
  Widget,  // QTest::mouseClick(QWidget*): straight into QApplication::notify
  Window,  // QTest::mouseClick(QWindow*): through the window, as the platform does
};

class WindowFixture {
 public:
  // Creates the working folder (with Results.pvl holding existing, unless
  // null) and makes it current.
  bool Enter(const QByteArray& existing = QByteArray()) {
    folder = std::make_unique<QTemporaryDir>();
    previousFolder = QDir::currentPath();
    if (!folder->isValid() || !QDir::setCurrent(folder->path())) return false;
    if (!existing.isNull()) {
      QFile file(QStringLiteral("Results.pvl"));
      if (!file.open(QIODevice::WriteOnly) || file.write(existing) != existing.size()) return false;
    }
    return true;
  }

  // Shows the window and waits for its first activation.
  bool Start() {
    boxes = std::make_unique<RecordingBoxes>();
    return Show(boxes.get());
  }

  // The same with the real boxes (realBoxes), each closed by its key.
  bool StartWithRealBoxes() {
    realBoxes = std::make_unique<ClosingBoxes>();
    return Show(realBoxes.get());
  }

  void Leave() {
    window.reset();
    boxes.reset();
    realBoxes.reset();
    QDir::setCurrent(previousFolder);
    folder.reset();
    decimalMark = '.';
  }

  template <class Widget = QWidget>
  Widget* Control(const char* name) const {
    return window->findChild<Widget*>(QString::fromLatin1(name));
  }
  QLineEdit* Field(const char* name) const { return Control<QLineEdit>(name); }
  QAbstractButton* Button(const char* name) const { return Control<QAbstractButton>(name); }

  QByteArray Results(const QString& name = QStringLiteral("Results.pvl")) const {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  void Click(QWidget* target, ClickPath path) const {
    if (path == ClickPath::Widget) {
      QTest::mouseClick(target, Qt::LeftButton);
    } else {
      QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                        target->mapTo(window.get(), target->rect().center()));
    }
  }

  // A key pressed wherever the focus is, as the platform delivers it.
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
    QWidget* receiver = QApplication::focusWidget();
    QTest::keyClick(receiver != nullptr ? receiver : window.get(), key, modifiers);
  }

  // Keys and text through the window, the platform's own path (shortcut
  // map, then the focus widget).
  void WindowKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
    QTest::keyClick(window->windowHandle(), key, modifiers);
  }
  void WindowType(const QString& text) const {
    for (const QChar character : text) QTest::keyClick(window->windowHandle(), character.toLatin1());
  }

  // Clicks into the field through the window, selects everything with
  // Ctrl+A and types text over it.
  void WindowTypeInto(QLineEdit* field, const QString& text) const {
    Click(field, ClickPath::Window);
    WindowKey(Qt::Key_A, Qt::ControlModifier);
    WindowType(text);
  }

  // Another window takes the activation and gives it back, as when the user
  // switches to another application and returns. True when both windows
  // really became active in turn.
  bool ActivateAnotherWindowAndComeBack() const {
    QWidget other;
    other.show();
    other.activateWindow();
    if (!QTest::qWaitForWindowActive(&other)) return false;
    window->activateWindow();
    return QTest::qWaitForWindowActive(window.get());
  }

  // Clicks into the field (leaving the focused one) and types text over its
  // whole content.
  void TypeInto(QLineEdit* field, const QString& text) const {
    QTest::mouseClick(field, Qt::LeftButton);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
  }

  std::unique_ptr<QTemporaryDir> folder;
  QString previousFolder;
  std::unique_ptr<RecordingBoxes> boxes;
  std::unique_ptr<ClosingBoxes> realBoxes;
  std::unique_ptr<TFrmParvolane> window;

 private:
  bool Show(MessageBoxes* shown) {
    window = std::make_unique<TFrmParvolane>(shown);
    window->show();
    return QTest::qWaitForWindowActive(window.get());
  }
};

}  // namespace parvolane
