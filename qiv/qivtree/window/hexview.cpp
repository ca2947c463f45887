/*
 * Draws a buffer as rows of 16 bytes in a scroll area whose vertical bar counts rows, so the bar's
 * value is the first row painted. RowText builds each row's text. paintEvent draws that text cell
 * by cell at the columns HexColumn and CharColumn derive from the offset width, and ByteAt maps a
 * pointer back through the same columns. The selection is the span between anchor_ and caret_,
 * which the selection methods change through SetCaret; SetCaret repaints and emits
 * SelectionChanged.
 */
#include "qiv/qivtree/window/hexview.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace qiv {

namespace {

QChar Printable(char c)
{
  const auto u = static_cast<unsigned char>(c);
  // Only printable ASCII, 0x20 to 0x7E, shows as itself; every other byte shows as a dot.
  return u >= 0x20 && u < 0x7F ? QChar(u) : QChar('.');
}

// Columns of a row: the offset, two spaces, 16 x "HH ", a space, 16 characters.
constexpr int kGap = 2;

}  // namespace

THexView::THexView(QWidget *parent) : QAbstractScrollArea(parent)
{
  QFont font("Courier New");
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  setFont(font);
  viewport()->setCursor(Qt::IBeamCursor);
  // One step is one row, since the bar's value is a row index.
  verticalScrollBar()->setSingleStep(1);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
}

void THexView::SetData(const QByteArray &data)
{
  data_ = data;
  anchor_ = caret_ = 0;
  verticalScrollBar()->setValue(0);
  UpdateScrollBar();
  viewport()->update();
  // Emitted even where nothing was selected before, since the old selection's bytes are gone.
  emit SelectionChanged();
}

int THexView::OffsetDigits() const
{
  int digits = 1;
  // The digits are those of the largest offset, size - 1: 256 bytes give 255, two digits; 257
  // bytes give 256, three. Empty data still gets one digit.
  for (qsizetype last = std::max<qsizetype>(data_.size() - 1, 0); last >= 16; last /= 16)
    ++digits;
  return digits;
}

QString THexView::RowText(qsizetype row) const
{
  const qsizetype start = row * BytesPerRow;
  if (row < 0 || start >= data_.size())
    return {};
  QString text = "0x" + QString::number(start, 16).toUpper().rightJustified(OffsetDigits(), '0');
  text += QString(kGap, ' ');
  const qsizetype end = std::min<qsizetype>(start + BytesPerRow, data_.size());
  QString chars;
  for (qsizetype i = start; i < start + BytesPerRow; ++i) {
    if (i < end) {
      text += QString::number(static_cast<unsigned char>(data_[i]), 16).toUpper().rightJustified(2, '0') + ' ';
      chars += Printable(data_[i]);
    } else {
      // A short last row is padded to full width, so its characters start at CharColumn like every
      // other row's.
      text += "   ";
    }
  }
  return text + ' ' + chars;
}

int THexView::LineHeight() const { return fontMetrics().height(); }

// Fractional: the font's advance is rarely a whole number of pixels, and a
// rounded one drifts by whole characters across a row.
qreal THexView::CharWidth() const { return QFontMetricsF(font()).horizontalAdvance(QChar('0')); }

int THexView::HexColumn() const { return 2 + OffsetDigits() + kGap; }
int THexView::CharColumn() const { return HexColumn() + BytesPerRow * 3 + 1; }

qsizetype THexView::FirstVisibleRow() const { return verticalScrollBar()->value(); }

qsizetype THexView::VisibleRowCount() const
{
  // This is one more than the whole rows that fit, for the row cut off at the bottom, and it is
  // never more than the rows left from the first one.
  const qsizetype fit = viewport()->height() / std::max(LineHeight(), 1) + 1;
  return std::clamp<qsizetype>(RowCount() - FirstVisibleRow(), 0, fit);
}

void THexView::UpdateScrollBar()
{
  const qsizetype page = std::max<qsizetype>(viewport()->height() / std::max(LineHeight(), 1), 1);
  // At the maximum the last row sits at the bottom: 1000 rows with 30 in sight give a range of 0
  // to 970, capped to the bar's int range.
  const qsizetype max = std::max<qsizetype>(RowCount() - page, 0);
  verticalScrollBar()->setRange(0, static_cast<int>(std::min<qsizetype>(max, INT32_MAX)));
  verticalScrollBar()->setPageStep(static_cast<int>(page));
}

void THexView::resizeEvent(QResizeEvent *event)
{
  QAbstractScrollArea::resizeEvent(event);
  // The page, and so the range, depends on the viewport's height.
  UpdateScrollBar();
}

