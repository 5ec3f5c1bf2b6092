#pragma once

// Every modal box the window shows, behind one interface so that tests can
// record them instead. Each call returns once the user has closed the box.

#include <QString>

class QWidget;

namespace parvolane {

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;

  // The message box: caption, no icon, one "OK" that is both the default
  // and the cancel button, the text shown as given (line feeds start lines),
  // centred on the owner's screen (not over the owner).
  virtual void ShowMessage(QWidget* owner, const QString& caption, const QString& text) = 0;

  // The error display: as the message box, with the stop icon; text is the
  // final text, its "." already added.
  virtual void ShowError(QWidget* owner, const QString& caption, const QString& text) = 0;

  // The open-file dialog with the single file type "pvl" (*.pvl), opened on
  // fileName; any name may be typed, existing or not, without an overwrite
  // prompt and without an added extension. It is centred across the owner's
  // screen, with half as much free space above it as below. Returns the
  // full path confirmed, or fileName unchanged when the dialog is cancelled
  // or cannot be shown.
  virtual QString ChooseFile(QWidget* owner, const QString& fileName) = 0;
};

// The real boxes: QMessageBox and QFileDialog. Without a window manager the
// owner's window is not activated again when a box closes, so they do it.
class QtMessageBoxes : public MessageBoxes {
 public:
  void ShowMessage(QWidget* owner, const QString& caption, const QString& text) override;
  void ShowError(QWidget* owner, const QString& caption, const QString& text) override;
  QString ChooseFile(QWidget* owner, const QString& fileName) override;
};

}  // namespace parvolane
