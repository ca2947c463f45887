// What the window tests of the Qt programs share: a message sink that records
// every box and answers every question, input box and dialog as the test set
// (as a user would, without a modal loop), and a wait that serves events.
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTest>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "qiv/qtcommon/messagesink.h"

namespace qiv::qtfixtures {

// Installed while it lives.
class TRecordingSink : public TMessageSink {
public:
  struct Box {
    QString kind, caption, text;  // kind: "information", "warning", "critical", "question", "input"
  };
  std::vector<Box> boxes;
  std::function<int(QDialog &)> answer;  // answers each dialog; none rejects it
  bool questionAnswer = true;
  std::deque<std::optional<QString>> inputs;  // the input boxes' answers in turn; nullopt or none cancels
  std::vector<QString> inputProposals;        // the texts the input boxes proposed
  QString directory;                          // the folder chosen; empty cancels
  std::vector<QString> directoryCaptions;

  TRecordingSink() { SetMessageSink(this); }
  ~TRecordingSink() override { SetMessageSink(nullptr); }

  void Information(QWidget *, const QString &caption, const QString &text) override
  {
    boxes.push_back({"information", caption, text});
  }
  void Warning(QWidget *, const QString &caption, const QString &text) override
  {
    boxes.push_back({"warning", caption, text});
  }
  void Critical(QWidget *, const QString &caption, const QString &text) override
  {
    boxes.push_back({"critical", caption, text});
  }
  int ExecDialog(QDialog &dialog) override { return answer ? answer(dialog) : int(QDialog::Rejected); }
  bool Question(QWidget *, const QString &caption, const QString &text) override
  {
    boxes.push_back({"question", caption, text});
    return questionAnswer;
  }
  bool InputQuery(QWidget *, const QString &caption, const QString &prompt, QString &value) override
  {
    boxes.push_back({"input", caption, prompt});
    inputProposals.push_back(value);
    if (inputs.empty())
      return false;
    const std::optional<QString> given = inputs.front();
    inputs.pop_front();
    if (!given)
      return false;
    value = *given;
    return true;
  }
  QString SelectDirectory(QWidget *, const QString &caption) override
  {
    directoryCaptions.push_back(caption);
    return directory;
  }

  // The texts of the boxes, in order.
  QStringList Texts() const
  {
    QStringList texts;
    for (const Box &box : boxes)
      texts << box.text;
    return texts;
  }
};

// Serves events until done() or the deadline; false on the deadline. The
// deadline only ends a test that would never pass: a loaded machine may take
// many seconds to list a folder.
inline bool WaitFor(const std::function<bool()> &done, int milliseconds = 60000)
{
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > milliseconds)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qWait(2);
  }
  return true;
}

}  // namespace qiv::qtfixtures
