#include "qiv/qivtree/window/formview.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>
#include <utility>
#include <vector>

#include "common/objects.h"
#include "qiv/qivtree/treebuilders.h"
#include "qiv/qivtree/window/hexview.h"

namespace qiv {

namespace {

constexpr int kNodeRole = Qt::UserRole;

const char *const kOpenFilter =
    "All files (*.*);;"
    "IFF files (*.LBM *.ILBM *.IFF *.AIFF *.AIF *.AIFC *.8SVX *.LWO *.LWOB *.ANIM *.TDDD);;"
    "RIFF Files (*.WAV *.AVI *.NIF *.RIFF *.RIF *.RMI);;"
    "PNG Files (*.PNG);;"
    "TIFF Files (*.TIF *.TIFF);;"
    "JPEG Files (*.JPG *.JPEG *.JPE);;"
    "XML Files (*.XML);;"
    "OLE Files (*.DOC *.OLE *.VSD *.XLS *.PPT);;"
    "ASF Files (*.WMA *.WMV *.ASF);;"
    "Flash Files (*.SWF);;"
    "ID3 Files (*.ID3);;"
    "OGG Streams (*.OGG)";

QTreeWidgetItem *NewItem(TDOMNode *node, const QString &text)
{
  auto *item = new QTreeWidgetItem(QStringList{text});
  item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
  return item;
}

}  // namespace

TDOMNode *NodeOfItem(const QTreeWidgetItem *item)
{
  return item == nullptr ? nullptr : reinterpret_cast<TDOMNode *>(item->data(0, kNodeRole).value<quintptr>());
}

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent)
{
  setWindowTitle("About");
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Qivtree/Editor"));
  layout->addWidget(new QLabel("Version 1.0.2"));
  layout->addWidget(new QLabel("Permits viewing the hierarchy of different file formats."));
  auto *ok = new QPushButton("OK");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignCenter);
}

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent)
{
  setWindowTitle("Qivtree");
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  QFont font("Courier");
  font.setStyleHint(QFont::Monospace);
  setFont(font);
  BuildWindow();
  BuildMenus();
  ActionCopyUpdate();
}

TMainForm::~TMainForm() = default;

void TMainForm::BuildWindow()
{
  StatusPanel0 = new QLabel;
  StatusPanel0->setFixedWidth(650);
  StatusPanel1 = new QLabel;
  StatusPanel1->setFixedWidth(50);
  statusBar()->addWidget(StatusPanel0);
  statusBar()->addWidget(StatusPanel1);

  auto *client = new QWidget;
  client->setFixedSize(769, 447 - statusBar()->sizeHint().height());
  setCentralWidget(client);

  MainTreeView = new QTreeWidget(client);
  MainTreeView->setGeometry(8, 8, 177, 409);
  MainTreeView->setHeaderHidden(true);
  MainTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(MainTreeView, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem *current, QTreeWidgetItem *) { MainTreeViewChange(current); });

  LabelNodeType = new QLabel("Node type:", client);
  LabelNodeType->setGeometry(192, 12, 90, 21);
  EditNodeType = new QLineEdit(client);
  EditNodeType->setGeometry(288, 8, 473, 21);
  EditNodeType->setReadOnly(true);

  const QRect viewArea(192, 48, 569, 369);
  AttributePanel = new QWidget(client);
  AttributePanel->setGeometry(viewArea);
  AttributeEditor = new QTableWidget(0, 2, AttributePanel);
  AttributeEditor->setGeometry(0, 0, viewArea.width(), viewArea.height());
  AttributeEditor->setHorizontalHeaderLabels({"Attribute", "Value"});
  AttributeEditor->setColumnWidth(0, 150);
  AttributeEditor->setColumnWidth(1, 413);
  AttributeEditor->verticalHeader()->hide();
  AttributeEditor->setEditTriggers(QAbstractItemView::NoEditTriggers);

  HexEditor = new THexView(client);
  HexEditor->setGeometry(viewArea);
  HexEditor->hide();
  HexEditor->setEnabled(false);
  connect(HexEditor, &THexView::SelectionChanged, this, &TMainForm::ActionCopyUpdate);
}

void TMainForm::BuildMenus()
{
  ActionOpen = new QAction("Open", this);
  ActionExit = new QAction("Exit", this);
  ActionCopyText = new QAction("Copy as Text", this);
  ActionCopyText->setStatusTip("Copy selection as text");
  ActionCopyText->setToolTip("Copy selection as text");
  ActionCopyHex = new QAction("Copy As Hex", this);
  ActionCopyHex->setStatusTip("Copy the selection as hex data");
  ActionCopyHex->setToolTip("Copy the selection as hex data");
  ActionCopyHex->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  ActionAbout = new QAction("About", this);

  QMenu *file = menuBar()->addMenu("File");
  file->addAction(ActionOpen);
  file->addSeparator();
  file->addAction(ActionExit);
  QMenu *edit = menuBar()->addMenu("Edit");
  edit->addAction(ActionCopyText);
  edit->addAction(ActionCopyHex);
  menuBar()->addMenu("Help")->addAction(ActionAbout);

  connect(ActionOpen, &QAction::triggered, this, &TMainForm::ActionOpenExecute);
  connect(ActionExit, &QAction::triggered, this, &QWidget::close);
  connect(ActionCopyText, &QAction::triggered, this, &TMainForm::ActionCopyTextExecute);
  connect(ActionCopyHex, &QAction::triggered, this, &TMainForm::ActionCopyHexExecute);
  connect(ActionAbout, &QAction::triggered, this, &TMainForm::ActionAboutExecute);
}

