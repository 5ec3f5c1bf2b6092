#include "ui/focus_rules.h"

#include <algorithm>
#include <exception>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

#include "core/number_text.h"
#include "ui/message_box.h"

namespace parvolane {

FocusError::FocusError() : Error("Impossible de focaliser une fenêtre désactivée ou invisible") {}

QString ApplicationTitle(const QString& executablePath) {
  QString name = QFileInfo(executablePath).fileName();
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  if (name.size() > 1) name = name.left(1) + name.mid(1).toLower();
  return name;
}

Form::Form(MessageBoxes* boxes, QWidget* parent)
    : QMainWindow(parent),
      ownBoxes(boxes == nullptr ? std::make_unique<QtMessageBoxes>() : nullptr),
      boxes(boxes == nullptr ? *ownBoxes : *boxes),
      applicationTitle(ApplicationTitle(QCoreApplication::applicationFilePath())),
      scrollArea(new QScrollArea(this)),
      clientArea(new QWidget) {
  // The regional separator as the user has it now; Linux announces no
  // change, but a LocaleChange event re-reads it (see event()).
  decimalMark = ReadRegionalDecimalMark();

  // The scrolling area is no stop of its own on the way from control to
  // control, and its scroll bars take no focus either.
  scrollArea->setFocusPolicy(Qt::NoFocus);
  scrollArea->horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
  scrollArea->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
  scrollArea->setFrameShape(QFrame::NoFrame);
  scrollArea->setWidgetResizable(true);
  scrollArea->setWidget(clientArea);
  setCentralWidget(scrollArea);

  qApp->installEventFilter(this);
}

Form::~Form() { qApp->removeEventFilter(this); }

void Form::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    // The box shows the message alone (DescribeError's text, never another
    // library's), as the window's error display always has.
    ErrorWording wording;
    wording.request = "the steps";
    ShowError(DescribeError(std::current_exception(), wording).text);
  }
}

void Form::SetOuterSize(int width, int height) {
  outerWidth = width;
  outerHeight = height;
  // The classic frame the layout was made for: a 4-pixel sizing border on
  // every side and a 19-pixel title bar; the menu bar is inside the window.
  resize(width - 2 * 4, height - 2 * 4 - 19);
}

void Form::FitClientToControls() {
  const QRect controls = clientArea->childrenRect();
  clientArea->setMinimumSize(controls.right() + 1, controls.bottom() + 1);
}

void Form::ShowMessage(std::string_view text) {
  boxes.ShowMessage(this, applicationTitle, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void Form::ShowError(std::string_view message) {
  const std::string text = ErrorDisplayText(message);
  boxes.ShowError(this, applicationTitle, QString::fromStdString(text));
}

QString Form::ChooseFile(const QString& fileName) { return boxes.ChooseFile(this, fileName); }

void Form::FocusControl(QWidget* control) {
  if (focusWidget() == control) return;
  // Qt ignores a focus request into a disabled or hidden control; the
  // handlers are written for a toolkit that reports it.
  if (!control->isEnabled() || !control->isVisible()) throw FocusError();
  control->setFocus(Qt::OtherFocusReason);
}

void Form::BringToFront() {
  show();
  raise();
  activateWindow();
}

bool Form::Enter(QWidget* control) {
  if (enteredControl == control) return false;
  enteredControl = control;
  return true;
}

bool Form::Leave(QWidget* control) {
  if (enteredControl != control) return false;
  enteredControl = nullptr;
  return true;
}

void Form::setVisible(bool visible) {
  const bool firstShow = visible && !placed;
  if (firstShow) {
    placed = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->geometry();
      move(area.x() + std::max(0, (area.width() - outerWidth) / 2),
           area.y() + std::max(0, (area.height() - outerHeight) / 2));
    }
  }
  QMainWindow::setVisible(visible);
  // Without a window manager nobody else activates a new window.
  if (firstShow) activateWindow();
}

bool Form::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::WindowActivate:
      // Qt sends this before it gives the first control the focus, so the
      // activation routine runs before TxtAlpha is entered.
      if (!activated) {
        activated = true;
        if (onActivate) onActivate();
      }
      break;
    case QEvent::LocaleChange:
      decimalMark = ReadRegionalDecimalMark();
      break;
    default:
      break;
  }
  return QMainWindow::event(event);
}

bool Form::focusNextPrevChild(bool next) {
  // Qt moves the focus on to the next control when the focused one is
  // disabled; here the window keeps no focus control instead.
  if (const QWidget* focused = focusWidget(); focused != nullptr && !focused->isEnabled()) return false;
  return QMainWindow::focusNextPrevChild(next);
}

QAbstractButton* Form::AcceleratorTarget(int key) const {
  const QKeySequence accelerator(QKeyCombination(Qt::AltModifier, static_cast<Qt::Key>(key)));
  for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
    if (button->isEnabled() && button->isVisible() && QKeySequence::mnemonic(button->text()) == accelerator) {
      return button;
    }
  }
  return nullptr;
}