// Each cell of a row's text is drawn at its own column, so the characters
// stay on the grid that the selection and the mouse use whatever the font.
void THexView::paintEvent(QPaintEvent *)
{
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), palette().base());
  const int line = LineHeight();
  const qreal cw = CharWidth();
  const int ascent = fontMetrics().ascent();
  const qsizetype first = FirstVisibleRow();
  const qsizetype count = VisibleRowCount();
  const auto cell = [&](int column, int width, int y, const QString &text, bool selected) {
    const QRectF area(column * cw, y, width * cw, line);
    if (selected)
      painter.fillRect(area, palette().highlight());
    painter.setPen(selected ? palette().highlightedText().color() : palette().text().color());
    painter.drawText(QPointF(area.left(), y + ascent), text);
  };
  for (qsizetype r = 0; r < count; ++r) {
    const qsizetype row = first + r;
    const int y = static_cast<int>(r) * line;
    const QString text = RowText(row);
    cell(0, HexColumn(), y, text.left(HexColumn()), false);
    const qsizetype start = row * BytesPerRow;
    // Only bytes that exist get cells, so a short row's padding is never highlighted.
    for (qsizetype i = start; i < std::min<qsizetype>(start + BytesPerRow, data_.size()); ++i) {
      const int col = static_cast<int>(i - start);
      // Selected bytes are the half-open span that starts at SelStart.
      const bool selected = i >= SelStart() && i < SelStart() + SelCount();
      cell(HexColumn() + 3 * col, 2, y, text.mid(HexColumn() + 3 * col, 2), selected);
      cell(CharColumn() + col, 1, y, text.mid(CharColumn() + col, 1), selected);
    }
  }
}

qsizetype THexView::ByteAt(QPoint point) const
{
  if (point.x() < 0 || point.y() < 0)
    return -1;
  const qsizetype row = FirstVisibleRow() + point.y() / std::max(LineHeight(), 1);
  const auto column = static_cast<int>(point.x() / std::max<qreal>(CharWidth(), 1));
  int col = -1;
  // Each byte owns three columns, its trailing space included. The column just before CharColumn
  // is the gap and hits nothing. With HexColumn 6, column 9 is byte 1.
  if (column >= HexColumn() && column < CharColumn() - 1)
    col = (column - HexColumn()) / 3;
  else if (column >= CharColumn())
    col = column - CharColumn();
  if (col < 0 || col >= BytesPerRow)
    return -1;
  const qsizetype index = row * BytesPerRow + col;
  // A row below the data, or the empty place in a short last row, gives -1.
  return index < data_.size() ? index : -1;
}

void THexView::SetCaret(qsizetype caret, bool extend)
{
  // The caret may equal the size, since it is an exclusive end.
  caret_ = std::clamp<qsizetype>(caret, 0, data_.size());
  if (!extend)
    anchor_ = caret_;
  viewport()->update();
  emit SelectionChanged();
}

void THexView::mousePressEvent(QMouseEvent *event)
{
  const qsizetype at = ByteAt(event->position().toPoint());
  if (at < 0)
    return;
  const bool extend = event->modifiers() & Qt::ShiftModifier;
  if (!extend)
    anchor_ = at;
  // At or after the anchor, the caret goes one past the byte so that the byte is selected.
  // Pressing byte 5 selects byte 5 alone, and Shift-pressing byte 9 then selects bytes 5 to 9.
  SetCaret(at >= anchor_ ? at + 1 : at, true);
}

void THexView::mouseMoveEvent(QMouseEvent *event)
{
  const qsizetype at = ByteAt(event->position().toPoint());
  // A pointer over no byte leaves the selection as it was.
  if (at >= 0 && (event->buttons() & Qt::LeftButton))
    SetCaret(at >= anchor_ ? at + 1 : at, true);
}

void THexView::SetSelection(qsizetype start, qsizetype length)
{
  anchor_ = std::clamp<qsizetype>(start, 0, data_.size());
  // A negative length selects nothing, and SetCaret cuts a length that runs past the end.
  SetCaret(anchor_ + std::max<qsizetype>(length, 0), true);
}

QString THexView::SelectionAsHex() const
{
  return QString::fromLatin1(data_.mid(SelStart(), SelCount()).toHex(' ').toUpper());
}

QString THexView::SelectionAsText() const
{
  // Each byte becomes one character, control bytes included, unlike the dots that Printable
  // paints.
  return QString::fromLatin1(data_.mid(SelStart(), SelCount()));
}

}  // namespace qiv