void TMainForm::CloseDocument()
{
  MainTreeView->clear();
  RootNode = nullptr;
  ValidReader.reset();
}

void TMainForm::ActionOpenExecute()
{
  CloseDocument();
  const QString fileName = QFileDialog::getOpenFileName(this, QString(), QString(), kOpenFilter);
  if (!fileName.isEmpty())
    OpenFile(fileName);
}

void TMainForm::OpenFile(const QString &fileName)
{
  CloseDocument();
  TOpenedTree tree;
  try {
    TBufStream stream(fileName.toStdString(), stOpenRead, 8192);
    tree = BuildDocumentTree(stream);
  } catch (const EDOMException &e) {
    // The builder and its partial tree are gone with the exception.
    ShowMessage("Error", QString("The document tree refused a node (DOM error %1).").arg(e.code));
    return;
  } catch (const std::exception &e) {
    ShowMessage("Error", QString("The file could not be read: %1").arg(QString::fromUtf8(e.what())));
    return;
  }
  if (tree.reader == nullptr) {
    ShowMessage("Error", "Unsupported file type.");
    return;
  }
  ShowDocument(tree, fileName);
  ValidReader = std::move(tree.reader);
}

void TMainForm::ShowDocument(const TOpenedTree &tree, const QString &fileName)
{
  RootNode = tree.root;
  StatusPanel0->setText("Opened " + fileName);
  StatusPanel1->setText(tree.malformed ? "MALFORMED" : "OK");
  QTreeWidgetItem *top = NewItem(tree.root, QString::fromStdString(tree.label));
  MainTreeView->addTopLevelItem(top);
  AddAllNodes(tree.root, top);
}

void TMainForm::AddAllNodes(TDOMNode *node, QTreeWidgetItem *item)
{
  std::vector<std::pair<TDOMNode *, QTreeWidgetItem *>> pending{{node, item}};
  while (!pending.empty()) {
    auto [parent, parentItem] = pending.back();
    pending.pop_back();
    for (TDOMNode *child : parent->childNodes) {
      QTreeWidgetItem *childItem = NewItem(child, QString::fromStdString(child->nodeName));
      parentItem->addChild(childItem);
      if (child->childNodes.length() > 0)
        pending.emplace_back(child, childItem);
    }
  }
}

void TMainForm::MainTreeViewChange(QTreeWidgetItem *item)
{
  TDOMNode *node = NodeOfItem(item);
  if (node == nullptr)
    return;
  const uint16_t type = node->nodeType();
  if (type == ELEMENT_NODE || type == ATTRIBUTE_NODE || type == DOCUMENT_NODE)
    ShowAttributes(node);
  else
    ShowBytes(node);
  QString typeName = QString::fromStdString(NodeTypeToString(type));
  if (static_cast<int64_t>(node->nodeValue.size()) >= MAX_NODE_TEXT && type == TEXT_NODE)
    typeName += QString(" (first %1 bytes shown)").arg(MAX_NODE_TEXT);
  EditNodeType->setText(typeName);
  ActionCopyUpdate();
}

void TMainForm::ShowAttributes(TDOMNode *node)
{
  AttributeEditor->setRowCount(0);
  for (std::size_t i = 0; i < node->attributes.getLength(); ++i) {
    const TDOMAttr *attr = node->attributes.item(i);
    const int row = AttributeEditor->rowCount();
    AttributeEditor->insertRow(row);
    AttributeEditor->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(attr->name())));
    AttributeEditor->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(attr->value())));
  }
  HexEditor->hide();
  HexEditor->setEnabled(false);
  AttributePanel->show();
  AttributePanel->setEnabled(true);
}

void TMainForm::ShowBytes(TDOMNode *node)
{
  AttributePanel->hide();
  AttributePanel->setEnabled(false);
  HexEditor->show();
  HexEditor->setEnabled(true);
  HexEditor->SetData(QByteArray(node->nodeValue.data(), static_cast<qsizetype>(node->nodeValue.size())));
}

void TMainForm::ActionCopyUpdate()
{
  const bool can = HexEditor->SelCount() > 0 && HexEditor->isVisibleTo(this) && HexEditor->isEnabled();
  ActionCopyHex->setEnabled(can);
  ActionCopyText->setEnabled(can);
}

void TMainForm::ActionCopyHexExecute()
{
  ActionCopyUpdate();
  if (ActionCopyHex->isEnabled())
    QApplication::clipboard()->setText(HexEditor->SelectionAsHex());
}

void TMainForm::ActionCopyTextExecute()
{
  ActionCopyUpdate();
  if (ActionCopyText->isEnabled())
    QApplication::clipboard()->setText(HexEditor->SelectionAsText());
}

void TMainForm::ActionAboutExecute()
{
  TAboutBox box(this);
  box.exec();
}

void TMainForm::ShowMessage(const QString &caption, const QString &text)
{
  QMessageBox::critical(this, caption, text, QMessageBox::Ok);
}

}  // namespace qiv