bool Form::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      if (watched == windowHandle()) {
        // A press can reach an inactive window before its queued activation;
        // activating now lets the focus move, and the exit of the field being
        // left, happen before the press goes on.
        if (!isActiveWindow()) QApplication::setActiveWindow(this);
        break;
      }
      // Qt has already moved the focus (and run the exit of the field left)
      // when the filters see the press: drop it when the button did not
      // keep the focus.
      const auto* button = qobject_cast<QAbstractButton*>(watched);
      if (button != nullptr && button->window() == this && (button->focusPolicy() & Qt::ClickFocus) &&
          focusWidget() != button) {
        return true;
      }
      break;
    }
    case QEvent::KeyPress: {
      const auto* receiver = qobject_cast<QWidget*>(watched);
      if (receiver == nullptr || receiver->window() != this) break;
      const auto* key = static_cast<QKeyEvent*>(event);
      const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
      const bool withAlt = modifiers == Qt::AltModifier || modifiers == (Qt::AltModifier | Qt::ShiftModifier);
      // Buttons take no typed characters, so a plain letter is their
      // accelerator; in an edit it is typed.
      const bool onButton = (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) &&
                            qobject_cast<const QAbstractButton*>(receiver) != nullptr;
      if (withAlt || onButton) {
        if (QAbstractButton* target = AcceleratorTarget(key->key())) {
          target->click();
          return true;
        }
      }
      break;
    }
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}

Edit::Edit(Form& form, const QString& text, QWidget* parent) : QLineEdit(text, parent), form(form) {}

void Edit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (form.Enter(this) && event->reason() != Qt::MouseFocusReason) selectAll();
}

void Edit::focusOutEvent(QFocusEvent* event) {
  // Qt's own focus-out work (deselecting, stopping the caret) comes first,
  // so that it cannot undo a refocus made by the exit handler.
  QLineEdit::focusOutEvent(event);
  switch (event->reason()) {
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
      return;  // the focus leaves the window, not the control
    default:
      break;
  }
  Exit();
}

void Edit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  // Qt sends the disabled focus control its focus-out only while the window
  // is active. Right after a modal box has closed the window's re-activation
  // is still queued by the platform (Go disables the field it was started
  // from just then), and Qt merely drops the window's focus child: the field
  // is left all the same, so it gets its exit here, already disabled.
  if (event->type() == QEvent::EnabledChange && !isEnabled()) Exit();
}

void Edit::Exit() {
  // A refocus inside another field's exit sends this control a focus-out
  // although it was never entered: no exit for it. The record also keeps a
  // field that got its exit by focus-out from getting a second one.
  if (form.Leave(this) && OnExit) OnExit();
}

PushButton::PushButton(Form& form, const QString& text, QWidget* parent) : QPushButton(text, parent), form(form) {
  // setText registers Qt's mnemonic, which clicks 100 ms later from a timer;
  // the Form clicks at once instead.
  setShortcut(QKeySequence());
  setAutoDefault(true);
}

void PushButton::focusInEvent(QFocusEvent* event) {
  QPushButton::focusInEvent(event);
  form.Enter(this);
}

void PushButton::focusOutEvent(QFocusEvent* event) {
  QPushButton::focusOutEvent(event);
  if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason &&
      event->reason() != Qt::MenuBarFocusReason) {
    form.Leave(this);
  }
}

RadioButton::RadioButton(Form& form, const QString& text, QWidget* parent) : QRadioButton(text, parent), form(form) {
  setShortcut(QKeySequence());
  setFocusPolicy(Qt::ClickFocus);
  connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
    FixTabStops();
    if (checked && OnClick) OnClick();
  });
}

void RadioButton::SetChecked(bool checked) {
  if (checked || !isChecked()) {
    setChecked(checked);
    return;
  }
  // An exclusive button refuses to uncheck the last checked one of its pair.
  setAutoExclusive(false);
  setChecked(false);
  setAutoExclusive(true);
}

void RadioButton::focusInEvent(QFocusEvent* event) {
  // QAbstractButton::focusInEvent makes this button the Tab stop of its
  // pair whatever the check marks say; set them back afterwards.
  QRadioButton::focusInEvent(event);
  FixTabStops();
  form.Enter(this);
}

void RadioButton::focusOutEvent(QFocusEvent* event) {
  QRadioButton::focusOutEvent(event);
  if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason &&
      event->reason() != Qt::MenuBarFocusReason) {
    form.Leave(this);
  }
}

void RadioButton::FixTabStops() {
  if (parentWidget() == nullptr) return;
  for (QRadioButton* button : parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
    button->setFocusPolicy(button->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

}  // namespace parvolane
