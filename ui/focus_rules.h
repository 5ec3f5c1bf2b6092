#pragma once

// The form layer: what the window's handlers expect from their toolkit and
// Qt does differently.
//
// - Every handler runs inside Form::Handler's wrapper: an error leaving it is
//   shown by the error display and goes no further, so an exit handler run
//   by setEnabled(false), or the activation routine run by the first focus
//   move, lets the code that triggered it carry on.
// - An Edit gets its OnExit when the focus really leaves it for another
//   control of the window, after Qt's own focus-out work and before the new
//   control is entered; a refocus inside OnExit keeps the target from being
//   entered. Leaving the window (boxes, other programs, menus) is no exit.
// - A mouse press on a button that does not hold the focus once the focus
//   move has finished is dropped, so a rejected field swallows the click.
// - Alt+letter (also with Shift) clicks the button whose caption marks that
//   letter, at once and without moving the focus; so does the plain letter
//   while a button or radio button has the focus.
// - Disabling the focused control leaves the window without a focus control
//   and sends the control its exit while it already counts as disabled, also
//   while the window is not active (right after a modal box, before its
//   queued re-activation); FocusControl into a disabled or hidden control
//   raises FocusError.
// - A RadioButton is a Tab stop only while checked, runs OnClick when it
//   becomes checked, and can be unchecked even as the last of its pair.

#include <functional>
#include <memory>
#include <string_view>

#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QString>

#include "core/errors.h"

class QScrollArea;

namespace parvolane {

class MessageBoxes;

// "Impossible de focaliser une fenêtre désactivée ou invisible".
class FocusError : public Error {
 public:
  FocusError();
};

// Returns the application title for an executable: its last path component,
// cut at the first ".", every character after the first lower-cased.
//   "/usr/bin/parvolane" -> "parvolane"     "PrjParvolane.exe" -> "Prjparvolane"
QString ApplicationTitle(const QString& executablePath);

// The main window of the program: the client area scrolls when the window
// is smaller than the controls, the first show centres it on the primary
// screen, the first activation runs onActivate before any control is entered.
class Form : public QMainWindow {
 public:
  // boxes: the dialogs to use; null means the real Qt ones.
  explicit Form(MessageBoxes* boxes, QWidget* parent = nullptr);
  ~Form() override;

  // The parent for the controls, inside the scrolling area.
  QWidget* client() const noexcept { return clientArea; }
  const QString& title() const noexcept { return applicationTitle; }

  // Wraps a handler of Derived so that no error leaves it.
  template <class Derived>
  std::function<void()> Handler(void (Derived::*method)()) {
    auto* self = static_cast<Derived*>(this);
    return [this, self, method] { Guarded([self, method] { (self->*method)(); }); };
  }
  void Guarded(const std::function<void()>& handler);

  // Runs once, at the first activation of the window.
  void setOnActivate(std::function<void()> handler) { onActivate = std::move(handler); }

  // The outer size the window is laid out for; the client area is grown to
  // cover every control after they are placed.
  void SetOuterSize(int width, int height);
  void FitClientToControls();

  void ShowMessage(std::string_view text);
  void ShowError(std::string_view message);
  QString ChooseFile(const QString& fileName);
  void FocusControl(QWidget* control);
  void BringToFront();

  // The focus record: the control that was really entered. Enter returns
  // whether control is newly entered, Leave whether it was the entered one.
  bool Enter(QWidget* control);
  bool Leave(QWidget* control);

  void setVisible(bool visible) override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  QAbstractButton* AcceleratorTarget(int key) const;

  std::unique_ptr<MessageBoxes> ownBoxes;
  MessageBoxes& boxes;
  QString applicationTitle;
  QScrollArea* scrollArea;
  QWidget* clientArea;
  QWidget* enteredControl = nullptr;
  std::function<void()> onActivate;
  bool activated = false;
  bool placed = false;
  int outerWidth = 0;
  int outerHeight = 0;
};

// An edit field with the OnExit notification; it selects its whole text
// whenever it is entered other than by a mouse click.
class Edit : public QLineEdit {
 public:
  Edit(Form& form, const QString& text, QWidget* parent);
  std::function<void()> OnExit;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Exit();
  Form& form;
};

// A push button: Enter or Space clicks it when focused; its "&" letter is
// handled by the Form, never by Qt's delayed mnemonic click.
class PushButton : public QPushButton {
 public:
  PushButton(Form& form, const QString& text, QWidget* parent);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  Form& form;
};

class RadioButton : public QRadioButton {
 public:
  RadioButton(Form& form, const QString& text, QWidget* parent);
  // Runs whenever the button becomes checked, by the user or by SetChecked.
  std::function<void()> OnClick;
  void SetChecked(bool checked);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void FixTabStops();
  Form& form;
};

}  // namespace parvolane
