// The structure viewer's main window: opens a file, builds its document tree
// with the first builder that recognises it, shows the tree, and for the
// selected node its attributes or its bytes in a hexadecimal view, from which
// the selection is copied as text or as hexadecimal digits.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QString>
#include <memory>

#include "pasdom/dom.h"
#include "qiv/qivtree/treeopen.h"

class QAction;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace qiv {

class THexView;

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
  // document is freed, then fileName is read. Open failures and errors while
  // building end in a message box and an empty tree.
  void OpenFile(const QString &fileName);

  TDOMDocument *RootNode = nullptr;          // the document shown
  std::unique_ptr<TBlockReader> ValidReader;  // the builder that owns it

  QTreeWidget *MainTreeView;
  QLabel *LabelNodeType;
  QLineEdit *EditNodeType;
  QWidget *AttributePanel;
  QTableWidget *AttributeEditor;
  THexView *HexEditor;
  QLabel *StatusPanel0;
  QLabel *StatusPanel1;
  QAction *ActionOpen;
  QAction *ActionExit;
  QAction *ActionCopyText;
  QAction *ActionCopyHex;
  QAction *ActionAbout;

public slots:
  void ActionOpenExecute();
  void MainTreeViewChange(QTreeWidgetItem *node);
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
  void CloseDocument();
  void ShowDocument(const TOpenedTree &tree, const QString &fileName);
  // Adds a tree item for every descendant of node below item, walking
  // without recursion.
  void AddAllNodes(TDOMNode *node, QTreeWidgetItem *item);
  void ShowAttributes(TDOMNode *node);
  void ShowBytes(TDOMNode *node);
};

// The document node a tree item shows.
TDOMNode *NodeOfItem(const QTreeWidgetItem *item);

}  // namespace qiv
