#pragma once

// Stands in for the real message boxes: records every box, returns at once,
// and answers the open-file dialog from a script.

#include <functional>
#include <vector>

#include <QQueue>
#include <QString>

#include "ui/message_box.h"

namespace parvolane {

struct RecordedBox {
  enum class Kind { Message, Error, OpenDialog };
  Kind kind;
  QString caption;
  QString text;  // for the open-file dialog: the FileName it was opened on
};

class RecordingBoxes : public MessageBoxes {
 public:
  void ShowMessage(QWidget* /*owner*/, const QString& caption, const QString& text) override {
    boxes.push_back({RecordedBox::Kind::Message, caption, text});
    WhileShown();
  }
  void ShowError(QWidget* /*owner*/, const QString& caption, const QString& text) override {
    boxes.push_back({RecordedBox::Kind::Error, caption, text});
    WhileShown();
  }
  // Answers with the next scripted reply; an empty queue cancels.
  QString ChooseFile(QWidget* /*owner*/, const QString& fileName) override {
    boxes.push_back({RecordedBox::Kind::OpenDialog, QString(), fileName});
    if (replies.isEmpty()) return fileName;
    const QString reply = replies.dequeue();
    return reply.isNull() ? fileName : reply;
  }

  // The texts of the boxes of one kind, in order.
  QStringList Texts(RecordedBox::Kind kind) const {
    QStringList texts;
    for (const RecordedBox& box : boxes) {
      if (box.kind == kind) texts << box.text;
    }
    return texts;
  }
  QStringList Messages() const { return Texts(RecordedBox::Kind::Message); }
  QStringList Errors() const { return Texts(RecordedBox::Kind::Error); }

  std::vector<RecordedBox> boxes;
  // Confirmed names for the open-file dialog; a null QString cancels.
  QQueue<QString> replies;
  // Runs while a box is "open", to look at the window at that moment.
  std::function<void()> whileShown;

 private:
  void WhileShown() {
    if (whileShown) whileShown();
  }
};

}  // namespace parvolane
