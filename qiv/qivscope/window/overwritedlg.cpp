/*
 * Builds the modal question shown before an existing file is replaced. Each of its four buttons
 * closes it with its own result code (mrYes, mrNo, mrYesToAll or mrCancel), which exec returns to
 * the caller.
 */
#include "qiv/qivscope/window/overwritedlg.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace qiv {

TOverwriteDialog::TOverwriteDialog(QWidget *parent) : QDialog(parent)
{
  setWindowTitle("Confirm file replace");
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("The specified file already exists, overwrite?", this));
  LabelText = new QLabel(this);
  LabelText->setTextFormat(Qt::PlainText);
  layout->addWidget(LabelText);
  auto *buttons = new QHBoxLayout;
  YesBtn = new QPushButton("Yes", this);
  NoBtn = new QPushButton("No", this);
  BtnYesToAll = new QPushButton("Yes to all", this);
  CancelBtn = new QPushButton("Cancel", this);
  YesBtn->setDefault(true);
  for (auto [button, result] : {std::pair{YesBtn, mrYes}, std::pair{NoBtn, mrNo},
                                std::pair{BtnYesToAll, mrYesToAll}, std::pair{CancelBtn, mrCancel}}) {
    buttons->addWidget(button);
    // The binding is copied into a named capture because a structured binding cannot be captured
    // directly before C++20.
    connect(button, &QPushButton::clicked, this, [this, result = result] { done(result); });
  }
  layout->addLayout(buttons);
  // Sizing first gives rect its final size, so the centring below uses it.
  adjustSize();
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TOverwriteDialog::reject() { done(mrCancel); }

}  // namespace qiv
