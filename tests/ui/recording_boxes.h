#pragma once

// Two stand-ins for the window's boxes. RecordingBoxes records every box and
// returns at once, answering the open-file dialog from a script. ClosingBoxes
// shows the real Qt boxes, so the window loses and regains the activation as
// with a user, and closes each by the key a user would press once it is up.

#include <functional>
#include <vector>

#include <QApplication>
#include <QQueue>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "ui/message_box.h"

namespace parvolane {

struct RecordedBox {
  enum class Kind { Message, Error, OpenDialog };
  Kind kind;
  QString caption;
  QString text;  // for the open-file dialog: the FileName it was opened on
  QRect frame;   // where a real box appeared, frame included; null otherwise
};

class BoxLog {
 public:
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
  // Every box in order, "M:" for a message, "E:" for an error, "D:" for the
  // open-file dialog, then its text.
  QStringList Sequence() const {
    QStringList sequence;
    for (const RecordedBox& box : boxes) {
      const char* kind = box.kind == RecordedBox::Kind::Message ? "M:"
                         : box.kind == RecordedBox::Kind::Error ? "E:"
                                                                : "D:";
      sequence << QString::fromLatin1(kind) + box.text;
    }
    return sequence;
  }

  std::vector<RecordedBox> boxes;
};

class RecordingBoxes : public MessageBoxes, public BoxLog {
 public:
  void ShowMessage(QWidget* /*owner*/, const QString& caption, const QString& text) override {
    boxes.push_back({RecordedBox::Kind::Message, caption, text, QRect()});
    WhileShown();
  }
  void ShowError(QWidget* /*owner*/, const QString& caption, const QString& text) override {
    boxes.push_back({RecordedBox::Kind::Error, caption, text, QRect()});
    WhileShown();
  }
  // Answers with the next scripted reply; an empty queue cancels.
  QString ChooseFile(QWidget* /*owner*/, const QString& fileName) override {
    boxes.push_back({RecordedBox::Kind::OpenDialog, QString(), fileName, QRect()});
    if (replies.isEmpty()) return fileName;
    const QString reply = replies.dequeue();
    return reply.isNull() ? fileName : reply;
  }

  // Confirmed names for the open-file dialog; a null QString cancels.
  QQueue<QString> replies;
  // Runs while a box is "open", to look at the window at that moment.
  std::function<void()> whileShown;

 private:
  void WhileShown() {
    if (whileShown) whileShown();
  }
};

class ClosingBoxes : public QtMessageBoxes, public BoxLog {
 public:
  void ShowMessage(QWidget* owner, const QString& caption, const QString& text) override {
    CloseWhenUp(RecordedBox::Kind::Message, caption, text, Qt::Key_Return);
    QtMessageBoxes::ShowMessage(owner, caption, text);
  }
  void ShowError(QWidget* owner, const QString& caption, const QString& text) override {
    CloseWhenUp(RecordedBox::Kind::Error, caption, text, Qt::Key_Return);
    QtMessageBoxes::ShowError(owner, caption, text);
  }
  // Cancels the dialog with Escape.
  QString ChooseFile(QWidget* owner, const QString& fileName) override {
    CloseWhenUp(RecordedBox::Kind::OpenDialog, QString(), fileName, Qt::Key_Escape);
    return QtMessageBoxes::ChooseFile(owner, fileName);
  }

 private:
  // Records the box, then waits inside its modal loop until it is shown and
  // active, notes where it is and sends the key through its window, as the
  // platform delivers a key press.
  void CloseWhenUp(RecordedBox::Kind kind, const QString& caption, const QString& text, Qt::Key key) {
    const std::size_t index = boxes.size();
    boxes.push_back({kind, caption, text, QRect()});
    // Owned here, so that a box that never comes up leaves no poll behind
    // for the next test.
    auto* poll = new QTimer(&polls);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [this, poll, index, key] {
      QWidget* box = QApplication::activeModalWidget();
      if (box == nullptr || !box->isVisible() || !box->isActiveWindow() || box->windowHandle() == nullptr) return;
      poll->stop();
      poll->deleteLater();
      boxes[index].frame = box->frameGeometry();
      QTest::keyClick(box->windowHandle(), key);
    });
    poll->start();
  }

  QObject polls;
};

}  // namespace parvolane
