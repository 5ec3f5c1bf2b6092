#include "ui/message_box.h"

#include <algorithm>

#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>
#include <QStringList>

namespace parvolane {
namespace {

// Qt places a dialog over the middle of its owner when it is first shown.
// These boxes go to the owner's screen instead: centred across it, with the
// free space above the box aboveShare of the free space left over (one half
// centres it; a third is the open-file dialog's place), clipped to the
// screen's top-left corner when the box is larger than the screen.
void PlaceOnScreen(QWidget* dialog, const QWidget* owner, double aboveShare) {
  const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  // The dialog has no frame yet; assume the owner's, as Qt itself does.
  // move() places a window by its frame's corner.
  QMargins frame;
  if (owner != nullptr) {
    const QWidget* ownerWindow = owner->window();
    const QRect outer = ownerWindow->frameGeometry();
    const QRect inner = ownerWindow->geometry();
    frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                     outer.bottom() - inner.bottom());
  }
  const QSize outerSize = dialog->size().grownBy(frame);
  const int left = area.x() + std::max(0, (area.width() - outerSize.width()) / 2);
  const int top = area.y() + std::max(0, static_cast<int>((area.height() - outerSize.height()) * aboveShare));
  dialog->move(left, top);
}

constexpr double Centred = 1.0 / 2;
// Above the dialog half the free space below it.
constexpr double UpperThird = 1.0 / 3;

// The box lays itself out in its own showEvent, so its size is known only
// after it; the window is mapped after showEvent, so moving here does not
// show it first at Qt's place.
class ScreenCentredBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    if (!event->spontaneous()) PlaceOnScreen(this, parentWidget(), Centred);
  }
};

// A native dialog, where the platform has one, is placed by the platform.
class UpperThirdFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

 protected:
  void showEvent(QShowEvent* event) override {
    QFileDialog::showEvent(event);
    if (!event->spontaneous()) PlaceOnScreen(this, parentWidget(), UpperThird);
  }
};

void ShowBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text) {
  ScreenCentredBox box(icon, caption, text, QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.exec();
  if (owner != nullptr) owner->window()->activateWindow();
}

}  // namespace

void QtMessageBoxes::ShowMessage(QWidget* owner, const QString& caption, const QString& text) {
  ShowBox(owner, QMessageBox::NoIcon, caption, text);
}

void QtMessageBoxes::ShowError(QWidget* owner, const QString& caption, const QString& text) {
  ShowBox(owner, QMessageBox::Critical, caption, text);
}

QString QtMessageBoxes::ChooseFile(QWidget* owner, const QString& fileName) {
  UpperThirdFileDialog dialog(owner);
  // An open dialog that accepts names of files that do not exist yet: the
  // chosen name may be a new results file.
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QStringLiteral("pvl (*.pvl)"));
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setSizeGripEnabled(true);
  if (!fileName.isEmpty()) dialog.selectFile(fileName);
  QString chosen = fileName;
  if (dialog.exec() == QDialog::Accepted) {
    const QStringList files = dialog.selectedFiles();
    if (!files.isEmpty()) chosen = files.first();
  }
  if (owner != nullptr) owner->window()->activateWindow();
  return chosen;
}

}  // namespace parvolane
