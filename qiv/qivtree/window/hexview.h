// A read-only hexadecimal view: 16 bytes a row, one byte a column, the row's
// offset in front ("0x" and hexadecimal digits, as many as the largest offset
// needs) and the bytes as characters behind. Only the rows in sight are
// painted, so a large buffer costs no more to show than a small one. A
// selection of bytes is made with the mouse (Shift extends it) or by code.
#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QString>

namespace qiv {

class THexView : public QAbstractScrollArea {
  Q_OBJECT

public:
  static constexpr int BytesPerRow = 16;

  explicit THexView(QWidget *parent = nullptr);

  // Shows data (copied), with the caret at 0 and nothing selected.
  void SetData(const QByteArray &data);
  const QByteArray &Data() const { return data_; }
  qsizetype RowCount() const { return (data_.size() + BytesPerRow - 1) / BytesPerRow; }
  // The text of one row as painted: offset, hexadecimal bytes, characters.
  QString RowText(qsizetype row) const;
  // The first row in sight and how many fit in the viewport.
  qsizetype FirstVisibleRow() const;
  qsizetype VisibleRowCount() const;

  // Selects length bytes from start, both clamped to the data.
  void SetSelection(qsizetype start, qsizetype length);
  qsizetype SelStart() const { return std::min(anchor_, caret_); }
  qsizetype SelCount() const { return std::max(anchor_, caret_) - SelStart(); }
  // The selected bytes as two uppercase hexadecimal digits each, space-separated.
  QString SelectionAsHex() const;
  // The selected bytes as 8-bit characters.
  QString SelectionAsText() const;

signals:
  void SelectionChanged();

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;

private:
  int LineHeight() const;
  qreal CharWidth() const;
  int OffsetDigits() const;
  // Where the hexadecimal bytes and the characters of a row start, in
  // characters of its text.
  int HexColumn() const;
  int CharColumn() const;
  // The byte under a viewport point, or -1.
  qsizetype ByteAt(QPoint point) const;
  void UpdateScrollBar();
  void SetCaret(qsizetype caret, bool extend);

  QByteArray data_;
  qsizetype anchor_ = 0;  // where the selection started
  qsizetype caret_ = 0;   // where it ends (exclusive when after the anchor)
};

}  // namespace qiv
