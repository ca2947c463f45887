/*
 * Builds the main window of a file-structure viewer: a tree of the opened file's nodes beside
 * either an attribute table or a hex view, with a two-panel status bar. OpenFile hands the name to
 * TDocumentTree::Open, then either keeps the tree in ValidReader and gives it to the tree model,
 * or reports why no tree came. Selecting a row routes the node to ShowAttributes or ShowBytes,
 * which swap which of the two panes is visible and enabled; the copy actions follow that state
 * through ActionCopyUpdate. The tree column is widened, never narrowed, as rows appear, until
 * CloseDocument resets it.
 */
#include "qiv/qivtree/window/formview.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <exception>
#include <utility>

#include "qiv/qivtree/treebuilders.h"
#include "qiv/qivtree/window/hexview.h"
#include "qiv/qivtree/window/treemodel.h"

namespace qiv {

namespace {

// Filter list for the open dialog. The first entry is the default, so every file is offered and
// recognition is left to the file's content rather than its extension.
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

// Room around a status panel's text.
constexpr int kPanelMargin = 4;

// What the stream's error number of a file that could not be opened means.
QString OpenErrorText(int64_t code)
{
  // Codes without a text of their own fall back to their number.
  switch (code) {
  case 2: return "file not found";
  case 3: return "path not found";
  case 4: return "too many open files";
  case 5: return "access denied, or not a regular file";
  case 8: return "not enough memory";
  default: return QString("I/O error %1").arg(code);
  }
}

// What a walk's error code means.
QString WalkErrorText(int32_t code)
{
  // Any other code is shown by its number.
  switch (code) {
  case BlockInvalidSize: return "a size that cannot be right";
  case BlockInvalidFile: return "not a file of this kind";
  case BlockIOError: return "a read error";
  case BlockInvalidId: return "an invalid identifier";
  case BlockInvalidNesting: return "misplaced or too deep nesting";
  case BlockRangeError: return "a read past the end of a block";
  case Unsupported: return "something the reader does not handle";
  case BlockCorrupt: return "a corrupt structure";
  case BlockReservedId: return "a reserved identifier";
  case BlockInvalidHeader: return "an invalid header";
  case BlockExtraData: return "bytes after the last block";
  default: return QString("error %1").arg(code);
  }
}

// Where and why the walk of a malformed file stopped: a file that ends where
// the walk still expected bytes is cut there.
QString WalkProblem(const TDocumentTree &tree)
{
  const TErrorInfo &error = tree.Error();
  // An error at or past the end of the file means the file ran out. For example, with a size of
  // 1000 and an error at offset 1000, the panel reads "cut at offset 1000" instead of the error's
  // own text.
  if (error.byteOffset >= tree.FileSize())
    return QString("cut at offset %1").arg(tree.FileSize());
  return QString("%1 at offset %2").arg(WalkErrorText(error.code)).arg(error.byteOffset);
}

}  // namespace

// A fixed vertical size keeps the status bar on one line; the width is left to the layout through
// sizeHint and minimumSizeHint.
TStatusPanel::TStatusPanel(int minWidth, QWidget *parent) : QWidget(parent), minWidth_(minWidth)
{
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TStatusPanel::setText(const QString &text)
{
  // The tooltip keeps the full text, since the painted text may be elided; updateGeometry lets the
  // status bar recompute the width from the new sizeHint.
  text_ = text;
  setToolTip(text);
  updateGeometry();
  update();
}

QString TStatusPanel::shownText() const
{
  // Elides in the middle, so both the start of a message and the end of a file name stay visible;
  // a panel narrower than its margins gets width 0.
  return fontMetrics().elidedText(text_, Qt::ElideMiddle, std::max(width() - 2 * kPanelMargin, 0));
}

QSize TStatusPanel::sizeHint() const
{
  // Asks for the full text plus both margins and one spare pixel, never less than minWidth_. For
  // example, text 200 pixels wide asks for 209.
  return {std::max(minWidth_, fontMetrics().horizontalAdvance(text_) + 2 * kPanelMargin + 1),
          fontMetrics().height() + 2};
}

QSize TStatusPanel::minimumSizeHint() const
{
  // Allows shrinking down to minWidth_, where shownText elides.
  return {minWidth_, sizeHint().height()};
}

void TStatusPanel::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.setPen(palette().windowText().color());
  painter.drawText(rect().adjusted(kPanelMargin, 0, -kPanelMargin, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   shownText());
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
  // No maximise button, matching the fixed size constraint set below.
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  // A monospace font throughout; FitColumnToChildren relies on it to compare labels by character
  // count.
  QFont font("Courier");
  font.setStyleHint(QFont::Monospace);
  setFont(font);
  BuildWindow();
  BuildMenus();
  // A single fixed border: the window is as big as its menu, panes and
  // status bar, and can be neither resized nor maximised.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  // With the hex view hidden, both copy actions start disabled.
  ActionCopyUpdate();
}

// The views let go of the nodes before the tree goes with the members.
TMainForm::~TMainForm()
{
  TreeModel->SetTree(nullptr, QString());
}

void TMainForm::BuildWindow()
{
  // The first panel takes what the second leaves; the second is as wide as
  // the longer of its two texts.
  StatusPanel0 = new TStatusPanel(100);
  // Wide enough for the longer status text, MALFORMED, with the same margins as sizeHint, so
  // switching between OK and MALFORMED never moves the first panel.
  StatusPanel1 = new TStatusPanel(std::max(50, fontMetrics().horizontalAdvance("MALFORMED") + 2 * kPanelMargin + 1));
  statusBar()->setSizeGripEnabled(false);
  statusBar()->addWidget(StatusPanel0, 1);
  statusBar()->addWidget(StatusPanel1);

  auto *client = new QWidget;
  // The status bar's height is taken out of the client height, so the window's total height stays
  // the same whatever the style.
  client->setFixedSize(769, 447 - statusBar()->sizeHint().height());
  setCentralWidget(client);

  // One column as wide as the longest label shown: the tree scrolls sideways
  // rather than cut a label.
  TreeModel = new TTreeModel(this);
  MainTreeView = new QTreeView(client);
  MainTreeView->setGeometry(8, 8, 177, 409);
  MainTreeView->setHeaderHidden(true);
  MainTreeView->setUniformRowHeights(true);
  MainTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  MainTreeView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // No stretch and interactive sizing, so the section can grow wider than the viewport and the
  // horizontal scroll bar appears.
  MainTreeView->header()->setStretchLastSection(false);
  MainTreeView->header()->setSectionResizeMode(QHeaderView::Interactive);
  MainTreeView->setModel(TreeModel);
  connect(MainTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex &current, const QModelIndex &) { MainTreeViewChange(current); });
  // Children are made, and announced, when their parent is first expanded.
  connect(TreeModel, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex &parent) { FitColumnToChildren(parent); });

