// The structure viewer's main window: opens a file, builds its document tree
// with the first builder that recognises it, shows the tree, and for the
// selected node its attributes or its bytes in a hexadecimal view, from which
// the selection is copied as text or as hexadecimal digits.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QModelIndex>
#include <QString>
#include <QWidget>
#include <memory>

#include "qiv/qivtree/treeopen.h"

class QAction;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTreeView;

namespace qiv {

class THexView;
class TTreeModel;

// A panel of the status bar: its text on one line, elided in the middle (at a
// character boundary) when the panel is narrower, whole in its tooltip.
class TStatusPanel : public QWidget {
  Q_OBJECT

public:
  // minWidth: the panel is never narrower.
  explicit TStatusPanel(int minWidth, QWidget *parent = nullptr);

  void setText(const QString &text);
  QString text() const { return text_; }
  // What is painted.
  QString shownText() const;
  // As wide as the text, and at least minWidth.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  int minWidth_;
  QString text_;
};

class TAboutBox : public QDialog {
  Q_OBJECT

public:
  explicit TAboutBox(QWidget *parent = nullptr);
};

class TMainForm : public QMainWindow {
  Q_OBJECT

public:
  explicit TMainForm(QWidget *parent = nullptr);
  ~TMainForm() override;

  // Everything of the open command after the file dialog: the previous
  // document is closed, then fileName is read. A file that gives no tree, and
  // an error while building, end in a message box that says why, the reason
  // in the status bar and empty views.
  void OpenFile(const QString &fileName);

  // The tree shown, which owns the builder and the file's stream; null when
  // no document is open.
  std::unique_ptr<TDocumentTree> ValidReader;
  TTreeNode *RootNode = nullptr;  // its document node

  QTreeView *MainTreeView;
  TTreeModel *TreeModel;
  QLabel *LabelNodeType;
  QLineEdit *EditNodeType;
  QWidget *AttributePanel;
  QTableWidget *AttributeEditor;
  THexView *HexEditor;
  TStatusPanel *StatusPanel0;
  TStatusPanel *StatusPanel1;
  QAction *ActionOpen;
  QAction *ActionExit;
  QAction *ActionCopyText;
  QAction *ActionCopyHex;
  QAction *ActionAbout;

public slots:
  void ActionOpenExecute();
  void MainTreeViewChange(const QModelIndex &index);
  void ActionCopyHexExecute();
  void ActionCopyTextExecute();
  void ActionCopyUpdate();
  void ActionAboutExecute();

protected:
  // A modal message box with an OK button; tests replace it.
  virtual void ShowMessage(const QString &caption, const QString &text);

private:
  void BuildWindow();
  void BuildMenus();
  // Frees the document and empties every view; the copy commands go off.
  void CloseDocument();
  // Why fileName gave no tree, in the status bar and a message box.
  void ReportFailure(const QString &fileName, const QString &reason, const QString &message);
  void ShowDocument(std::unique_ptr<TDocumentTree> tree, const QString &fileName);
  // Widens the tree's column so that the children of index, now shown, can
  // be read whole; the tree then scrolls sideways.
  void FitColumnToChildren(const QModelIndex &index);
  void FitColumnTo(const QModelIndex &index);
  void ShowAttributes(const TTreeNode &node);
  void ShowBytes(const TTreeNode &node);
  void ShowNothing();
};

}  // namespace qiv
