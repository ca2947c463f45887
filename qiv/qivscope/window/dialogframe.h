// The frame of the explorer's tabbed dialogs: the pages above a row of OK
// (the default, accepts), Cancel (rejects) and a Help button that stays
// disabled, as the explorer has no help.
#pragma once

class QDialog;
class QPushButton;
class QTabWidget;

namespace qiv {

struct TDialogButtons {
  QPushButton *OK, *Cancel, *Help;
};

// Lays out pages and the button row in dialog, whose buttons it returns.
TDialogButtons FrameTabbedDialog(QDialog &dialog, QTabWidget *pages);

}  // namespace qiv
