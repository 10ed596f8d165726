#pragma once

#include "store/CompactRows.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QFont>
#include <QHash>
#include <QVariant>
#include <QVector>

#include <functional>

// The cells behind a ResultGrid, kept as compact rows (each row one run of bytes, see CompactRows)
// plus one tag per row, so that a grid of a hundred thousand rows costs little more than the text
// it holds and a query's rows move in whole. A cell holds a text, or a value straight from a query
// that is turned into its text only when it is shown; a database NULL shows as "<NULL>". A row
// may hold fewer cells than the grid is wide: the cells past its end are empty.
//
// Rows and columns are counted the way the grid's callers count them ("grid coordinates"): row 0
// is the first fixed row. When there is at least one fixed row, grid row 0 is not a model row but
// the horizontal header, so model row r is grid row r + 1. Further fixed rows and the fixed
// columns are ordinary model rows and columns that carry the fixed-cell background.
//
// A new model has two rows and two columns, one of each fixed, like the flexible grid it stands in
// for.
class ResultGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ResultGridModel(QObject* parent = nullptr);

    int rows() const { return m_rows; }
    void setRows(int n);
    int cols() const { return m_cols; }
    void setCols(int n);
    int fixedRows() const { return m_fixedRows; }
    void setFixedRows(int n);
    int fixedCols() const { return m_fixedCols; }
    void setFixedCols(int n);

    // Out-of-range cells read as empty and ignore writes.
    QString textMatrix(int row, int col) const;
    void setTextMatrix(int row, int col, const QString& text);
    // Stores a query's value; the cell shows cellText() of it.
    void setValue(int row, int col, const QVariant& value);
    // Replaces a whole row's values (those past the last column are dropped).
    void setRowValues(int row, const QVariantList& values);
    // Appends the first `count` rows of a query's result, taking over their storage, with their tags.
    void appendRows(CompactRows&& rows, int count, const QVector<qint32>& tags);
    qint32 rowData(int row) const;
    void setRowData(int row, qint32 tag);
    bool hasCellFont(int row, int col) const;
    QFont cellFont(int row, int col) const;
    void setCellFont(int row, int col, const QFont& font);

    // Blanks every cell, fixed ones included, and forgets the cell fonts; the size and the row
    // tags stay.
    void clear();
    // Appends a row whose first cells take the tab-separated parts of text.
    void addItem(const QString& text);

    // While off, changes send no signals; switching it on again resets the model once.
    void setRedraw(bool on);
    bool redraw() const { return m_redraw; }
    void reserveRows(int n);

    void setFixedBackground(const QBrush& brush) { m_fixedBackground = brush; }

    int gridRow(int modelRow) const { return modelRow + headerRows(m_rows); }
    int modelRow(int gridRow) const { return gridRow - headerRows(m_rows); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    int headerRows(int rows) const { return m_fixedRows > 0 && rows > 0 ? 1 : 0; }
    bool contains(int row, int col) const { return row >= 0 && row < m_rows && col >= 0 && col < m_cols; }
    QString cellText(int row, int col) const;
    static quint64 fontKey(int row, int col) { return quint64(quint32(row)) << 32 | quint32(col); }
    void resizeRows(int n, const std::function<void()>& fillNewRows = {});
    void dropFontsOutside(int rows, int cols);
    void notifyCellChanged(int row, int col, int role);

    int m_rows = 2;
    int m_cols = 2;
    int m_fixedRows = 1;
    int m_fixedCols = 1;
    bool m_redraw = true;
    CompactRows m_cells;
    QVector<qint32> m_tags;
    QHash<quint64, QFont> m_fonts;
    QBrush m_fixedBackground;
};