  LabelNodeType = new QLabel("Node type:", client);
  LabelNodeType->setGeometry(192, 12, 90, 21);
  EditNodeType = new QLineEdit(client);
  EditNodeType->setGeometry(288, 8, 473, 21);
  EditNodeType->setReadOnly(true);

  // The attribute table and the hex view share this rectangle; only one of them is shown at a
  // time.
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
  // Starts hidden and disabled, the same state ShowNothing restores.
  HexEditor->setEnabled(false);
  // Selection changes in the hex view re-evaluate whether copying is possible.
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
  // Ctrl+C copies as hex; copying as text has no shortcut.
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
  // The views let go of the nodes before the tree goes.
  TreeModel->SetTree(nullptr, QString());
  RootNode = nullptr;
  ValidReader.reset();
  // FitColumnTo only ever widens the column, so closing brings it back to the viewport width.
  MainTreeView->header()->resizeSection(0, MainTreeView->viewport()->width());
  ShowNothing();
  StatusPanel0->setText(QString());
  StatusPanel1->setText(QString());
}

void TMainForm::ActionOpenExecute()
{
  // The current document closes before the dialog opens, so cancelling the dialog leaves the
  // window empty.
  CloseDocument();
  const QString fileName = QFileDialog::getOpenFileName(this, QString(), QString(), kOpenFilter);
  if (!fileName.isEmpty())
    OpenFile(fileName);
}

