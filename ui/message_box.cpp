#include "ui/message_box.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace parvolane {
namespace {

void ShowBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text) {
  QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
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
  QFileDialog dialog(owner);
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