void TMainForm::OpenFile(const QString &fileName)
{
  CloseDocument();
  std::unique_ptr<TDocumentTree> tree;
  // Open may throw from a builder's walk; the tree and its stream are freed while unwinding, so
  // nothing is left to close.
  try {
    tree = TDocumentTree::Open(QFile::encodeName(fileName).toStdString());
  } catch (const EDOMException &e) {
    // The builder and its partial tree are gone with the exception.
    ReportFailure(fileName, "the document tree refused a node",
                  QString("The document tree refused a node (DOM error %1).").arg(e.code));
    return;
  } catch (const std::exception &e) {
    const QString what = QString::fromUtf8(e.what());
    ReportFailure(fileName, what, "The file could not be read: " + what);
    return;
  }
  // Each failure puts a reason in the first panel and shows a message box; only None keeps the
  // tree.
  switch (tree->Failure()) {
  case TOpenFailure::None:
    ShowDocument(std::move(tree), fileName);
    break;
  case TOpenFailure::Unreadable: {
    const QString reason = OpenErrorText(tree->IOError());
    ReportFailure(fileName, reason, "The file could not be opened: " + reason + ".");
    break;
  }
  case TOpenFailure::Empty:
    ReportFailure(fileName, "the file is empty", "The file is empty.");
    break;
  case TOpenFailure::Unknown:
    ReportFailure(fileName, "unknown format", "Unsupported file type.");
    break;
  }
}

void TMainForm::ReportFailure(const QString &fileName, const QString &reason, const QString &message)
{
  StatusPanel0->setText("Could not open " + fileName + ": " + reason);
  ShowMessage("Error", message);
}

void TMainForm::ShowDocument(std::unique_ptr<TDocumentTree> tree, const QString &fileName)
{
  // The tree lives in ValidReader for as long as the model and RootNode point into it.
  ValidReader = std::move(tree);
  RootNode = &ValidReader->Root();
  TreeModel->SetTree(ValidReader.get(), QString::fromStdString(ValidReader->Label()));
  StatusPanel0->setText(ValidReader->Malformed() ? "Opened " + fileName + ": " + WalkProblem(*ValidReader)
                                                 : "Opened " + fileName);
  StatusPanel1->setText(ValidReader->Malformed() ? "MALFORMED" : "OK");
  // Fits the column to the root row; its children are fitted when their rows are inserted.
  FitColumnTo(TreeModel->index(0, 0));
}

void TMainForm::FitColumnToChildren(const QModelIndex &index)
{
  const TTreeNode *node = TTreeModel::NodeOf(index);
  if (node == nullptr || node->children.empty())
    return;
  // The font is fixed-pitch: the label with most characters is the widest.
  std::size_t longest = 0;
  // Starts from the first child and moves on only to a strictly longer name, so among equally long
  // names the first one wins.
  for (std::size_t i = 1; i < node->children.size(); ++i)
    if (node->children[i].nodeName.size() > node->children[longest].nodeName.size())
      longest = i;
  FitColumnTo(TreeModel->index(static_cast<int>(longest), 0, index));
}

void TMainForm::FitColumnTo(const QModelIndex &index)
{
  int depth = 1;  // the root's branch is drawn too
  for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
    ++depth;
  // Indentation per level, plus the label's size hint, plus the focus margin on both sides. For
  // example, a child of the root with indentation 20, a 100-pixel label and a margin of 1 needs
  // 2*20+100+2 = 142.
  const int needed = depth * MainTreeView->indentation() + MainTreeView->sizeHintForIndex(index).width() +
                     2 * MainTreeView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin);
  QHeaderView *header = MainTreeView->header();
  // Never narrower than now or than the viewport, so fitting a short label cannot undo an earlier,
  // wider fit.
  header->resizeSection(0, std::max({header->sectionSize(0), needed, MainTreeView->viewport()->width()}));
}

void TMainForm::MainTreeViewChange(const QModelIndex &index)
{
  const TTreeNode *node = TTreeModel::NodeOf(index);
  // With no current row, as after the model is cleared, the empty state is shown.
  if (node == nullptr) {
    ShowNothing();
    return;
  }
  const uint16_t type = node->nodeType;
  // Elements, attributes and the document go to the table; every other kind goes to the hex view.
  if (type == ELEMENT_NODE || type == ATTRIBUTE_NODE || type == DOCUMENT_NODE)
    ShowAttributes(*node);
  else
    ShowBytes(*node);
  QString typeName = QString::fromStdString(NodeTypeToString(type));
  // The note is added only for texts taken from the file (no DOM node) whose length reaches
  // MAX_NODE_TEXT.
  if (node->dom == nullptr && type == TEXT_NODE && node->length >= MAX_NODE_TEXT)
    typeName += QString(" (first %1 bytes shown)").arg(MAX_NODE_TEXT);
  EditNodeType->setText(typeName);
  // Switching panes changes whether copying is possible.
  ActionCopyUpdate();
}

void TMainForm::ShowAttributes(const TTreeNode &node)
{
  AttributeEditor->setRowCount(0);
  // Elements made from blocks have none; those of a whole document have theirs.
  for (std::size_t i = 0; node.dom != nullptr && i < node.dom->attributes.getLength(); ++i) {
    const TDOMAttr *attr = node.dom->attributes.item(i);
    const int row = AttributeEditor->rowCount();
    AttributeEditor->insertRow(row);
    AttributeEditor->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(attr->name())));
    AttributeEditor->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(attr->value())));
  }
  HexEditor->hide();
  HexEditor->setEnabled(false);
  // Drops the previous node's bytes and selection along with the hex view.
  HexEditor->SetData(QByteArray());
  AttributePanel->show();
  AttributePanel->setEnabled(true);
}

void TMainForm::ShowBytes(const TTreeNode &node)
{
  AttributePanel->hide();
  AttributePanel->setEnabled(false);
  AttributeEditor->setRowCount(0);
  HexEditor->show();
  HexEditor->setEnabled(true);
  std::string bytes;
  // On failure Bytes hands back empty data, so the view shows nothing and the message explains
  // why.
  const bool read = ValidReader->Bytes(node, bytes);
  HexEditor->SetData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!read)
    ShowMessage("Error", "The bytes of this node are no longer in the file; it has changed since it was opened.");
}

// As the window starts: an empty attribute list, no bytes, no node type.
void TMainForm::ShowNothing()
{
  EditNodeType->clear();
  AttributeEditor->setRowCount(0);
  HexEditor->hide();
  HexEditor->setEnabled(false);
  HexEditor->SetData(QByteArray());
  AttributePanel->show();
  AttributePanel->setEnabled(true);
  ActionCopyUpdate();
}

void TMainForm::ActionCopyUpdate()
{
  // Copying needs a non-empty selection in a hex view that is both shown and enabled; isVisibleTo
  // judges visibility relative to this window.
  const bool can = HexEditor->SelCount() > 0 && HexEditor->isVisibleTo(this) && HexEditor->isEnabled();
  ActionCopyHex->setEnabled(can);
  ActionCopyText->setEnabled(can);
}

void TMainForm::ActionCopyHexExecute()
{
  // The state is recomputed before acting, so the copy follows the current panes and selection
  // rather than the last update.
  ActionCopyUpdate();
  if (ActionCopyHex->isEnabled())
    QApplication::clipboard()->setText(HexEditor->SelectionAsHex());
}

void TMainForm::ActionCopyTextExecute()
{
  // Same check as for hex, on the same selection.
  ActionCopyUpdate();
  if (ActionCopyText->isEnabled())
    QApplication::clipboard()->setText(HexEditor->SelectionAsText());
}

void TMainForm::ActionAboutExecute()
{
  // Modal; the box lives on the stack until exec returns.
  TAboutBox box(this);
  box.exec();
}

void TMainForm::ShowMessage(const QString &caption, const QString &text)
{
  // Every message from this window is shown as a critical box with a single OK button.
  QMessageBox::critical(this, caption, text, QMessageBox::Ok);
}

}  // namespace qiv
